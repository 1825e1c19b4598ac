// parse_port_data: reassembly of link frames from the transmitter's byte stream, and decoding of
// the upload frames found in it.
//
// Most cases are streams built from pieces whose effect is known: each good upload frame changes
// the records once the end byte of its frame (or of the frame around it) has arrived, and every
// other piece changes nothing. Each stream is fed in many chunkings, down to byte by byte, and
// after every call the records must equal what the bytes fed so far have delivered.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "orvex_test_support.h"

namespace orvex_test {
namespace {

using Chunking = std::vector<std::size_t>;

class Stream {
public:
    // Bytes that hold no frame the parser acts on.
    Stream& raw(const Bytes& bytes) {
        bytes_.insert(bytes_.end(), bytes.begin(), bytes.end());
        return *this;
    }
    Stream& raw(std::size_t count, unsigned char value) { return raw(Bytes(count, value)); }

    // A frame that the parser must pass over without decoding anything.
    Stream& frame(unsigned char command, const Bytes& payload, unsigned char end = orvex_end_byte) {
        return raw(link_frame(command, payload, end));
    }

    // A good upload frame: decoded when its end byte arrives.
    Stream& upload(unsigned char type, unsigned seed, const Bytes& tail = {}) {
        return raw(upload_frame(type, seed, tail)).decoded_at_end(type, seed);
    }

    // An upload frame as the payload of a frame of another command with a good end byte. The
    // scan resumes right after the outer start byte, so the inner frame is found, but only once
    // the outer frame is complete: until then the outer frame is held.
    Stream& upload_inside(unsigned char command, unsigned char type, unsigned seed) {
        return frame(command, upload_frame(type, seed)).decoded_at_end(type, seed);
    }

    // An upload frame whose length field states fewer bytes than its payload type needs.
    Stream& short_upload(unsigned char type, unsigned seed, std::size_t length) {
        Bytes payload = upload_payload(type, seed);
        payload.resize(length);
        return frame(orvex_command_upload, payload);
    }

    // The records after the parser has been fed the first `fed` bytes of the stream.
    [[nodiscard]] Records expected_after(std::size_t fed) const {
        Records records;
        for (const auto& [end, upload] : decodes_) {
            if (end < fed) {
                records.apply_upload(upload.first, upload.second);
            }
        }
        return records;
    }

    [[nodiscard]] const Bytes& bytes() const { return bytes_; }

    // Marks the payload of type and seed as decoded once the stream's last byte so far arrives.
    Stream& decoded_at_end(unsigned char type, unsigned seed) {
        decodes_.push_back({bytes_.size() - 1, {type, seed}});
        return *this;
    }

private:
    Bytes bytes_;
    std::vector<std::pair<std::size_t, std::pair<unsigned char, unsigned>>> decodes_;
};

Bytes start_upload(unsigned char type, unsigned char ms) {
    Bytes cmd(orvex_start_upload_frame_size);
    request_upload_port_data(cmd.data(), type, ms);
    return cmd;
}

Bytes stop_upload() {
    Bytes cmd(orvex_stop_upload_frame_size);
    stop_upload_port_data(cmd.data());
    return cmd;
}

// Feeds `bytes` from the empty parser in chunks of the given sizes, cycled (a size of 0 is an
// empty call), each chunk in a buffer of exactly its size. After every call,
// after(records, call, fed) runs, with the bytes fed so far; feeding stops when it returns false.
// Returns the final records.
template <typename After>
Records feed_chunked(const Bytes& bytes, const Chunking& sizes, After after) {
    drain_parser();
    Records records;
    std::size_t fed = 0;
    for (std::size_t call = 0; fed < bytes.size(); ++call) {
        const std::size_t size = std::min(sizes[call % sizes.size()], bytes.size() - fed);
        Bytes chunk(bytes.begin() + static_cast<std::ptrdiff_t>(fed),
                    bytes.begin() + static_cast<std::ptrdiff_t>(fed + size));
        parse_port_data(chunk.data(), static_cast<unsigned char>(size), &records.monitor,
                        &records.sbus);
        fed += size;
        if (!after(records, call, fed)) {
            break;
        }
    }
    return records;
}

// feed_chunked, checking the records against the stream's expectation after every call.
Records feed_checked(const Stream& stream, const Chunking& sizes) {
    const Bytes& bytes = stream.bytes();
    return feed_chunked(bytes, sizes,
                        [&](const Records& records, std::size_t call, std::size_t fed) {
                            EXPECT_EQ(records, stream.expected_after(fed))
                                << "after call " << call + 1 << ", " << fed << " of "
                                << bytes.size() << " bytes fed";
                            return !::testing::Test::HasFailure();
                        });
}

std::string describe(const Chunking& sizes) {
    std::string text = "chunks of";
    for (const std::size_t size : sizes) {
        text += ' ' + std::to_string(size);
    }
    return text;
}

// Chunkings every stream is fed in: small and large, odd sizes that split frames everywhere,
// empty calls between chunks, and full 255-byte chunks against whatever is held.
const std::vector<Chunking>& common_chunkings() {
    static const std::vector<Chunking> chunkings{{orvex_max_chunk_size},
                                                 {2},
                                                 {3},
                                                 {7},
                                                 {31},
                                                 {100},
                                                 {orvex_max_chunk_size - 1},
                                                 {0, 5},
                                                 {orvex_max_chunk_size, 1},
                                                 {1, orvex_max_chunk_size},
                                                 {250, orvex_max_chunk_size, 3}};
    return chunkings;
}

struct Scenario {
    const char* name;
    Stream (*build)();
    Chunking chunks;  // the chunking that the case is about, if any
};

void PrintTo(const Scenario& scenario, std::ostream* os) { *os << scenario.name; }

class ParserScenario : public ::testing::TestWithParam<Scenario> {};

TEST_P(ParserScenario, RecordsFollowTheStreamInEveryChunking) {
    const Stream stream = GetParam().build();
    ASSERT_FALSE(stream.bytes().empty());
    // Byte by byte from the empty parser, the state of a freshly loaded library: the records as
    // the stream itself defines them, which every other chunking must reproduce.
    const Records byte_by_byte = feed_checked(stream, {1});
    ASSERT_EQ(byte_by_byte, stream.expected_after(stream.bytes().size()));

    std::vector<Chunking> chunkings = common_chunkings();
    if (!GetParam().chunks.empty()) {
        chunkings.insert(chunkings.begin(), GetParam().chunks);
    }
    for (const Chunking& sizes : chunkings) {
        SCOPED_TRACE(describe(sizes));
        EXPECT_EQ(feed_checked(stream, sizes), byte_by_byte);
        if (HasFailure()) {
            return;
        }
    }
}

// Frame sizes of upload frames without tail: 36, 70 and 100 bytes.
constexpr std::size_t kMonitorFrame = orvex_monitor_payload_size + orvex_frame_overhead;
constexpr std::size_t kSbusFrame = orvex_sbus_payload_size + orvex_frame_overhead;
constexpr std::size_t kBothFrame = orvex_monitor_sbus_payload_size + orvex_frame_overhead;
// The most bytes the parser can hold and still take a full chunk beside them: 245.
constexpr std::size_t kRoomForFullChunk = orvex_frame_buffer_size - orvex_max_chunk_size;

const Scenario kFraming[] = {
    {"WholeFramesOfEachType",
     [] {
         return Stream()
             .upload(orvex_type_monitor, 1)
             .upload(orvex_type_sbus, 2)
             .upload(orvex_type_monitor_sbus, 3);
     },
     {}},
    {"TwoFramesOfOneTypeLastWins",
     [] { return Stream().upload(orvex_type_monitor, 1).upload(orvex_type_monitor, 2); },
     {2 * kMonitorFrame}},
    {"StrayBytesAroundFramesAreDropped",
     [] {
         return Stream()
             .raw({0x00, 0x5F, 0xA5, 0xE4, 0x01})
             .upload(orvex_type_monitor, 1)
             .raw({0x5F, 0x5F, 0x00})
             .upload(orvex_type_sbus, 2)
             .raw({0xA5, 0x5F});
     },
     {7, orvex_max_chunk_size}},
    // FF A5 1F 00, then what would be a good upload frame: only 0xFA starts a frame.
    {"ByteFFIsNoStartByte",
     [] {
         Bytes not_a_frame = upload_frame(orvex_type_monitor, 1);
         not_a_frame[0] = 0xFF;
         return Stream().raw(not_a_frame).upload(orvex_type_sbus, 2);
     },
     {}},
    {"ChunksWithoutStartByteAreDropped",
     [] {
         return Stream()
             .raw(600, 0x5F)
             .upload(orvex_type_monitor_sbus, 1)
             .raw(300, 0xA5)
             .upload(orvex_type_sbus, 2);
     },
     {}},
    {"HeldFrameCompletedThenWholeFrameThenStartOfThird",
     [] {
         return Stream()
             .upload(orvex_type_monitor, 1)
             .upload(orvex_type_monitor, 2)
             .upload(orvex_type_sbus, 3);
     },
     {20, 16 + kMonitorFrame + 8, orvex_max_chunk_size}},
    {"EndByteAsLastFilledByteCompletesTheFrame",
     [] { return Stream().upload(orvex_type_monitor, 1).upload(orvex_type_sbus, 2); },
     {kMonitorFrame, kSbusFrame - 1, 1}},
    {"ChunkEndingRightAfterStartByte",
     [] {
         return Stream().raw({0x00, 0x01}).upload(orvex_type_monitor, 1);
     },
     {3, orvex_max_chunk_size}},
    {"WrongEndByteIsNotDecoded",
     [] {
         return Stream()
             .frame(orvex_command_upload, upload_payload(orvex_type_monitor, 1), 0x00)
             .frame(orvex_command_upload, upload_payload(orvex_type_sbus, 2), orvex_start_byte)
             .upload(orvex_type_monitor_sbus, 3);
     },
     {}},
    // A stray start byte with a small length and no end byte there: the scan goes on behind the
    // declared extent, so a frame starting inside it is lost and the one right behind is found.
    {"WrongEndByteSkipsDeclaredExtentHidingFrameInside",
     [] {
         Bytes inside = upload_frame(orvex_type_monitor, 1);
         inside.resize(inside.size() + 4, 0x00);
         return Stream().frame(orvex_command_upload, inside, 0x00).upload(orvex_type_sbus, 2);
     },
     {}},
    {"WrongEndByteOfOtherCommandSkipsDeclaredExtent",
     [] {
         Bytes inside = upload_frame(orvex_type_monitor_sbus, 1);
         inside.push_back(0x01);
         return Stream().frame(0x77, inside, 0xFA).upload(orvex_type_sbus, 2);
     },
     {}},
    // 00 | FA E4 28 00 | FA E4 28 00 | upload frame | 5F | 00 00 00 | 00: a stop-upload frame with
    // a good end byte, whose payload begins a second one of the same length whose end byte, at the
    // same distance, is bad. The scan goes on after the first start byte, finds the second, and
    // skips its declared extent with the upload frame in it. The frame behind shows where the scan
    // goes on. Both start bytes lie among the positions judged together, in one chunk and in a
    // first chunk that ends with the bad end byte.
    {"StopUploadFrameHoldingBadOneOfSameLength",
     [] {
         const Bytes hidden = upload_frame(orvex_type_monitor, 1);
         Bytes bad_frame_start{orvex_start_byte, orvex_command_stop_upload};
         append_le16(bad_frame_start,
                     static_cast<unsigned>(orvex_frame_header_size + hidden.size()));
         Bytes outer_payload = bad_frame_start;
         outer_payload.insert(outer_payload.end(), hidden.begin(), hidden.end());
         return Stream()
             .raw({0x00})
             .frame(orvex_command_stop_upload, outer_payload)
             .raw({0x00, 0x00, 0x00, 0x00})
             .upload(orvex_type_sbus, 2);
     },
     {50, orvex_max_chunk_size}},
    {"StartBytesInPayloadTails",
     [] {
         return Stream()
             .upload(orvex_type_monitor, 1, {orvex_start_byte})
             .upload(orvex_type_sbus, 2, {orvex_start_byte, orvex_start_byte, 0x00, orvex_end_byte})
             .upload(orvex_type_monitor_sbus, 3,
                     {orvex_start_byte, orvex_command_upload, 0x01, 0x00})
             .upload(orvex_type_monitor, 4);
     },
     {}},
    {"StartUploadFramesAreSkipped",
     [] {
         return Stream()
             .raw(start_upload(0x00, 0x00))
             .raw(start_upload(0xFF, 0xFF))
             .raw(start_upload(orvex_start_byte, orvex_end_byte))
             .upload(orvex_type_monitor, 1)
             .raw(start_upload(orvex_end_byte, orvex_start_byte))
             .raw(start_upload(orvex_start_byte, orvex_start_byte))
             .raw(start_upload(orvex_start_byte, orvex_command_upload))
             .upload(orvex_type_sbus, 2)
             .raw(start_upload(0x02, 0x0A));
     },
     {}},
    {"StartUploadFrameIsSkippedWholeHidingFrameInside",
     [] {
         return Stream()
             .frame(orvex_command_start_upload, upload_frame(orvex_type_monitor, 1))
             .upload(orvex_type_sbus, 2);
     },
     {}},
    {"UploadFrameIsSkippedWholeHidingFrameInside",
     [] {
         Bytes unknown_type{0x07};
         const Bytes inside = upload_frame(orvex_type_monitor, 1);
         unknown_type.insert(unknown_type.end(), inside.begin(), inside.end());
         return Stream().frame(orvex_command_upload, unknown_type).upload(orvex_type_sbus, 2);
     },
     {}},
    {"StopUploadFramesAreNotActedOn",
     [] {
         return Stream()
             .raw(stop_upload())
             .upload(orvex_type_monitor, 1)
             .raw(stop_upload())
             .raw(stop_upload())
             .upload(orvex_type_sbus, 2)
             .raw(stop_upload());
     },
     {}},
    // Commands other than upload and start upload: the scan resumes after their start byte, so
    // an upload frame in their payload is found.
    {"OtherCommandsAreScannedFromTheByteAfterTheStartByte",
     [] {
         return Stream()
             .upload_inside(orvex_command_stop_upload, orvex_type_monitor, 1)
             .upload_inside(0x00, orvex_type_sbus, 2)
             .upload_inside(0x77, orvex_type_monitor, 3)
             .upload_inside(0xA4, orvex_type_sbus, 4)
             .upload_inside(0xE6, orvex_type_monitor_sbus, 5)
             .upload_inside(orvex_end_byte, orvex_type_monitor, 6)
             .upload_inside(0xFF, orvex_type_sbus, 7);
     },
     {}},
    // A stop-upload frame at offset 64 of a 131-byte chunk, its end byte the chunk's last byte:
    // the upload frame in it is decoded with that chunk, nothing is held, and the frame in the
    // next chunk is decoded on its own.
    {"OtherCommandWhoseEndByteEndsTheChunk",
     [] {
         Stream stream;
         stream.raw(64, 0x00).frame(orvex_command_stop_upload,
                                    upload_frame(orvex_type_monitor, 1, Bytes(26, 0x00)));
         return stream.decoded_at_end(orvex_type_monitor, 1).upload(orvex_type_sbus, 2);
     },
     {131, orvex_max_chunk_size}},
    // An upload frame that starts inside a frame of another command and runs past its end: the
    // outer end byte is one of the inner frame's bytes, and the inner frame is held from its own
    // start byte once the outer frame is complete.
    {"FrameInsideOtherCommandRunningPastItsEnd",
     [] {
         const Bytes inner = upload_frame(orvex_type_monitor, 1, Bytes(10, orvex_end_byte));
         const std::size_t covered = inner.size() - 7;  // the outer end byte is inner[covered]
         Stream stream;
         stream.raw({orvex_start_byte, 0x77, static_cast<unsigned char>(covered), 0x00});
         stream.raw(inner).decoded_at_end(orvex_type_monitor, 1);
         return stream.upload(orvex_type_sbus, 2);
     },
     {}},
    // A frame of command 0xFA: its command byte is the start byte of the next frame, an upload
    // frame of length 256 (FA A5 00 01) whose payload holds the outer frame's end byte. The scan
    // goes on right after the outer start byte, also when the outer frame was held and is
    // completed by a later chunk, so the upload frame is found.
    {"CommandByteStartsUploadFrame",
     [] {
         Bytes tail(256 - orvex_monitor_payload_size, 0x00);
         tail[164 - orvex_monitor_payload_size] = orvex_end_byte;  // the outer frame's, 165 on
         Stream stream;
         return stream.raw({orvex_start_byte}).upload(orvex_type_monitor, 1, tail);
     },
     {}},
    // While incomplete, a frame is held whatever its command; its wrong end byte then hides the
    // upload frame inside, even in chunkings where that inner frame arrives whole first.
    {"IncompleteFramesAreHeldWhateverTheCommand",
     [] {
         Stream stream;
         unsigned seed = 1;
         for (const unsigned char command :
              {orvex_command_upload, orvex_command_start_upload, orvex_command_stop_upload,
               static_cast<unsigned char>(0x77)}) {
             Bytes inside = upload_frame(orvex_type_monitor, seed++);
             inside.resize(inside.size() + 3, 0x00);
             stream.frame(command, inside, 0x00).upload(orvex_type_sbus, seed++);
         }
         return stream;
     },
     {10, 20, orvex_max_chunk_size}},
};

INSTANTIATE_TEST_SUITE_P(Framing, ParserScenario, ::testing::ValuesIn(kFraming), NameOfCase());

// Tails that bring upload frames to a given total size.
Bytes tail_to(unsigned char type, std::size_t frame_size) {
    return Bytes(frame_size - orvex_frame_overhead - needed_length(type), 0x5F);
}

const Scenario kLimits[] = {
    // 245 bytes held and a 255-byte chunk fill all 500 bytes; the frame in the last of them is
    // decoded.
    {"HeldBytesAndChunkFillTheWholeBuffer",
     [] {
         return Stream()
             .upload(orvex_type_monitor, 1, tail_to(orvex_type_monitor, 300))
             .upload(orvex_type_sbus, 2, tail_to(orvex_type_sbus, orvex_frame_buffer_size - 300));
     },
     {kRoomForFullChunk, orvex_max_chunk_size}},
    {"LargestFrameAcrossTwoCalls",
     [] {
         return Stream().upload(orvex_type_monitor_sbus, 1,
                                tail_to(orvex_type_monitor_sbus, orvex_frame_buffer_size));
     },
     {orvex_max_chunk_size, kRoomForFullChunk}},
    // Behind a stray byte, the 500-byte frame is found by the search among the chunk's bytes, not
    // as the frame right behind another: a length of 495 can be held.
    {"LargestFrameOneByteIntoChunk",
     [] {
         return Stream().raw({0x00}).upload(
             orvex_type_monitor_sbus, 1, tail_to(orvex_type_monitor_sbus, orvex_frame_buffer_size));
     },
     {}},
    {"UploadFrameOfLengthZeroChangesNothing",
     [] {
         return Stream()
             .frame(orvex_command_upload, {})
             .upload(orvex_type_monitor, 1)
             .frame(orvex_command_upload, {});
     },
     {}},
    {"UnknownPayloadTypesChangeNothing",
     [] {
         return Stream()
             .frame(orvex_command_upload, {0x03})
             .frame(orvex_command_upload,
                    upload_payload(0xFF, 1, Bytes(orvex_monitor_sbus_payload_size - 1, 0x11)))
             .upload(orvex_type_sbus, 1)
             .frame(orvex_command_upload,
                    upload_payload(0x5F, 1, Bytes(orvex_monitor_payload_size - 1, 0x22)));
     },
     {}},
};

INSTANTIATE_TEST_SUITE_P(Limits, ParserScenario, ::testing::ValuesIn(kLimits), NameOfCase());

// An upload frame shorter than its type needs is consumed and decodes nothing. The next frame
// follows right behind it, so a decoder reading past the short payload would take the end byte
// and the next frame's bytes as values.
const Scenario kShortUploads[] = {
    {"Monitor30ThenSbus",
     [] {
         return Stream()
             .short_upload(orvex_type_monitor, 1, orvex_monitor_payload_size - 1)
             .upload(orvex_type_sbus, 2);
     },
     {}},
    {"Monitor1ThenSbus",
     [] { return Stream().short_upload(orvex_type_monitor, 1, 1).upload(orvex_type_sbus, 2); },
     {}},
    {"Sbus64ThenMonitor",
     [] {
         return Stream()
             .short_upload(orvex_type_sbus, 1, orvex_sbus_payload_size - 1)
             .upload(orvex_type_monitor, 2);
     },
     {}},
    {"Sbus1ThenMonitor",
     [] { return Stream().short_upload(orvex_type_sbus, 1, 1).upload(orvex_type_monitor, 2); },
     {}},
    {"Both94ThenMonitor",
     [] {
         return Stream()
             .short_upload(orvex_type_monitor_sbus, 1, orvex_monitor_sbus_payload_size - 1)
             .upload(orvex_type_monitor, 2);
     },
     {}},
    {"Both94ThenSbus",
     [] {
         return Stream()
             .short_upload(orvex_type_monitor_sbus, 1, orvex_monitor_sbus_payload_size - 1)
             .upload(orvex_type_sbus, 2);
     },
     {}},
    // Enough for the monitor values but not for the channels: still nothing is decoded.
    {"Both31ThenSbus",
     [] {
         return Stream()
             .short_upload(orvex_type_monitor_sbus, 1, orvex_monitor_payload_size)
             .upload(orvex_type_sbus, 2);
     },
     {}},
    {"Both1ThenMonitor",
     [] {
         return Stream().short_upload(orvex_type_monitor_sbus, 1, 1).upload(orvex_type_monitor, 2);
     },
     {}},
    {"Length0ThenMonitor",
     [] { return Stream().short_upload(orvex_type_monitor, 1, 0).upload(orvex_type_monitor, 2); },
     {}},
    // A short frame ending a chunk: the bytes behind it in the buffer are stale.
    {"ShortFrameAtChunkEnd",
     [] {
         return Stream()
             .upload(orvex_type_monitor_sbus, 1)
             .short_upload(orvex_type_monitor_sbus, 2, orvex_monitor_sbus_payload_size - 1)
             .upload(orvex_type_monitor, 3)
             .short_upload(orvex_type_monitor, 4, orvex_monitor_payload_size - 1);
     },
     {kBothFrame, kBothFrame - 1, kMonitorFrame, kMonitorFrame - 1}},
};

INSTANTIATE_TEST_SUITE_P(ShortUploadFrames, ParserScenario, ::testing::ValuesIn(kShortUploads),
                         NameOfCase());

// A start byte whose length field states more than 495 bytes can never be held: the scan goes
// on at the next byte, and good frames in the same and in later chunks are decoded.
Bytes oversized_header(unsigned length) {
    Bytes header{orvex_start_byte, orvex_command_upload};
    append_le16(header, length);
    return header;
}

const Scenario kOversized[] = {
    {"Length496ThenFrameInsideItsExtent",
     [] {
         return Stream()
             .raw(oversized_header(orvex_max_payload_size + 1))
             .upload(orvex_type_monitor, 1);
     },
     {}},
    {"Length500ThenFrame",
     [] {
         return Stream().raw(oversized_header(orvex_frame_buffer_size)).upload(orvex_type_sbus, 1);
     },
     {}},
    {"Length4096ThenFrame",
     [] { return Stream().raw(oversized_header(0x1000)).upload(orvex_type_monitor_sbus, 1); },
     {}},
    {"Length65535ThenFrame",
     [] { return Stream().raw(oversized_header(0xFFFF)).upload(orvex_type_monitor, 1); },
     {}},
    {"HeaderEndingAChunkThenFrameInNextChunk",
     [] { return Stream().raw(oversized_header(0xFFFF)).upload(orvex_type_monitor, 1); },
     {4, orvex_max_chunk_size}},
    {"HeaderThenLongStreamThenFrame",
     [] {
         return Stream()
             .raw(oversized_header(0x5FFA))
             .raw(1200, 0x00)
             .upload(orvex_type_sbus, 1)
             .raw(oversized_header(0xFAFA))
             .raw(800, 0xA5)
             .upload(orvex_type_monitor, 2);
     },
     {}},
    // FA FA A5 1F 00 ...: the stray start byte reads a length of 0x1FA5 from A5 1F.
    {"StrayStartByteRightBeforeFrame",
     [] { return Stream().raw({orvex_start_byte}).upload(orvex_type_monitor, 1); },
     {}},
    {"SeveralOversizedHeaders",
     [] {
         return Stream()
             .raw(oversized_header(orvex_max_payload_size + 1))
             .raw({orvex_start_byte, 0x00, 0xFF, 0xFF, orvex_start_byte, 0x77, 0xF0, 0x01})
             .upload(orvex_type_sbus, 1)
             .raw(oversized_header(0x8000))
             .upload(orvex_type_monitor, 2);
     },
     {}},
    // 00 | FA 00 F0 01 | FA A5 F0 00 ...: a length of 0x01F0 beside an upload frame of 0x00F0. Only
    // the first is too long; the second, a start byte later, is decoded.
    {"Length496BesideUploadFrameOfSameLowLengthByte",
     [] {
         return Stream()
             .raw({0x00, orvex_start_byte, 0x00, 0xF0, 0x01})
             .upload(orvex_type_monitor, 1,
                     tail_to(orvex_type_monitor, 0xF0 + orvex_frame_overhead));
     },
     {250}},
};

INSTANTIATE_TEST_SUITE_P(OversizedLength, ParserScenario, ::testing::ValuesIn(kOversized),
                         NameOfCase());

// Held bytes and a chunk that exceed 500 bytes together: the chunk is taken whole, nothing dropped.
const Scenario kOverflow[] = {
    // 246 held + 255 = 501: the held frame completes, the frames behind it follow in order, and
    // the last is held for the next call.
    {"Held246ThenFullChunk",
     [] {
         return Stream()
             .upload(orvex_type_monitor, 1, tail_to(orvex_type_monitor, 300))
             .upload(orvex_type_sbus, 2)
             .upload(orvex_type_sbus, 3, tail_to(orvex_type_sbus, 100))
             .upload(orvex_type_monitor, 4, tail_to(orvex_type_monitor, 60));
     },
     {kRoomForFullChunk + 1, orvex_max_chunk_size, orvex_max_chunk_size}},
    // 499 held: one byte of room. The chunk's first byte completes the frame.
    {"Held499ThenFullChunk",
     [] {
         return Stream()
             .upload(orvex_type_monitor_sbus, 1,
                     tail_to(orvex_type_monitor_sbus, orvex_frame_buffer_size))
             .upload(orvex_type_monitor, 2)
             .upload(orvex_type_sbus, 3)
             .upload(orvex_type_monitor_sbus, 4)
             .upload(orvex_type_monitor, 5);
     },
     {orvex_max_chunk_size, kRoomForFullChunk - 1, orvex_max_chunk_size, orvex_max_chunk_size}},
    // 500-byte frames: most chunkings bring a chunk that does not fit beside the held bytes.
    {"LargestFramesBackToBack",
     [] {
         return Stream()
             .upload(orvex_type_monitor_sbus, 1,
                     tail_to(orvex_type_monitor_sbus, orvex_frame_buffer_size))
             .upload(orvex_type_monitor, 2, tail_to(orvex_type_monitor, orvex_frame_buffer_size))
             .upload(orvex_type_sbus, 3, tail_to(orvex_type_sbus, orvex_frame_buffer_size));
     },
     {kRoomForFullChunk, orvex_max_chunk_size}},
    {"LongFramesInFullChunks",
     [] {
         return Stream()
             .upload(orvex_type_monitor, 1, tail_to(orvex_type_monitor, 400))
             .upload(orvex_type_sbus, 2, tail_to(orvex_type_sbus, 370))
             .upload(orvex_type_monitor_sbus, 3, tail_to(orvex_type_monitor_sbus, 480))
             .upload(orvex_type_monitor, 4, tail_to(orvex_type_monitor, 450));
     },
     {orvex_max_chunk_size}},
};

INSTANTIATE_TEST_SUITE_P(ChunkOverflow, ParserScenario, ::testing::ValuesIn(kOverflow),
                         NameOfCase());

class UploadFrameSplit : public ::testing::TestWithParam<unsigned char> {};

// Split between any two bytes, also right after the start byte, after the command byte and
// between the length bytes: the first call decodes nothing, the second decodes the frame.
TEST_P(UploadFrameSplit, IsDecodedByTheCallThatCompletesItAtEverySplit) {
    const unsigned char type = GetParam();
    const Bytes frame = upload_frame(type, 9);
    Records decoded;
    decoded.apply_upload(type, 9);
    for (std::size_t split = 0; split <= frame.size(); ++split) {
        SCOPED_TRACE("split after " + std::to_string(split) + " bytes");
        drain_parser();
        Records records;
        Bytes first(frame.begin(), frame.begin() + static_cast<std::ptrdiff_t>(split));
        Bytes second(frame.begin() + static_cast<std::ptrdiff_t>(split), frame.end());
        parse_port_data(first.data(), static_cast<unsigned char>(first.size()), &records.monitor,
                        &records.sbus);
        EXPECT_EQ(records, split == frame.size() ? decoded : Records{});
        parse_port_data(second.data(), static_cast<unsigned char>(second.size()), &records.monitor,
                        &records.sbus);
        EXPECT_EQ(records, decoded);
        // Nothing is held afterwards: a frame of another type right behind decodes on its own.
        Records next = records;
        const unsigned char other = type == orvex_type_sbus ? orvex_type_monitor : orvex_type_sbus;
        feed(upload_frame(other, 10), next);
        Records expected = decoded;
        expected.apply_upload(other, 10);
        EXPECT_EQ(next, expected);
    }
}

INSTANTIATE_TEST_SUITE_P(PortParser, UploadFrameSplit,
                         ::testing::Values(orvex_type_monitor, orvex_type_sbus,
                                           orvex_type_monitor_sbus));

TEST(PortParser, EmptyChunkKeepsHeldBytes) {
    drain_parser();
    const Bytes frame = upload_frame(orvex_type_monitor, 1);
    Records records;
    feed(Bytes(frame.begin(), frame.begin() + 10), records);
    parse_port_data(nullptr, 0, &records.monitor, &records.sbus);
    EXPECT_EQ(records, Records{});
    feed(Bytes(frame.begin() + 10, frame.end()), records);
    Records expected;
    expected.apply_upload(orvex_type_monitor, 1);
    EXPECT_EQ(records, expected);
}

// Exact byte sequences where a scan that resumes at the wrong byte decodes something else.
struct ExactStreamCase {
    const char* name;
    Bytes first_chunk;
    std::size_t filler;  // payload bytes of 0x11 after the first chunk, then the end byte
    bool decodes;        // whether the stream decodes a type 0 payload with t1 0x00FA
    unsigned char end = orvex_end_byte;  // the stream's last byte
};

void PrintTo(const ExactStreamCase& c, std::ostream* os) { *os << c.name; }

class ExactStream : public ::testing::TestWithParam<ExactStreamCase> {};

// `head`, then the upload frame that the stream decodes if it decodes anything.
Bytes upload_after(Bytes head) {
    const Bytes frame = link_frame(orvex_command_upload, [] {
        Bytes payload(orvex_monitor_payload_size, 0x11);
        payload[0] = orvex_type_monitor;
        payload[1] = 0xFA;
        payload[2] = 0x00;
        return payload;
    }());
    head.insert(head.end(), frame.begin(), frame.end());
    return head;
}

TEST_P(ExactStream, DecodesOnlyTheFrameTheScanRulesFind) {
    const auto& param = GetParam();
    Bytes stream = param.first_chunk;
    stream.resize(stream.size() + param.filler, 0x11);
    stream.push_back(param.end);
    Records expected;
    if (param.decodes) {
        MonitorValues values{};
        values.fill(0x1111);
        values[0] = 0x00FA;
        set_monitor_values(expected.monitor, values);
    }
    // As three calls (first chunk, filler, end byte), byte by byte, and in one call (in calls of
    // 255 bytes, for a longer stream).
    const std::vector<std::vector<std::size_t>> chunkings{
        {param.first_chunk.size(), param.filler, 1},
        {1},
        {std::min(stream.size(), std::size_t{orvex_max_chunk_size})}};
    for (const auto& sizes : chunkings) {
        SCOPED_TRACE(describe(sizes));
        const auto go_on = [](const Records& /*records*/, std::size_t /*call*/,
                              std::size_t /*fed*/) { return true; };
        EXPECT_EQ(feed_chunked(stream, sizes, go_on), expected);
    }
}

INSTANTIATE_TEST_SUITE_P(
    PortParser, ExactStream,
    ::testing::Values(
        // FA A5 01 00 | 00 | FA: a bad end byte, so the scan goes on behind the declared extent,
        // at A5. Resuming one byte early would take FA A5 1F 00 for a frame and decode t1 0x0201.
        ExactStreamCase{"BadEndByteSkipsTheWholeDeclaredExtent",
                        {0xFA, 0xA5, 0x01, 0x00, 0x00, 0xFA, 0xA5, 0x1F, 0x00, 0x00, 0x01, 0x02},
                        28,
                        false},
        // Two start bytes in the first eight: the frame begins at the first, and its payload
        // holds the second as the low byte of t1. Taking the later one decodes nothing.
        ExactStreamCase{"FirstOfTwoNearStartBytesBeginsTheFrame",
                        {0x00, 0xFA, 0xA5, 0x1F, 0x00, 0x00, 0xFA, 0x00},
                        28,
                        true},
        // FA FA F0 01 01: the first start byte states 0x01F0 bytes, too many, so the frame begins
        // at the second, with command F0 and 0x0101 bytes. Its end byte, 00, is bad: the upload
        // frame that opens its payload is skipped with it. In calls of 255 bytes the frame is
        // held to 254 bytes and the last 8 complete it.
        ExactStreamCase{"StartByteInTooLongHeaderBeginsFrameHidingUploadFrame",
                        upload_after({0xFA, 0xFA, 0xF0, 0x01, 0x01}), 0x0101 - kMonitorFrame, false,
                        0x00}),
    NameOfCase());

struct NullRecordCase {
    const char* name;
    bool monitor_given;
    bool sbus_given;
};

void PrintTo(const NullRecordCase& c, std::ostream* os) { *os << c.name; }

class NullRecordThroughParser : public ::testing::TestWithParam<NullRecordCase> {};

TEST_P(NullRecordThroughParser, SkipsOnlyThatRecord) {
    const auto& param = GetParam();
    drain_parser();
    Records records;
    Stream stream;
    stream.upload(orvex_type_monitor_sbus, 1)
        .upload(orvex_type_monitor, 2)
        .upload(orvex_type_sbus, 3);
    feed(stream.bytes(), param.monitor_given ? &records.monitor : nullptr,
         param.sbus_given ? &records.sbus : nullptr);

    const Records all = stream.expected_after(stream.bytes().size());
    Records expected;
    if (param.monitor_given) {
        expected.monitor = all.monitor;
    }
    if (param.sbus_given) {
        expected.sbus = all.sbus;
    }
    EXPECT_EQ(records, expected);
}

INSTANTIATE_TEST_SUITE_P(PortParser, NullRecordThroughParser,
                         ::testing::Values(NullRecordCase{"NullMonitor", false, true},
                                           NullRecordCase{"NullSbus", true, false},
                                           NullRecordCase{"BothNull", false, false}),
                         NameOfCase());

// With both records null the stream is framed exactly as with records: a frame completed by a
// call that passes records is decoded into them, whoever passed its first bytes.
TEST(PortParser, BothRecordsNullStillFindSkipAndHoldFrames) {
    drain_parser();
    const Bytes first = upload_frame(orvex_type_monitor, 1);
    const Bytes held = upload_frame(orvex_type_sbus, 2);
    const Bytes last = upload_frame(orvex_type_monitor_sbus, 3);
    Bytes chunk = first;
    chunk.insert(chunk.end(), held.begin(), held.begin() + 40);
    Records records;
    feed(chunk, nullptr, nullptr);
    EXPECT_EQ(records, Records{});

    feed(Bytes(held.begin() + 40, held.end()), records);
    Records expected;
    expected.apply_upload(orvex_type_sbus, 2);
    EXPECT_EQ(records, expected);

    feed(last, nullptr, nullptr);
    Bytes next = upload_frame(orvex_type_monitor, 4);
    feed(next, records);
    expected.apply_upload(orvex_type_monitor, 4);
    EXPECT_EQ(records, expected);
}

}  // namespace
}  // namespace orvex_test
