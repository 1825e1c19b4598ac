// Fuzzes the two command builders with any type and ms: each writes exactly its frame, bytes 0 to
// 6 (start upload) or 0 to 4 (stop upload), and no byte before or behind it.
#include <cstdint>
#include <cstring>

#include "fuzz_support.h"

namespace {

using namespace orvex_fuzz;

struct CommandBuffer {
    unsigned char bytes[kGuardSize + orvex_start_upload_frame_size + kGuardSize];
    CommandBuffer() { std::memset(bytes, kGuardByte, sizeof bytes); }
    unsigned char* frame() { return bytes + kGuardSize; }
    // True if the frame holds `expected` and every other byte is still a guard byte.
    bool holds(const unsigned char* expected, size_t length) const {
        for (size_t k = 0; k < sizeof bytes; ++k) {
            const bool in_frame = k >= kGuardSize && k < kGuardSize + length;
            const unsigned char want = in_frame ? expected[k - kGuardSize] : kGuardByte;
            if (bytes[k] != want) {
                return false;
            }
        }
        return true;
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Input in(data, size);
    const unsigned char type = in.byte();
    const unsigned char ms = in.byte();

    CommandBuffer start;
    request_upload_port_data(start.frame(), type, ms);
    const unsigned char start_frame[orvex_start_upload_frame_size] = {0xFA, 0xE5, 0x02, 0x00,
                                                                      type, ms,   0x5F};
    check(start.holds(start_frame, orvex_start_upload_frame_size), "start-upload frame");

    CommandBuffer stop;
    stop_upload_port_data(stop.frame());
    const unsigned char stop_frame[orvex_stop_upload_frame_size] = {0xFA, 0xE4, 0x00, 0x00, 0x5F};
    check(stop.holds(stop_frame, orvex_stop_upload_frame_size), "stop-upload frame");
    return 0;
}
