// Command frames the host sends over the serial link: start upload and stop upload.
#include <gtest/gtest.h>

#include <cstddef>
#include <ostream>

#include "orvex_test_support.h"

namespace orvex_test {
namespace {

// The frames are written out byte for byte rather than from the header's names, so that a wrong
// name in the header shows here too.

// Room for the frame plus bytes behind it, which the builders must leave alone.
constexpr std::size_t kCommandBuffer = 16;
constexpr unsigned char kUntouched = 0xCC;

struct StartUploadCase {
    unsigned char type;
    unsigned char ms;
};

void PrintTo(const StartUploadCase& c, std::ostream* os) {
    *os << "type " << static_cast<int>(c.type) << ", ms " << static_cast<int>(c.ms);
}

class StartUploadFrame : public ::testing::TestWithParam<StartUploadCase> {};

TEST_P(StartUploadFrame, CarriesTypeAndTimeUnchangedAndTouchesNothingBehind) {
    const auto [type, ms] = GetParam();
    Bytes cmd(kCommandBuffer, kUntouched);
    request_upload_port_data(cmd.data(), type, ms);

    Bytes expected{0xFA, 0xE5, 0x02, 0x00, type, ms, 0x5F};
    expected.resize(kCommandBuffer, kUntouched);
    EXPECT_EQ(cmd, expected);

    // A second call into a buffer holding other bytes writes the same frame.
    Bytes again(kCommandBuffer, 0x00);
    request_upload_port_data(again.data(), type, ms);
    EXPECT_TRUE(
        std::equal(cmd.begin(), cmd.begin() + orvex_start_upload_frame_size, again.begin()));
}

// 0xFA and 0x5F, the start and end bytes, go through unescaped.
INSTANTIATE_TEST_SUITE_P(CommandFrames, StartUploadFrame,
                         ::testing::Values(StartUploadCase{0x00, 0x00}, StartUploadCase{0xFF, 0xFF},
                                           StartUploadCase{0xFA, 0x5F}, StartUploadCase{0x5F, 0xFA},
                                           StartUploadCase{0xFA, 0xFA},
                                           StartUploadCase{0x01, 0x14}));

TEST(StopUploadFrame, IsAlwaysTheSameFiveBytesAndTouchesNothingBehind) {
    // Start from a buffer holding a start-upload frame: every byte of the stop frame is written.
    Bytes cmd(kCommandBuffer, kUntouched);
    request_upload_port_data(cmd.data(), 0xFA, 0x5F);
    stop_upload_port_data(cmd.data());

    Bytes expected{0xFA, 0xE4, 0x00, 0x00, 0x5F, 0x5F, 0x5F};
    expected.resize(kCommandBuffer, kUntouched);
    EXPECT_EQ(cmd, expected) << "bytes from 5 on keep the start-upload frame's tail";

    Bytes fresh(orvex_stop_upload_frame_size, 0xFF);
    stop_upload_port_data(fresh.data());
    EXPECT_EQ(fresh, (Bytes{0xFA, 0xE4, 0x00, 0x00, 0x5F}));
}

}  // namespace
}  // namespace orvex_test
