// OrvexInterface: data conversion between a host and a radio-control transmitter.
//
// The library builds the command frames that the host sends over the serial link, reassembles
// the transmitter's byte stream into link frames and decodes their payloads into plain records,
// decodes the transmitter's HID input reports, and packs channel values into SBUS frames.
// It performs no I/O, starts no thread and allocates nothing: every call is synchronous, returns
// nothing, and writes only into memory that the caller passes in.
//
// Link frame (both directions, every multi-byte value little-endian):
//   0xFA | command | length low | length high | payload (length bytes) | 0x5F
// There is no checksum and no escaping; the end byte 0x5F, found by the length field, is the
// frame's only check.
//
// Process-wide state, zero when the library is loaded and never reset:
//   - the stream parser's accumulation buffer (1536 bytes, of which it holds at most 499 between
//     calls) and the offset and count of its held bytes;
//   - the frame counter of encode_sbus_data_v2.
// Nothing is locked. Calls of parse_port_data must not overlap, nor calls of
// encode_sbus_data_v2; every other function touches only the caller's memory and may run on any
// thread, on separate buffers and records.
//
// Bad input is ignored rather than reported: a wrong report length, a wrong first byte, an
// empty chunk or an unknown payload type makes the call return without writing anything.
// Pointers are trusted, except the two record pointers of parse_port_data and decode_e5_func,
// which may be null to skip that record.
//
// Deliberate differences from the link's usual receiver, which reassembles in one 500-byte buffer
// and hands every upload payload to decode_e5_func; each is stated again at its call:
//   1. parse_port_data never drops a chunk. A 500-byte buffer must drop a chunk whole that does
//      not fit beside the held bytes, which loses data and can stall the parser for good; here the
//      buffer has room for both.
//   2. parse_port_data passes over a start byte whose length field states more than 495 (a frame
//      it could never hold) and goes on at the next byte, instead of holding it forever.
//   3. An upload frame shorter than its payload type needs (31, 65 or 95 bytes; also length 0)
//      decodes nothing, so no byte outside a frame is ever read as a value.
//   4. parse_port_data decodes each upload frame through the same decoder as decode_e5_func, but
//      does not call the exported symbol (a loader could interpose it), and reads the payload
//      where it lies: in the caller's chunk for a frame that lies whole in it, else in the
//      parser's buffer.
//   5. The decoders write each SBUS set whole, sbus1 and then sbus2, rather than the two sets
//      channel by channel in turn: the records end the same unless they overlap each other.
//   6. The SBUS encoders pack a channel value above 2047 as 2047, so that it never spills into
//      the next channel's bits.
//
// The header is C++ and C (C99 or later) alike. C sees the same records, sizes, bytes and entry
// points, decode_e5_func included; only the class OrvexInterface is C++ alone.
#ifndef ORVEXINTERFACE_H
#define ORVEXINTERFACE_H

// The entry points are the only symbols with default visibility; the build hides the rest.
#define ORVEX_EXPORT __attribute__((visibility("default")))

// ORVEX_SIZE(name, value) and ORVEX_BYTE(name, value) define a size or a byte once for both
// languages: in C++ a constexpr unsigned or unsigned char at namespace scope, of internal linkage,
// so none of them adds an exported symbol; in C an enumeration constant (an int), usable wherever
// C wants a constant.
#ifdef __cplusplus
// NOLINTBEGIN(bugprone-macro-parentheses): name is the name declared, not an expression.
#define ORVEX_SIZE(name, value) constexpr unsigned name = (value)
#define ORVEX_BYTE(name, value) constexpr unsigned char name = (value)
// NOLINTEND(bugprone-macro-parentheses)
#else
#define ORVEX_SIZE(name, value) enum { name = (value) }
#define ORVEX_BYTE(name, value) enum { name = (value) }
#endif

// Sizes fixed by the link, report and SBUS formats, for the buffers a caller passes in.
ORVEX_SIZE(orvex_start_upload_frame_size, 7);      // request_upload_port_data writes
ORVEX_SIZE(orvex_stop_upload_frame_size, 5);       // stop_upload_port_data writes
ORVEX_SIZE(orvex_max_chunk_size, 255);             // most bytes per parse_port_data call
ORVEX_SIZE(orvex_frame_buffer_size, 500);          // largest link frame the parser holds
ORVEX_SIZE(orvex_monitor_payload_size, 31);        // upload payload of type 0
ORVEX_SIZE(orvex_sbus_payload_size, 65);           // upload payload of type 1
ORVEX_SIZE(orvex_monitor_sbus_payload_size, 95);   // upload payload of type 2
ORVEX_SIZE(orvex_hid_game_report_size, 19);        // parse_hid_game_controller_device
ORVEX_SIZE(orvex_hid_compatible_report_size, 35);  // parse_hid_compatible_device
ORVEX_SIZE(orvex_sbus_channels, 16);               // channel array of the SBUS calls
ORVEX_SIZE(orvex_sbus_frame_size, 25);             // SBUS frame of the encoders

// The bytes of the link frame, the upload payloads, the compatible HID report and the SBUS frame,
// for hosts that build or check them.
ORVEX_BYTE(orvex_start_byte, 0xFA);                 // byte 0 of every link frame
ORVEX_BYTE(orvex_end_byte, 0x5F);                   // last byte of every link frame
ORVEX_SIZE(orvex_frame_header_size, 4);             // start, command, length low and high
ORVEX_SIZE(orvex_frame_overhead, 5);                // every byte of a frame but its payload
ORVEX_SIZE(orvex_max_payload_size, 495);            // largest payload the parser holds
ORVEX_BYTE(orvex_command_upload, 0xA5);             // the transmitter's upload frame
ORVEX_BYTE(orvex_command_start_upload, 0xE5);       // request_upload_port_data's frame
ORVEX_BYTE(orvex_command_stop_upload, 0xE4);        // stop_upload_port_data's frame
ORVEX_BYTE(orvex_type_monitor, 0);                  // upload payload: monitor values
ORVEX_BYTE(orvex_type_sbus, 1);                     // upload payload: sbus1, sbus2
ORVEX_BYTE(orvex_type_monitor_sbus, 2);             // upload payload: both, in that order
ORVEX_SIZE(orvex_monitor_values, 15);               // fields of the monitor records
ORVEX_BYTE(orvex_hid_compatible_first_byte, 0xFA);  // byte 0 of a compatible report
ORVEX_BYTE(orvex_sbus_header, 0x0F);                // sbus[0], which the caller writes
#undef ORVEX_SIZE
#undef ORVEX_BYTE
#ifdef __cplusplus
// Checked by every C++ build; C sees the same values.
static_assert(orvex_max_payload_size == orvex_frame_buffer_size - orvex_frame_overhead,
              "the largest frame fills the parser's frame buffer");
#endif

// Monitor values of an upload frame, in the transmitter's own units, unscaled.
typedef struct {
    unsigned short t1;
    unsigned short t2;
    unsigned short t3;
    unsigned short t4;
    unsigned short t5;
    unsigned short t6;
    unsigned short t7;
    unsigned short t8;
    unsigned short switch_sa;
    unsigned short left_knob;
    unsigned short right_knob;
    unsigned short switch_sb;
    unsigned short switch_sd;
    unsigned short switch_se;
    unsigned short buttons;
} OrvexMonitorData;

// Two sets of 16 SBUS channel values as the transmitter sends them, not reduced to 11 bits.
typedef struct {
    unsigned short sbus1[orvex_sbus_channels];
    unsigned short sbus2[orvex_sbus_channels];
} DoubleSBUSData;

// State of the transmitter attached as a HID game controller.
typedef struct {
    unsigned short x_axis;      // 16 bits
    unsigned short y_axis;      // 16 bits
    unsigned short z_axis;      // 16 bits
    unsigned short x_rotation;  // 12 bits, 0 to 4095
    unsigned short y_rotation;  // 12 bits
    unsigned short z_rotation;  // 12 bits
    unsigned short slider;      // 12 bits
    unsigned short dial;        // 12 bits
    unsigned short hat;         // 4 bits, 0 to 15
    unsigned short buttons[2];  // [0]: 16 button bits; [1]: 8 further button bits, 0 to 255
} HID_GAME_CONTROLLER_STRUCTURE;

// Monitor values of the 35-byte compatible HID report. Same fields as OrvexMonitorData, but a
// distinct type: one cannot be passed where the other is expected.
typedef struct {
    unsigned short t1;
    unsigned short t2;
    unsigned short t3;
    unsigned short t4;
    unsigned short t5;
    unsigned short t6;
    unsigned short t7;
    unsigned short t8;
    unsigned short switch_sa;
    unsigned short left_knob;
    unsigned short right_knob;
    unsigned short switch_sb;
    unsigned short switch_sd;
    unsigned short switch_se;
    unsigned short buttons;
} HID_COMMUNICATION_STRUCTURE;

#ifdef __cplusplus
// An empty class, kept for hosts that bind its constructor. Creating one touches no state.
// C++ only: C has no form of it.
class ORVEX_EXPORT OrvexInterface {
public:
    OrvexInterface();
};
#endif

// Decodes one upload payload (command 0xA5). Reads data[0], the payload type, then:
//   type 0: monitor values from bytes 1-30 (31 bytes read) into *monitor_data;
//   type 1: sbus1 from bytes 1-32 and sbus2 from bytes 33-64 (65 bytes read) into *dsbus_data;
//   type 2: monitor values from bytes 1-30, sbus1 from 31-62, sbus2 from 63-94 (95 bytes read);
//   any other type: nothing read past byte 0, nothing written.
// Each value is two bytes, low byte first, stored unchanged. A null record pointer skips that
// record and the bytes that would feed it. Fields the type does not carry keep their values.
// Monitor values are written first, then sbus1 whole, then sbus2 (difference 5).
// There is no length: the caller guarantees the payload holds as many bytes as its type needs.
// Exported under its C++ symbol, which encodes these exact parameter types; a C declaration
// names that symbol itself, as the C++ ABI of Android and Linux spells it. Keeps no state.
#ifdef __cplusplus
#define ORVEX_DECODE_E5_SYMBOL
#else
#define ORVEX_DECODE_E5_SYMBOL __asm__("_Z14decode_e5_funcPhP16OrvexMonitorDataP14DoubleSBUSData")
#endif
ORVEX_EXPORT void decode_e5_func(unsigned char* data, OrvexMonitorData* monitor_data,
                                 DoubleSBUSData* dsbus_data) ORVEX_DECODE_E5_SYMBOL;
#undef ORVEX_DECODE_E5_SYMBOL

#ifdef __cplusplus
extern "C" {
#endif

// Writes the 7-byte start-upload frame FA E5 02 00 <type> <ms> 5F into cmd[0..6]. The transmitter
// then streams upload frames; type and ms pass through unchecked and unescaped. cmd[7] onward is
// not touched. Keeps no state.
ORVEX_EXPORT void request_upload_port_data(unsigned char* cmd, unsigned char type,
                                           unsigned char ms);

// Writes the 5-byte stop-upload frame FA E4 00 00 5F into cmd[0..4]. cmd[5] onward is not
// touched. Keeps no state.
ORVEX_EXPORT void stop_upload_port_data(unsigned char* cmd);

// Feeds one chunk of the transmitter's byte stream (dataLen bytes, 0 to 255) to the stream
// parser, which keeps up to 499 bytes between calls: the beginning of at most one incomplete
// frame of at most 500 bytes. Every complete upload frame (0xA5, good end byte) is decoded by the
// decoder of decode_e5_func (difference 4), in stream order; a later frame overwrites what an
// earlier one wrote.
// Null records are skipped. Reads data only during the call and keeps no pointer to it or to the
// records.
//   - dataLen 0: nothing happens.
//   - Bytes outside frames are dropped; a start byte whose length field states more than 495
//     cannot begin a frame the parser holds, so it is passed over and the scan goes on at the
//     next byte (difference 2 above).
//   - A frame whose end byte is not 0x5F is not decoded and is skipped over its declared extent.
//   - A start-upload frame (0xE5) is skipped whole; a frame of any other command is not acted on
//     and the scan goes on at the byte after its start byte.
//   - An upload frame shorter than its payload type needs is consumed and decodes nothing
//     (difference 3).
//   - Held bytes and a whole chunk always fit the buffer together, so no byte is ever dropped,
//     and the records end the same however the stream is cut into chunks (difference 1). The
//     work per byte is bounded whatever the input: each byte is copied at most three times.
// Not reentrant: calls must not overlap.
ORVEX_EXPORT void parse_port_data(unsigned char* data, unsigned char dataLen,
                                  OrvexMonitorData* monitor_data, DoubleSBUSData* dsbus_data);

// Decodes a 19-byte HID game-controller report into *hid_game_controller_data, overwriting every
// field: axes from bytes 0-5, the five 12-bit values and the 4-bit hat packed LSB first in bytes
// 6-13, buttons[0] from bytes 14-15, buttons[1] from byte 16. Bytes 17-18 are not read. Any other
// dataLen: returns without touching either pointer.
ORVEX_EXPORT void parse_hid_game_controller_device(
    HID_GAME_CONTROLLER_STRUCTURE* hid_game_controller_data, unsigned char* data,
    unsigned char dataLen);

// Decodes a 35-byte compatible HID report whose byte 0 is 0xFA into *hid_compatible_data,
// overwriting every field from bytes 4-33 (field k from bytes 4+2k, 5+2k). Any other dataLen:
// returns without reading data. A wrong byte 0: returns without writing.
ORVEX_EXPORT void parse_hid_compatible_device(HID_COMMUNICATION_STRUCTURE* hid_compatible_data,
                                              unsigned char* data, unsigned char dataLen);

// Scales 16 channel values into the SBUS range: destination[k] = min(2047, floor(source[k] *
// 1.706)), so 0-1200 map onto 0-2047 and anything larger gives 2047. destination may equal source.
ORVEX_EXPORT void convert_std_sbus_data(unsigned short* destination, unsigned short* source);

// Packs 16 channels of 11 bits, LSB first, into sbus[1..22], and writes 0x00 to the flags byte
// sbus[23] and the footer byte sbus[24]. sbus[0] (the header byte, 0x0F in SBUS) and everything
// from sbus[25] on are not touched. A channel value above 2047 is packed as 2047 (difference 6).
ORVEX_EXPORT void encode_sbus_data_v1(unsigned char* sbus, unsigned short* std_data);

// As encode_sbus_data_v1, but the footer byte sbus[24] cycles 0x04, 0x14, 0x24, 0x34 from call to
// call, driven by a process-wide frame counter that starts at 0 when the library is loaded.
// Not reentrant: calls must not overlap.
ORVEX_EXPORT void encode_sbus_data_v2(unsigned char* sbus, unsigned short* std_data);

#ifdef __cplusplus
}  // extern "C"
#endif

#endif  // ORVEXINTERFACE_H
