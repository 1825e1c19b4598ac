// Golden dump: drives the library through one fixed sequence of calls (command frames, a byte
// stream of every kind of frame fed in fixed chunks, direct payload decoding, HID reports, SBUS
// scaling and encoding) and prints every record, buffer and layout figure as text.
//
// The same program, built for the host and cross-built for arm64-v8a and armeabi-v7a against the
// Android libraries, must print exactly the text kept in expected.txt: the builds then agree on
// the record layout and on every result, byte for byte.
//
//   orvex_golden_dump                      print the dump (to regenerate expected.txt)
//   orvex_golden_dump --out FILE           also write it to FILE
//   orvex_golden_dump --expect FILE        compare with FILE; exit 1 at the first difference
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "orvexinterface.h"

namespace {

using Bytes = std::vector<unsigned char>;

// The command byte that test_stream puts in frames the parser must not act on: once around a
// complete upload frame, once in a stray header.
constexpr unsigned char kCommandOther = 0x10;

// Fill values that the library never has a reason to write, so an unwritten field shows.
constexpr unsigned short kRecordFill = 0xEEEE;
constexpr unsigned char kBufferFill = 0xCC;

// Collects the whole dump in memory, so that main can save, compare and print one and the same
// text. Lines stand in the order of the calls that added them.
class Dump {
public:
    void line(const std::string& text) { out_ << text << '\n'; }
    std::string text() const { return out_.str(); }

private:
    std::ostringstream out_;
};

// The mask keeps the result to four digits, which fit the buffer with their terminator: 5 gives
// "0005".
std::string hex16(unsigned value) {
    char text[8];
    std::snprintf(text, sizeof text, "%04x", value & 0xFFFFU);
    return text;
}

// Two digits for each byte with nothing between them: the bytes 0xFA, 0x05 give "fa05".
std::string hex_bytes(const unsigned char* bytes, size_t count) {
    std::string text;
    char byte[4];
    for (size_t k = 0; k < count; ++k) {
        std::snprintf(byte, sizeof byte, "%02x", bytes[k]);
        text += byte;
    }
    return text;
}

// Prints the values as numbers, not as the bytes they have in memory, so the text does not depend
// on byte order: 1 and 0xEEEE give "0001 eeee".
std::string hex_values(const unsigned short* values, size_t count) {
    std::string text;
    for (size_t k = 0; k < count; ++k) {
        text += (k == 0 ? "" : " ") + hex16(values[k]);
    }
    return text;
}

// A deterministic value that uses all 16 bits and differs from one (seed, index) to the next.
unsigned short pattern(unsigned seed, unsigned index) {
    // Unsigned arithmetic wraps, and the mask keeps the low 16 bits. For seed 1 the values start
    // 0x4F3D, 0xED74, 0x8BAB; the last is 0x18BAB before the mask. A change to any constant here
    // changes most of the dump, and expected.txt must then be regenerated.
    return static_cast<unsigned short>((seed * 0x3D09U + index * 0x9E37U + 0x1234U) & 0xFFFFU);
}

// A template because the serial link's record and the HID compatible record share these field
// names. Fields are read by name, so each value keeps its place in the text wherever the field
// lies in the record.
template <typename Monitor>
std::string monitor_text(const Monitor& m) {
    // There are 15 initialisers. With a smaller orvex_monitor_values this would not compile; with
    // a larger one the extra places would print as 0000.
    const unsigned short values[orvex_monitor_values] = {
        m.t1,         m.t2,        m.t3,        m.t4,        m.t5,
        m.t6,         m.t7,        m.t8,        m.switch_sa, m.left_knob,
        m.right_knob, m.switch_sb, m.switch_sd, m.switch_se, m.buttons};
    return hex_values(values, orvex_monitor_values);
}

std::string sbus_text(const DoubleSBUSData& d) {
    return "sbus1 " + hex_values(d.sbus1, orvex_sbus_channels) + " | sbus2 " +
           hex_values(d.sbus2, orvex_sbus_channels);
}

std::string game_text(const HID_GAME_CONTROLLER_STRUCTURE& g) {
    const unsigned short values[] = {g.x_axis,     g.y_axis,     g.z_axis,    g.x_rotation,
                                     g.y_rotation, g.z_rotation, g.slider,    g.dial,
                                     g.hat,        g.buttons[0], g.buttons[1]};
    return hex_values(values, sizeof values / sizeof values[0]);
}

// Writes through a pointer to 16-bit words, so it suits records made of 16-bit fields only.
// DoubleSBUSData, for example, takes 32 words.
template <typename Record>
void fill_record(Record& record, unsigned short value) {
    auto* words = reinterpret_cast<unsigned short*>(&record);
    for (size_t k = 0; k < sizeof record / sizeof(unsigned short); ++k) {
        words[k] = value;
    }
}

// ---- Record layout, as this build of the header sees it.

std::string field(const char* name, size_t offset, size_t size) {
    // Offset and size are in bytes: field("t8", 14, 2) gives "t8@14:2".
    return std::string(name) + "@" + std::to_string(offset) + ":" + std::to_string(size);
}

// The offsets, the total size and the alignment are measured by the compiler, while the field size
// 2 is a literal. A field that is inserted or widened therefore shows as a shift in the offsets
// behind it or in the total.
template <typename Monitor>
std::string monitor_layout(const char* name) {
    return std::string(name) + " size " + std::to_string(sizeof(Monitor)) + " align " +
           std::to_string(alignof(Monitor)) + " " + field("t1", offsetof(Monitor, t1), 2) + " " +
           field("t8", offsetof(Monitor, t8), 2) + " " +
           field("switch_sa", offsetof(Monitor, switch_sa), 2) + " " +
           field("left_knob", offsetof(Monitor, left_knob), 2) + " " +
           field("right_knob", offsetof(Monitor, right_knob), 2) + " " +
           field("switch_sb", offsetof(Monitor, switch_sb), 2) + " " +
           field("switch_sd", offsetof(Monitor, switch_sd), 2) + " " +
           field("switch_se", offsetof(Monitor, switch_se), 2) + " " +
           field("buttons", offsetof(Monitor, buttons), 2);
}

void dump_layout(Dump& dump) {
    dump.line("== record layout");
    dump.line(monitor_layout<OrvexMonitorData>("OrvexMonitorData"));
    dump.line(monitor_layout<HID_COMMUNICATION_STRUCTURE>("HID_COMMUNICATION_STRUCTURE"));
    using D = DoubleSBUSData;
    // Here the sizes are measured too: each set is an array of 16 values, so it prints as 32
    // bytes.
    dump.line("DoubleSBUSData size " + std::to_string(sizeof(D)) + " align " +
              std::to_string(alignof(D)) + " " +
              field("sbus1", offsetof(D, sbus1), sizeof(D::sbus1)) + " " +
              field("sbus2", offsetof(D, sbus2), sizeof(D::sbus2)));
    using G = HID_GAME_CONTROLLER_STRUCTURE;
    dump.line("HID_GAME_CONTROLLER_STRUCTURE size " + std::to_string(sizeof(G)) + " align " +
              std::to_string(alignof(G)) + " " + field("x_axis", offsetof(G, x_axis), 2) + " " +
              field("y_axis", offsetof(G, y_axis), 2) + " " +
              field("z_axis", offsetof(G, z_axis), 2) + " " +
              field("x_rotation", offsetof(G, x_rotation), 2) + " " +
              field("y_rotation", offsetof(G, y_rotation), 2) + " " +
              field("z_rotation", offsetof(G, z_rotation), 2) + " " +
              field("slider", offsetof(G, slider), 2) + " " + field("dial", offsetof(G, dial), 2) +
              " " + field("hat", offsetof(G, hat), 2) + " " +
              field("buttons", offsetof(G, buttons), sizeof(G::buttons)));
    // C++ gives even a class without data a size of at least 1, so the figure here is never 0.
    dump.line("OrvexInterface size " + std::to_string(sizeof(OrvexInterface)));
}

// ---- Command frames, in a buffer longer than the frame.

void dump_commands(Dump& dump) {
    dump.line("== command frames (10-byte buffer filled with cc)");
    // Pairs of type and time. The last pair uses the link's start and end bytes as plain
    // arguments, which go into the frame unescaped.
    const unsigned char args[][2] = {{0, 0}, {1, 20}, {2, 255}, {255, 255}, {0xFA, 0x5F}};
    for (const auto& arg : args) {
        unsigned char cmd[10];
        // Refilled for each frame, so bytes the builder leaves alone show as cc. The arguments 1
        // and 20 give fae5020001145f, the seven bytes of the frame, followed by three times cc.
        std::memset(cmd, kBufferFill, sizeof cmd);
        request_upload_port_data(cmd, arg[0], arg[1]);
        dump.line("start " + std::to_string(arg[0]) + " " + std::to_string(arg[1]) + ": " +
                  hex_bytes(cmd, sizeof cmd));
    }
    unsigned char cmd[10];
    // The stop frame has only five bytes, so five times cc must remain behind it.
    std::memset(cmd, kBufferFill, sizeof cmd);
    stop_upload_port_data(cmd);
    dump.line("stop: " + hex_bytes(cmd, sizeof cmd));
}

// ---- Link frames and the byte stream.

void append(Bytes& to, const Bytes& from) { to.insert(to.end(), from.begin(), from.end()); }

// The length field counts the payload alone, low byte first; start byte, command, length and end
// byte add five more. A monitor payload of 31 bytes gives the length bytes 1f 00 and a frame of 36
// bytes. `end` is a parameter so that test_stream can build a frame that is wrong in its last byte
// only.
Bytes frame(unsigned char command, const Bytes& payload, unsigned char end = orvex_end_byte) {
    Bytes bytes = {orvex_start_byte, command, static_cast<unsigned char>(payload.size() & 0xFF),
                   static_cast<unsigned char>(payload.size() >> 8)};
    append(bytes, payload);
    bytes.push_back(end);
    return bytes;
}

// An upload payload of the given type carrying `values` 16-bit values from the pattern.
Bytes payload(unsigned char type, unsigned values, unsigned seed) {
    // The type byte comes first, then each value with its low byte first, so the size is 1 + 2 *
    // values. For seed 1 the first value, 0x4F3D, is stored as 3d 4f.
    Bytes bytes = {type};
    for (unsigned k = 0; k < values; ++k) {
        const unsigned short v = pattern(seed, k);
        bytes.push_back(static_cast<unsigned char>(v & 0xFF));
        bytes.push_back(static_cast<unsigned char>(v >> 8));
    }
    return bytes;
}

Bytes monitor_payload(unsigned seed) {
    return payload(orvex_type_monitor, orvex_monitor_values, seed);
}
Bytes sbus_payload(unsigned seed) {
    return payload(orvex_type_sbus, 2 * orvex_sbus_channels, seed);
}
// 15 + 32 = 47 values and the type byte make 95 bytes, or a frame of 100.
Bytes both_payload(unsigned seed) {
    return payload(orvex_type_monitor_sbus, orvex_monitor_values + 2 * orvex_sbus_channels, seed);
}

// One stream with every case the parser distinguishes, ending inside an unfinished frame.
Bytes test_stream() {
    // An end byte and an upload command byte are among these, to show that neither begins a frame
    // without a start byte. Below, each generated payload has its own seed, so a record printed by
    // feed can be traced to the frame it came from.
    Bytes s = {0x00, 0x11, orvex_end_byte, 0x22, orvex_command_upload,
               0x33, 0x44};  // bytes outside frames
    append(s, frame(orvex_command_upload, monitor_payload(1)));
    append(s, frame(orvex_command_upload, sbus_payload(2)));
    append(s, frame(orvex_command_upload, both_payload(3)));
    unsigned char start[orvex_start_upload_frame_size];
    // The two arguments put a start byte and an early end byte inside the frame. A parser that
    // searched the frame's inside would find a false start there.
    request_upload_port_data(start, orvex_start_byte,
                             orvex_end_byte);  // skipped whole, 0xFA inside
    append(s, Bytes(start, start + sizeof start));
    unsigned char stop[orvex_stop_upload_frame_size];
    stop_upload_port_data(stop);
    append(s, Bytes(stop, stop + sizeof stop));
    // Another command is not acted on: the upload frame inside its payload is found.
    append(s, frame(kCommandOther, frame(orvex_command_upload, monitor_payload(4))));
    append(s, frame(orvex_command_upload, both_payload(5), 0x00));  // bad end byte
    Bytes short_monitor = monitor_payload(6);
    // Leaves the type byte, four whole values and half of a fifth. frame() takes the length from
    // the shortened payload, so header and end byte still agree and only the size is wrong for the
    // type.
    short_monitor.resize(10);
    append(s, frame(orvex_command_upload, short_monitor));  // shorter than type 0
    append(s, frame(orvex_command_upload, Bytes()));        // length 0
    // 0x01F0 is 496, and with the five other bytes the frame would take 501, one more than the
    // largest frame below. Only two payload bytes follow, so a parser that waited for the rest
    // would swallow the frames behind it.
    append(s, {orvex_start_byte, orvex_command_upload, 0xF0, 0x01, 0x01,
               0x02});  // length 496: not held
    // A stray start byte whose short declared extent swallows the start of an upload frame.
    append(s, {orvex_start_byte, kCommandOther, 0x03, 0x00});
    // This frame begins with the start byte, the upload command and the length bytes 41 00 (65).
    // The first three fill the stray header's declared payload, and the 00 falls where its end
    // byte should be, so the stray extent cannot pass as a frame.
    append(s, frame(orvex_command_upload, sbus_payload(7)));
    append(s, frame(orvex_command_upload, {0x07, 0x01, 0x02}));  // unknown type
    Bytes largest = both_payload(8);
    // The 95 bytes that the type needs stay in front and 0xAB fills the rest. The frame is longer
    // than one chunk can be, so it always reaches the parser over several calls.
    largest.resize(orvex_max_payload_size, 0xAB);
    append(s, frame(orvex_command_upload, largest));  // 500-byte frame
    Bytes fa_tail = monitor_payload(9);
    fa_tail.push_back(orvex_start_byte);
    fa_tail.push_back(orvex_start_byte);
    append(s, frame(orvex_command_upload, fa_tail));  // 0xFA before end
    append(s, frame(orvex_command_upload, monitor_payload(10)));
    append(s, frame(orvex_command_upload, sbus_payload(11)));
    Bytes unfinished = frame(orvex_command_upload, both_payload(12));
    // Keeps 40 of the frame's 100 bytes. When the stream is fed again, its first bytes arrive
    // while this frame still lacks 60, so a later pass does not start like the first one.
    unfinished.resize(40);
    append(s, unfinished);
    return s;
}

struct Records {
    OrvexMonitorData monitor;
    DoubleSBUSData sbus;
};

// Feeds the stream in chunks of the listed sizes, in turn, and prints the records after every
// call that changed them.
void feed(Dump& dump, const Bytes& stream, const std::vector<unsigned>& sizes, Records& r,
          bool with_monitor, bool with_sbus) {
    size_t at = 0;
    unsigned call = 0;
    while (at < stream.size()) {
        const size_t left = stream.size() - at;
        // The sizes repeat in a cycle and the last chunk is cut to what is left. The list must not
        // be empty and each size must be 1 to 255: a 0 would make no progress if the cycle held
        // nothing else, and a larger size would lose its high bits in the cast below.
        const size_t size = sizes[call % sizes.size()] < left ? sizes[call % sizes.size()] : left;
        // A copy, so that the stream stays the same for the next pass whatever the call does with
        // its bytes.
        Bytes chunk(stream.begin() + static_cast<std::ptrdiff_t>(at),
                    stream.begin() + static_cast<std::ptrdiff_t>(at + size));
        // A full copy to compare with after the call. A frame that brings the values already held
        // therefore prints nothing, and the call number in a printed line pins down the chunk that
        // completed the frame.
        const Records before = r;
        parse_port_data(chunk.data(), static_cast<unsigned char>(size),
                        with_monitor ? &r.monitor : nullptr, with_sbus ? &r.sbus : nullptr);
        if (std::memcmp(&before.monitor, &r.monitor, sizeof r.monitor) != 0) {
            dump.line("call " + std::to_string(call) + " monitor " + monitor_text(r.monitor));
        }
        if (std::memcmp(&before.sbus, &r.sbus, sizeof r.sbus) != 0) {
            dump.line("call " + std::to_string(call) + " " + sbus_text(r.sbus));
        }
        at += size;
        ++call;
    }
    // Printed even if nothing changed, so a record that was not given to the parser shows here
    // with its fill intact.
    dump.line("after " + std::to_string(call) + " calls: monitor " + monitor_text(r.monitor));
    dump.line("after " + std::to_string(call) + " calls: " + sbus_text(r.sbus));
}

void dump_stream(Dump& dump) {
    // Built once and shared, so the passes differ only in chunk sizes, in the records given and in
    // what the parser still holds from the pass before.
    const Bytes stream = test_stream();
    dump.line("== stream of " + std::to_string(stream.size()) + " bytes");
    // These 14 sizes add up to 1172, just over the stream's 1158 bytes, so the pass takes 14 calls
    // and the last one feeds 241 bytes. The first upload frame, bytes 7 to 42, is spread over
    // calls 3 to 6.
    const std::vector<unsigned> mixed = {1,
                                         2,
                                         3,
                                         5,
                                         8,
                                         13,
                                         64,
                                         orvex_max_chunk_size,
                                         7,
                                         200,
                                         4,
                                         100,
                                         orvex_max_chunk_size,
                                         orvex_max_chunk_size};
    const std::vector<unsigned> large = {orvex_max_chunk_size};
    const std::vector<unsigned> single = {1};
    struct Pass {
        const char* name;
        // A reference to one of the vectors above, which must outlive the table.
        const std::vector<unsigned>& sizes;
        bool monitor;
        bool sbus;
    };
    const Pass passes[] = {
        {"mixed chunks, both records", mixed, true, true},
        {"255-byte chunks, monitor only", large, true, false},
        {"255-byte chunks, sbus only", large, false, true},
        {"mixed chunks, no records", mixed, false, false},
        {"1-byte chunks, both records", single, true, true},
    };
    // The parser's held bytes carry over from pass to pass, as in one long stream.
    for (const Pass& pass : passes) {
        dump.line("-- " + std::string(pass.name));
        // The records start afresh in each pass, unlike the parser's state, so the values printed
        // are those this pass delivered.
        Records r{};
        fill_record(r.monitor, kRecordFill);
        fill_record(r.sbus, kRecordFill);
        feed(dump, stream, pass.sizes, r, pass.monitor, pass.sbus);
    }
}

// ---- Direct payload decoding.

void dump_decode(Dump& dump) {
    dump.line("== decode_e5_func (records filled with eeee)");
    // decode_e5_func is given no length, so a payload must hold all that its type needs. The last
    // two are a lone type byte that is none of the three known types, with nothing behind it to
    // read.
    const Bytes payloads[] = {monitor_payload(20), sbus_payload(21), both_payload(22), {3}, {0xFF}};
    for (const Bytes& p : payloads) {
        // Bit 0 of the mask gives the monitor record and bit 1 the SBUS record, so mask 0 passes
        // two null pointers. A record held back must still print as eeee.
        for (unsigned mask = 0; mask < 4; ++mask) {
            Records r{};
            fill_record(r.monitor, kRecordFill);
            fill_record(r.sbus, kRecordFill);
            Bytes data = p;
            decode_e5_func(data.data(), (mask & 1) != 0 ? &r.monitor : nullptr,
                           (mask & 2) != 0 ? &r.sbus : nullptr);
            dump.line("type " + std::to_string(p[0]) + " mask " + std::to_string(mask) +
                      ": monitor " + monitor_text(r.monitor) + " | " + sbus_text(r.sbus));
        }
    }
}

// ---- HID reports.

Bytes report(unsigned size, unsigned seed) {
    Bytes bytes(size);
    for (unsigned k = 0; k < size; ++k) {
        // Takes bits 4 to 11 of the pattern, so both halves of the 16-bit value contribute: 0x4F3D
        // gives f3.
        bytes[k] = static_cast<unsigned char>(pattern(seed, k) >> 4);
    }
    return bytes;
}

void dump_hid(Dump& dump) {
    dump.line("== HID game-controller reports (record filled with eeee)");
    // One report written by hand, two generated ones of the right size, then three of other
    // lengths: one byte short, one byte long, and the size of the other kind of report. For these
    // the text shows whether the fill was left alone.
    Bytes game[] = {{0x34, 0x12, 0x78, 0x56, 0xBC, 0x9A, 0x21, 0x43, 0x65, 0x87, 0xA9, 0xCB, 0xED,
                     0x5F, 0x01, 0x80, 0x7F, 0xAA, 0x55},
                    report(orvex_hid_game_report_size, 30),
                    report(orvex_hid_game_report_size, 31),
                    report(orvex_hid_game_report_size - 1, 32),
                    report(orvex_hid_game_report_size + 1, 33),
                    report(orvex_hid_compatible_report_size, 34)};
    // Sets bytes 6 to 16 of the third report to ff, so a field taken wholly from them prints with
    // all of its bits set.
    game[2][6] = game[2][7] = game[2][8] = game[2][9] = game[2][10] = game[2][11] = 0xFF;
    game[2][12] = game[2][13] = game[2][14] = game[2][15] = game[2][16] = 0xFF;
    for (Bytes& r : game) {
        HID_GAME_CONTROLLER_STRUCTURE g;
        fill_record(g, kRecordFill);
        parse_hid_game_controller_device(&g, r.data(), static_cast<unsigned char>(r.size()));
        dump.line(std::to_string(r.size()) + " bytes " + hex_bytes(r.data(), r.size()) + ": " +
                  game_text(g));
    }
    dump.line("== HID compatible reports (record filled with eeee)");
    Bytes compatible[] = {report(orvex_hid_compatible_report_size, 40),
                          report(orvex_hid_compatible_report_size, 41),
                          report(orvex_hid_compatible_report_size, 42),
                          report(orvex_hid_compatible_report_size, 43),
                          report(orvex_hid_compatible_report_size - 1, 44),
                          report(orvex_hid_compatible_report_size + 1, 45),
                          report(orvex_hid_game_report_size, 46)};
    // One first byte for each report above, in the same order; the two lists must keep the same
    // length. The third and fourth reports have the right size but another first byte, and the
    // last three have 0xFA but a wrong size, so each of these five is wrong in one respect only.
    const unsigned char first[] = {0xFA, 0xFA, 0x00, 0xF9, 0xFA, 0xFA, 0xFA};
    for (size_t k = 0; k < sizeof first; ++k) {
        compatible[k][0] = first[k];
    }
    for (Bytes& r : compatible) {
        HID_COMMUNICATION_STRUCTURE c;
        fill_record(c, kRecordFill);
        parse_hid_compatible_device(&c, r.data(), static_cast<unsigned char>(r.size()));
        dump.line(std::to_string(r.size()) + " bytes " + hex_bytes(r.data(), r.size()) + ": " +
                  monitor_text(c));
    }
}

// ---- SBUS scaling and encoding.

// FNV-1a over 16-bit values, for the full sweep of inputs.
unsigned fnv1a(unsigned hash, unsigned short value) {
    constexpr unsigned kPrime = 16777619U;
    // Hashes the low byte, then the high byte. Shifts pick the bytes, so the result is the same on
    // machines of either byte order, and the product wraps at 32 bits.
    hash = (hash ^ (value & 0xFFU)) * kPrime;
    return (hash ^ (value >> 8)) * kPrime;
}

void dump_convert(Dump& dump) {
    dump.line("== convert_std_sbus_data");
    // The values around 1200 bracket the limit: 1199 * 1.706 is 2045.49 and gives 2045, 1200 gives
    // 2047.2 and so 2047, and 1201 gives 2048.9, which is held at 2047. From there on every input
    // gives 2047.
    const unsigned short inputs[orvex_sbus_channels] = {
        0, 1, 2, 100, 500, 600, 1000, 1199, 1200, 1201, 2047, 2048, 4095, 30000, 65534, 65535};
    unsigned short source[orvex_sbus_channels];
    unsigned short destination[orvex_sbus_channels];
    std::memcpy(source, inputs, sizeof source);
    convert_std_sbus_data(destination, source);
    dump.line(hex_values(inputs, orvex_sbus_channels) + " -> " +
              hex_values(destination, orvex_sbus_channels));
    // Source and destination are the same array here, so this line must repeat the right-hand side
    // of the line before.
    convert_std_sbus_data(source, source);
    dump.line("in place -> " + hex_values(source, orvex_sbus_channels));
    // The standard 32-bit FNV-1a starting value. One hash stands for all 65536 results, and as it
    // takes them in order, a single different value changes it.
    unsigned hash = 2166136261U;
    // 4096 calls of 16 inputs each; the last one covers 65520 to 65535. The counter is wider than
    // 16 bits, otherwise it would wrap to 0 and the loop would not end.
    for (unsigned base = 0; base < 65536; base += orvex_sbus_channels) {
        for (unsigned k = 0; k < orvex_sbus_channels; ++k) {
            source[k] = static_cast<unsigned short>(base + k);
        }
        convert_std_sbus_data(destination, source);
        for (unsigned short k : destination) {
            hash = fnv1a(hash, k);
        }
    }
    char text[16];
    std::snprintf(text, sizeof text, "%08x", hash);
    dump.line(std::string("every input 0-65535: fnv1a ") + text);
}

void dump_encode(Dump& dump) {
    dump.line("== encode_sbus_data_v1 and v2 (28-byte buffer: 0f, then cc)");
    std::vector<std::vector<unsigned short>> sets = {
        std::vector<unsigned short>(orvex_sbus_channels, 0),
        std::vector<unsigned short>(orvex_sbus_channels, 2047),
        std::vector<unsigned short>(orvex_sbus_channels, 1024)};
    std::vector<unsigned short> alternating(orvex_sbus_channels);
    std::vector<unsigned short> index(orvex_sbus_channels);
    std::vector<unsigned short> above(orvex_sbus_channels);
    std::vector<unsigned short> patterned(orvex_sbus_channels);
    for (unsigned k = 0; k < orvex_sbus_channels; ++k) {
        // Neighbouring channels with no bit and with all 11 bits set make each channel boundary in
        // the packed frame visible.
        alternating[k] = (k % 2 == 0) ? 0 : 2047;
        index[k] = static_cast<unsigned short>(k);
        // Values beyond 11 bits tell limiting from masking: 2049 must be packed as 2047, while its
        // low 11 bits alone would give 1.
        above[k] = (k % 3 == 0) ? 65535 : static_cast<unsigned short>(2048 + k);
        // The mask keeps these within 11 bits, so they are packed unchanged.
        patterned[k] = pattern(50, k) & 0x7FF;
    }
    // The order and number of sets matter beyond the channel lines, because v2's footer advances
    // with every call: the seven sets get 04, 14, 24, 34, 04, 14, 24.
    sets.insert(sets.end(), {alternating, index, above, patterned});
    for (auto& channels : sets) {
        unsigned char v1[orvex_sbus_frame_size + 3];
        unsigned char v2[orvex_sbus_frame_size + 3];
        std::memset(v1, kBufferFill, sizeof v1);
        std::memset(v2, kBufferFill, sizeof v2);
        // The encoders leave byte 0 to the caller, so it is set here. The three bytes behind the
        // frame must still be cc afterwards.
        v1[0] = v2[0] = orvex_sbus_header;
        encode_sbus_data_v1(v1, channels.data());
        encode_sbus_data_v2(v2, channels.data());
        dump.line(hex_values(channels.data(), orvex_sbus_channels));
        dump.line("  v1 " + hex_bytes(v1, sizeof v1));
        dump.line("  v2 " + hex_bytes(v2, sizeof v2));
    }
    // The footer sequence of the next calls, past the wrap of the frame counter.
    std::string footers;
    // The seven calls above leave the sequence at 34, so the text repeats 34 04 14 24, 65 times
    // over.
    for (unsigned call = 0; call < 260; ++call) {
        unsigned char frame_bytes[orvex_sbus_frame_size] = {};
        encode_sbus_data_v2(frame_bytes, patterned.data());
        footers += hex_bytes(frame_bytes + orvex_sbus_frame_size - 1, 1);
    }
    dump.line("v2 footers of the next 260 calls: " + footers);
}

// Stops at the first line that differs and reports it on stderr with both versions; an unreadable
// file also counts as a failure.
bool compare(const std::string& text, const char* path) {
    // Binary mode leaves line ends as they are, so a carriage return in the file counts as a
    // difference.
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        std::fprintf(stderr, "golden: cannot read %s\n", path);
        return false;
    }
    std::ostringstream expected_stream;
    expected_stream << in.rdbuf();
    std::istringstream got(text);
    std::istringstream expected(expected_stream.str());
    std::string got_line;
    std::string expected_line;
    for (unsigned number = 1;; ++number) {
        // Both texts are read before either result is tested, so they advance together. getline
        // drops the newline, so one missing at the very end of the file is not a difference.
        const bool more_got = static_cast<bool>(std::getline(got, got_line));
        const bool more_expected = static_cast<bool>(std::getline(expected, expected_line));
        if (!more_got && !more_expected) {
            return true;
        }
        // The first test is needed because a text that has ended leaves an empty line behind,
        // which would equal a blank line in the other text.
        if (more_got != more_expected || got_line != expected_line) {
            std::fprintf(stderr,
                         "golden: line %u differs from %s\n  expected: %s\n  got:      %s\n",
                         number, path, more_expected ? expected_line.c_str() : "(end)",
                         more_got ? got_line.c_str() : "(end)");
            return false;
        }
    }
}

}  // namespace

int main(int argc, char** argv) {
    const char* out_path = nullptr;
    const char* expect_path = nullptr;
    // The program's name and whole pairs of option and value make an odd count, so "--out" without
    // a file name ends here. Exit code 2 keeps wrong usage apart from a failed comparison, which
    // gives 1.
    if (argc % 2 == 0) {
        std::fprintf(stderr, "usage: %s [--out FILE] [--expect FILE]\n", argv[0]);
        return 2;
    }
    // Steps over option and value together; if an option is given twice, the last value counts.
    for (int k = 1; k + 1 < argc; k += 2) {
        if (std::strcmp(argv[k], "--out") == 0) {
            out_path = argv[k + 1];
        } else if (std::strcmp(argv[k], "--expect") == 0) {
            expect_path = argv[k + 1];
        } else {
            std::fprintf(stderr, "usage: %s [--out FILE] [--expect FILE]\n", argv[0]);
            return 2;
        }
    }

    // The order of the sections is part of the expected text. dump_encode also relies on being the
    // only caller of encode_sbus_data_v2 in the process, since its footers count from the first
    // call.
    Dump dump;
    dump_layout(dump);
    dump_commands(dump);
    dump_stream(dump);
    dump_decode(dump);
    dump_hid(dump);
    dump_convert(dump);
    dump_encode(dump);
    const std::string text = dump.text();

    // Written before the comparison, so the dump is there to look at when that fails. The
    // temporary stream closes at the end of the statement, before compare opens its file.
    if (out_path != nullptr) {
        std::ofstream(out_path, std::ios::binary) << text;
    }
    if (expect_path != nullptr) {
        if (!compare(text, expect_path)) {
            return 1;
        }
        std::printf("golden: output matches %s\n", expect_path);
        return 0;
    }
    // Reached only without --expect; with --out alone the text goes both to the file and to
    // standard output.
    std::fputs(text.c_str(), stdout);
    return 0;
}
