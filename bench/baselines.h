// Baselines for the benchmarks: the least work each entry point's job needs, written the common
// way. They are built as a shared library of their own, so that calling one costs the same PLT
// indirection as calling the library's entry points.
#ifndef ORVEX_BENCH_BASELINES_H
#define ORVEX_BENCH_BASELINES_H

#include "orvexinterface.h"

#define ORVEX_BASELINE __attribute__((visibility("default")))

extern "C" {

// Returns at once: the cost of a call through the PLT and the benchmark loop, nothing else.
ORVEX_BASELINE void baseline_empty_call(unsigned char* data, unsigned char dataLen);

// Straight sequences of 16-bit loads and stores, one per field the entry point writes, with no
// test and no bit arithmetic: the memory traffic that no decoder avoids.
ORVEX_BASELINE void baseline_decode_type0(unsigned char* data, OrvexMonitorData* monitor_data,
                                          DoubleSBUSData* dsbus_data);
ORVEX_BASELINE void baseline_decode_type1(unsigned char* data, OrvexMonitorData* monitor_data,
                                          DoubleSBUSData* dsbus_data);
ORVEX_BASELINE void baseline_decode_type2(unsigned char* data, OrvexMonitorData* monitor_data,
                                          DoubleSBUSData* dsbus_data);
// The HID baselines take the parsers' parameters, so that one benchmark loop times both; they
// ignore dataLen.
ORVEX_BASELINE void baseline_game_controller(HID_GAME_CONTROLLER_STRUCTURE* record,
                                             unsigned char* data, unsigned char dataLen);
ORVEX_BASELINE void baseline_compatible(HID_COMMUNICATION_STRUCTURE* record, unsigned char* data,
                                        unsigned char dataLen);
ORVEX_BASELINE void baseline_copy_channels(unsigned short* destination, unsigned short* source);

// SBUS channel packing: bits run through a 32-bit accumulator that gives up a byte whenever it
// holds eight; and a packed struct of sixteen 11-bit bitfields copied into the frame. Both mask
// each channel to 11 bits and write bytes 1 to 24 as the library's encode_sbus_data_v1 does.
ORVEX_BASELINE void baseline_encode_accumulator(unsigned char* sbus, unsigned short* std_data);
ORVEX_BASELINE void baseline_encode_bitfield(unsigned char* sbus, unsigned short* std_data);

}  // extern "C"

#endif  // ORVEX_BENCH_BASELINES_H
