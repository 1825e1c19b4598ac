// Baselines and peers for the benchmarks, built as a shared library of their own so that calling
// one costs the same PLT indirection as calling the library's entry points.
//
// Peers do the entry point's whole job, written another way, and the benchmarks check that they
// give the same results. Floors do only the memory traffic that no implementation avoids.
#ifndef ORVEX_BENCH_BASELINES_H
#define ORVEX_BENCH_BASELINES_H

#include "orvexinterface.h"

#define ORVEX_BASELINE __attribute__((visibility("default")))

extern "C" {

// --- stream parsers (peer_parsers.cpp, built so that memcpy and memmove stay library calls) ---

// The C library's memcpy of each chunk into a 500-byte buffer, starting at its front again when
// the chunk would not fit: the least any reassembling parser must do. Ignores the records.
ORVEX_BASELINE void floor_memcpy_chunk(unsigned char* data, unsigned char dataLen,
                                       OrvexMonitorData* monitor_data, DoubleSBUSData* dsbus_data);

// The parser written the plain way: append the chunk to a 500-byte buffer, scan it from its
// start, move what is left to the front.
ORVEX_BASELINE void peer_plain_parse(unsigned char* data, unsigned char dataLen,
                                     OrvexMonitorData* monitor_data, DoubleSBUSData* dsbus_data);

// The parser as a byte-at-a-time state machine: each byte is appended to the candidate frame and
// looked at only where the frame's layout gives it a meaning.
ORVEX_BASELINE void peer_state_machine_parse(unsigned char* data, unsigned char dataLen,
                                             OrvexMonitorData* monitor_data,
                                             DoubleSBUSData* dsbus_data);

// --- floors for the decoder and the report parsers (baselines.cpp) -----------------------------

// Returns at once: the cost of a call through the PLT and the benchmark loop, nothing else.
ORVEX_BASELINE void baseline_empty_call(unsigned char* data, unsigned char dataLen);

// memcpy of the payload's value bytes into the record(s), the bytes the decoder writes.
ORVEX_BASELINE void floor_decode_type0(unsigned char* data, OrvexMonitorData* monitor_data,
                                       DoubleSBUSData* dsbus_data);
ORVEX_BASELINE void floor_decode_type1(unsigned char* data, OrvexMonitorData* monitor_data,
                                       DoubleSBUSData* dsbus_data);
ORVEX_BASELINE void floor_decode_type2(unsigned char* data, OrvexMonitorData* monitor_data,
                                       DoubleSBUSData* dsbus_data);
// memcpy of as many report bytes as the record holds; they take the parsers' parameters, so that
// one benchmark loop times both, and ignore dataLen.
ORVEX_BASELINE void floor_game_controller(HID_GAME_CONTROLLER_STRUCTURE* record,
                                          unsigned char* data, unsigned char dataLen);
ORVEX_BASELINE void floor_compatible(HID_COMMUNICATION_STRUCTURE* record, unsigned char* data,
                                     unsigned char dataLen);
ORVEX_BASELINE void floor_copy_channels(unsigned short* destination, unsigned short* source);

// --- SBUS encoders (baselines.cpp) -------------------------------------------------------------

// A packed struct of sixteen 11-bit bitfields copied into the frame; masks each channel to 11
// bits. Writes bytes 1 to 24 as encode_sbus_data_v1 does for channels up to 2047.
ORVEX_BASELINE void peer_encode_bitfield(unsigned char* sbus, unsigned short* std_data);
// The plain encoder: each frame byte from the two or three channels that share it, after
// clamping each channel to 2047, as encode_sbus_data_v1 does for any value.
ORVEX_BASELINE void peer_encode_plain(unsigned char* sbus, unsigned short* std_data);

}  // extern "C"

#endif  // ORVEX_BENCH_BASELINES_H
