// decode_e5_func: upload payloads of types 0, 1 and 2 into the monitor and SBUS records.
//
// Payloads are passed in heap buffers of exactly the length under test, so a sanitized build
// also catches a read past the bytes that the payload type needs.
#include <gtest/gtest.h>

#include <cstddef>
#include <ostream>
#include <string>
#include <vector>

#include "orvex_test_support.h"

namespace orvex_test {
namespace {

// Decodes `payload` from a copy of exactly its size and checks that the decoder did not write it.
void decode(const Bytes& payload, OrvexMonitorData* monitor, DoubleSBUSData* sbus) {
    Bytes copy = payload;
    decode_e5_func(copy.data(), monitor, sbus);
    EXPECT_EQ(copy, payload) << "the decoder only reads the payload";
}

struct NullCase {
    unsigned char type;
    bool monitor_given;
    bool sbus_given;
};

std::string null_case_name(const ::testing::TestParamInfo<NullCase>& info) {
    return "type" + std::to_string(info.param.type) +
           (info.param.monitor_given ? "_monitor" : "_nullMonitor") +
           (info.param.sbus_given ? "_sbus" : "_nullSbus");
}

void PrintTo(const NullCase& c, std::ostream* os) { *os << null_case_name({c, 0}); }

class DecodeRecords : public ::testing::TestWithParam<NullCase> {};

// Every value of the payload is distinct, so each field shows the bytes it came from; fields the
// type does not carry, and records passed as null, keep the sentinel.
TEST_P(DecodeRecords, WritesExactlyTheFieldsTheTypeCarriesIntoTheGivenRecords) {
    const auto [type, monitor_given, sbus_given] = GetParam();
    constexpr unsigned kSeed = 7;
    Records actual;
    decode(upload_payload(type, kSeed), monitor_given ? &actual.monitor : nullptr,
           sbus_given ? &actual.sbus : nullptr);

    Records decoded;
    decoded.apply_upload(type, kSeed);
    Records expected;
    if (monitor_given) {
        expected.monitor = decoded.monitor;
    }
    if (sbus_given) {
        expected.sbus = decoded.sbus;
    }
    EXPECT_EQ(actual, expected);
}

// Every payload type with each of the four combinations of given and null records.
std::vector<NullCase> null_cases() {
    std::vector<NullCase> cases;
    for (const unsigned char type :
         {orvex_type_monitor, orvex_type_sbus, orvex_type_monitor_sbus}) {
        for (const bool monitor_given : {true, false}) {
            for (const bool sbus_given : {true, false}) {
                cases.push_back({type, monitor_given, sbus_given});
            }
        }
    }
    return cases;
}

INSTANTIATE_TEST_SUITE_P(UploadDecoder, DecodeRecords, ::testing::ValuesIn(null_cases()),
                         null_case_name);

// Byte positions stated literally, independent of the pattern helpers.
TEST(UploadDecoder, TakesEachValueLowByteFirstFromItsStatedBytes) {
    Bytes monitor_payload(orvex_monitor_payload_size, 0x00);
    monitor_payload[1] = 0x34;
    monitor_payload[2] = 0x12;
    monitor_payload[29] = 0xFF;
    monitor_payload[30] = 0xFF;
    Records records;
    decode(monitor_payload, &records.monitor, &records.sbus);
    EXPECT_EQ(records.monitor.t1, 0x1234);
    EXPECT_EQ(records.monitor.buttons, 0xFFFF);
    EXPECT_EQ(records.monitor.t2, 0x0000);

    Bytes sbus_payload(orvex_sbus_payload_size, 0x00);
    sbus_payload[0] = orvex_type_sbus;
    sbus_payload[1] = 0x01;   // sbus1[0]
    sbus_payload[32] = 0x80;  // sbus1[15], high byte
    sbus_payload[33] = 0x02;  // sbus2[0]
    sbus_payload[64] = 0x40;  // sbus2[15], high byte
    decode(sbus_payload, &records.monitor, &records.sbus);
    EXPECT_EQ(records.sbus.sbus1[0], 0x0001);
    EXPECT_EQ(records.sbus.sbus1[15], 0x8000);
    EXPECT_EQ(records.sbus.sbus2[0], 0x0002);
    EXPECT_EQ(records.sbus.sbus2[15], 0x4000);
    EXPECT_EQ(records.monitor.t1, 0x1234) << "a type 1 payload leaves the monitor values";

    Bytes both_payload(orvex_monitor_sbus_payload_size, 0x00);
    both_payload[0] = orvex_type_monitor_sbus;
    both_payload[1] = 0x11;   // t1, not sbus1[0]
    both_payload[31] = 0x22;  // sbus1[0]
    both_payload[63] = 0x33;  // sbus2[0]
    both_payload[93] = 0x44;  // sbus2[15], low byte
    both_payload[94] = 0x55;
    decode(both_payload, &records.monitor, &records.sbus);
    EXPECT_EQ(records.monitor.t1, 0x0011);
    EXPECT_EQ(records.sbus.sbus1[0], 0x0022);
    EXPECT_EQ(records.sbus.sbus2[0], 0x0033);
    EXPECT_EQ(records.sbus.sbus2[15], 0x5544);
}

// Only byte 0 is passed: a sanitized build shows that nothing past it is read.
TEST(UploadDecoder, UnknownTypesReadNothingPastTheTypeByteAndWriteNothing) {
    for (const unsigned char type : {3, 4, 0x5F, 0xA5, 0xE5, 0xFA, 0xFF}) {
        SCOPED_TRACE(type);
        Records records;
        decode(Bytes{type}, &records.monitor, &records.sbus);
        EXPECT_EQ(records, Records{});
    }
}

TEST(UploadDecoder, IgnoresBytesBeyondTheTypesLength) {
    const Bytes tail{0xFF, 0xFA, 0x5F, 0x00, 0x01, 0x02, 0x03, 0x04, 0x05};
    for (const unsigned char type :
         {orvex_type_monitor, orvex_type_sbus, orvex_type_monitor_sbus}) {
        SCOPED_TRACE(static_cast<int>(type));
        Records exact;
        decode(upload_payload(type, 3), &exact.monitor, &exact.sbus);
        Records longer;
        decode(upload_payload(type, 3, tail), &longer.monitor, &longer.sbus);
        EXPECT_EQ(longer, exact);
    }
}

TEST(UploadDecoder, RecordsAccumulateAcrossPayloadsOfDifferentTypes) {
    Records records;
    decode(upload_payload(orvex_type_monitor, 1), &records.monitor, &records.sbus);
    decode(upload_payload(orvex_type_sbus, 2), &records.monitor, &records.sbus);
    Records expected;
    expected.apply_upload(orvex_type_monitor, 1);
    expected.apply_upload(orvex_type_sbus, 2);
    EXPECT_EQ(records, expected);

    decode(upload_payload(orvex_type_monitor_sbus, 3), &records.monitor, &records.sbus);
    expected.apply_upload(orvex_type_monitor_sbus, 3);
    EXPECT_EQ(records, expected);
}

}  // namespace
}  // namespace orvex_test
