// The stream parser against a plain model of the link frame rules (reference_parser.h): the same
// chunks, chosen by the input, go to both, and after every call the library's records must equal
// the model's. The monitor record, the SBUS record, both or neither are passed, as the input
// selects. Afterwards both get the same tail of upload frames, one per call, so that bytes the
// library holds differently from the model show in the records too.
//
// Random bytes seldom form a frame with a good end byte, so the input is used a second time:
// each chunk becomes one well-formed link frame, its first byte choosing the command (upload,
// start upload, stop upload or 0x00-0x3F), a good or bad end byte and a doubled payload; for
// upload frames the payload type is the first payload byte modulo 4. The stream of those frames
// is fed to both again, cut into calls whose sizes cycle through the input's chunk sizes.
#include <cstdint>
#include <vector>

#include "fuzz_support.h"
#include "reference_parser.h"

namespace {

using namespace orvex_fuzz;
using orvex_reference::ReferenceParser;
using orvex_reference::ReferenceRecords;

constexpr unsigned kTailFrames = 6;  // 6 frames of 100 bytes complete any held frame

bool same_records(const OrvexMonitorData& monitor, const DoubleSBUSData& sbus,
                  const ReferenceRecords& model) {
    const unsigned short values[] = {monitor.t1,        monitor.t2,         monitor.t3,
                                     monitor.t4,        monitor.t5,         monitor.t6,
                                     monitor.t7,        monitor.t8,         monitor.switch_sa,
                                     monitor.left_knob, monitor.right_knob, monitor.switch_sb,
                                     monitor.switch_sd, monitor.switch_se,  monitor.buttons};
    for (size_t k = 0; k < model.monitor.size(); ++k) {
        if (values[k] != model.monitor[k]) {
            return false;
        }
    }
    for (size_t n = 0; n < model.sbus1.size(); ++n) {
        if (sbus.sbus1[n] != model.sbus1[n] || sbus.sbus2[n] != model.sbus2[n]) {
            return false;
        }
    }
    return true;
}

// The stream of frames built from the chunks, as described at the top.
std::vector<unsigned char> framed_stream(const StreamInput& input) {
    std::vector<unsigned char> stream;
    for (const auto& chunk : input.chunks) {
        if (chunk.empty()) {
            continue;
        }
        const unsigned char choice = chunk[0];
        std::vector<unsigned char> payload(chunk.begin() + 1, chunk.end());
        if ((choice & 0x08) != 0) {
            payload.insert(payload.end(), chunk.begin() + 1, chunk.end());
        }
        unsigned char command = orvex_command_upload;
        switch (choice & 3) {
            case 2: command = orvex_command_start_upload; break;
            case 3: command = (choice & 0x80) != 0 ? orvex_command_stop_upload : choice >> 2; break;
            default: break;
        }
        if (command == orvex_command_upload && !payload.empty()) {
            payload[0] = static_cast<unsigned char>(payload[0] % 4);
        }
        const bool good_end = (choice & 0x70) != 0x70;
        stream.push_back(orvex_start_byte);
        stream.push_back(command);
        stream.push_back(static_cast<unsigned char>(payload.size() & 0xFF));
        stream.push_back(static_cast<unsigned char>(payload.size() >> 8));
        stream.insert(stream.end(), payload.begin(), payload.end());
        stream.push_back(good_end               ? orvex_end_byte
                         : (choice & 0x0F) != 0 ? orvex_start_byte
                                                : 0x00);
    }
    return stream;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const StreamInput input = read_stream_input(data, size);
    flush_parser(parse_port_data);  // every input starts from the load-time state

    Guarded<OrvexMonitorData> monitor;
    Guarded<DoubleSBUSData> sbus;
    ReferenceParser model(kFieldFill);
    for (const auto& chunk : input.chunks) {
        ExactBytes bytes(chunk.data(), chunk.size());
        parse_port_data(bytes.data(), static_cast<unsigned char>(bytes.size()),
                        input.with_monitor ? &monitor.value : nullptr,
                        input.with_sbus ? &sbus.value : nullptr);
        model.feed(chunk, input.with_monitor, input.with_sbus);
        check(model.held().size() < orvex_frame_buffer_size, "the model held 500 bytes or more");
        check(same_records(monitor.value, sbus.value, model.records()),
              "the records differ from the model's");
    }
    for (unsigned index = 0; index < kTailFrames; ++index) {
        auto frame = tail_frame(index, 53);
        parse_port_data(frame.data(), static_cast<unsigned char>(frame.size()), &monitor.value,
                        &sbus.value);
        model.feed(tail_frame(index, 53), true, true);
        check(same_records(monitor.value, sbus.value, model.records()),
              "after the tail frames the records differ from the model's: other bytes held");
    }

    flush_parser(parse_port_data);
    ReferenceParser framed_model(kFieldFill);
    monitor.reset(kFieldFill);
    sbus.reset(kFieldFill);
    const std::vector<unsigned char> stream = framed_stream(input);
    size_t fed = 0;
    for (size_t call = 0; fed < stream.size(); ++call) {
        size_t piece = input.chunks[call % input.chunks.size()].size();
        piece = piece == 0 ? 1 : piece;
        piece = piece < stream.size() - fed ? piece : stream.size() - fed;
        const std::vector<unsigned char> chunk(
            stream.begin() + static_cast<std::ptrdiff_t>(fed),
            stream.begin() + static_cast<std::ptrdiff_t>(fed + piece));
        ExactBytes bytes(chunk.data(), chunk.size());
        parse_port_data(bytes.data(), static_cast<unsigned char>(bytes.size()),
                        input.with_monitor ? &monitor.value : nullptr,
                        input.with_sbus ? &sbus.value : nullptr);
        framed_model.feed(chunk, input.with_monitor, input.with_sbus);
        fed += piece;
        check(same_records(monitor.value, sbus.value, framed_model.records()),
              "fed built frames, the records differ from the model's");
    }
    check(monitor.guards_intact() && sbus.guards_intact(), "bytes around a record were written");
    return 0;
}
