// Chunking invariance of the stream parser: the same stream, fed once in the chunks that the
// input chooses and once one byte per call, must leave the same records and the same held bytes.
// The parser's state exists once per loaded library, so the two feeds use two copies of the
// library, loaded under two file names with RTLD_LOCAL.
//
// The chunked feed passes null for the records that the input leaves out; the byte-per-call feed
// always passes both, so this also shows that a null record changes nothing else. Afterwards both
// copies get the same tail of upload frames, one per call, and must agree after every call: a
// difference in what they held shows there.
#include <dlfcn.h>
#include <unistd.h>

#include <cstdint>
#include <string>
#include <vector>

#include "fuzz_support.h"

namespace {

using namespace orvex_fuzz;

constexpr unsigned kTailFrames = 6;  // 6 frames of 100 bytes complete any held frame

struct Parser {
    void* handle = nullptr;
    ParsePortData parse = nullptr;
};

std::string own_directory() {
    char path[4096];
    const ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
    check(n > 0, "cannot read /proc/self/exe");
    std::string dir(path, static_cast<size_t>(n));
    return dir.substr(0, dir.rfind('/') + 1);
}

Parser load(const std::string& file) {
    Parser parser;
    const std::string path = own_directory() + file;
    parser.handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (parser.handle == nullptr) {
        std::fprintf(stderr, "cannot load %s: %s\n", path.c_str(), dlerror());
        std::abort();
    }
    parser.parse = reinterpret_cast<ParsePortData>(dlsym(parser.handle, "parse_port_data"));
    check(parser.parse != nullptr, "parse_port_data not exported");
    return parser;
}

Parser chunked;
Parser bytewise;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* /*argc*/, char*** /*argv*/) {
    chunked = load("libOrvexInterfaceFuzzA.so");
    bytewise = load("libOrvexInterfaceFuzzB.so");
    check(chunked.parse != bytewise.parse, "the two copies of the library are one");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const StreamInput input = read_stream_input(data, size);
    flush_parser(chunked.parse);
    flush_parser(bytewise.parse);

    Guarded<OrvexMonitorData> monitor_a;
    Guarded<DoubleSBUSData> sbus_a;
    Guarded<OrvexMonitorData> monitor_b;
    Guarded<DoubleSBUSData> sbus_b;
    for (const auto& chunk : input.chunks) {
        ExactBytes bytes(chunk.data(), chunk.size());
        chunked.parse(bytes.data(), static_cast<unsigned char>(bytes.size()),
                      input.with_monitor ? &monitor_a.value : nullptr,
                      input.with_sbus ? &sbus_a.value : nullptr);
        for (unsigned char byte : chunk) {
            bytewise.parse(&byte, 1, &monitor_b.value, &sbus_b.value);
        }
    }
    check(monitor_a.guards_intact() && sbus_a.guards_intact() && monitor_b.guards_intact() &&
              sbus_b.guards_intact(),
          "bytes around a record were written");
    if (input.with_monitor) {
        check(monitor_a.same_value(monitor_b), "chunking changed the monitor record");
    } else {
        check(monitor_a.same_value(Guarded<OrvexMonitorData>()), "a null monitor record changed");
    }
    if (input.with_sbus) {
        check(sbus_a.same_value(sbus_b), "chunking changed the SBUS record");
    } else {
        check(sbus_a.same_value(Guarded<DoubleSBUSData>()), "a null SBUS record changed");
    }

    // The same tail to both, from equal records: equal held bytes give equal records after
    // every call.
    monitor_a = monitor_b;
    sbus_a = sbus_b;
    for (unsigned index = 0; index < kTailFrames; ++index) {
        auto frame = tail_frame(index, 37);
        chunked.parse(frame.data(), static_cast<unsigned char>(frame.size()), &monitor_a.value,
                      &sbus_a.value);
        frame = tail_frame(index, 37);
        bytewise.parse(frame.data(), static_cast<unsigned char>(frame.size()), &monitor_b.value,
                       &sbus_b.value);
        check(monitor_a.same_value(monitor_b) && sbus_a.same_value(sbus_b),
              "the two feeds held different bytes at the end of the stream");
    }
    return 0;
}
