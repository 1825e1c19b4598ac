// The empty OrvexInterface class: creating and destroying objects touches no library state.
#include <gtest/gtest.h>

#include <vector>

#include "orvex_test_support.h"

namespace orvex_test {
namespace {

// Creates, copies and destroys many objects in the middle of work that depends on process-wide
// state, so the tests can check that the work carries on undisturbed. One test does this between
// the two halves of a link frame, the other before each SBUS encoding.
void construct_many() {
    for (int k = 0; k < 1000; ++k) {
        OrvexInterface object;
        OrvexInterface copy = object;
        static_cast<void>(copy);
    }
    std::vector<OrvexInterface> objects(256);
    static_cast<void>(objects);
}

TEST(OrvexInterfaceClass, ConstructionKeepsTheParsersHeldBytes) {
    drain_parser();
    const Bytes frame = upload_frame(orvex_type_monitor_sbus, 4);
    Records records;
    // The frame is 4 + 95 + 1 = 100 bytes, so this cut leaves the parser holding half of it, split
    // inside a 16-bit value.
    feed(Bytes(frame.begin(), frame.begin() + 50), records);
    construct_many();
    feed(Bytes(frame.begin() + 50, frame.end()), records);

    Records expected;
    expected.apply_upload(orvex_type_monitor_sbus, 4);
    EXPECT_EQ(records, expected);

    // And with nothing held, construction leaves nothing held either.
    construct_many();
    feed(upload_frame(orvex_type_monitor, 5), records);
    expected.apply_upload(orvex_type_monitor, 5);
    EXPECT_EQ(records, expected);
}

TEST(OrvexInterfaceClass, ConstructionKeepsTheSbusFrameCounter) {
    unsigned short channels[orvex_sbus_channels] = {};
    unsigned char sbus[orvex_sbus_frame_size] = {};
    // Six calls outlast the footer cycle of four, so the wrap is covered whatever count the test
    // starts from.
    for (int round = 0; round < 6; ++round) {
        construct_many();
        encode_v2(sbus, channels);
        EXPECT_EQ(sbus[orvex_sbus_frame_size - 1], v2_footer_of_call(v2_calls))
            << "call " << v2_calls;
    }
}

}  // namespace
}  // namespace orvex_test
