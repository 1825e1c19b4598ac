// The stream parser against the one it replaced (previous_parser.cpp): fed the same chunks side
// by side, both must leave the same records after every call, on every kind of stream that makes
// a parser work hard, in every chunk size from 1 to 255 bytes and in random chunks, with both
// records, with one, and with none.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "orvexinterface.h"
#include "previous_parser.h"

namespace {

using Bytes = std::vector<unsigned char>;

constexpr std::size_t kStreamBytes = 3000;

enum class Kind {
    realistic,      // type-2 upload frames back to back
    mixed_types,    // upload frames of types 0-3, some shorter than their type needs
    noise,          // random bytes, one in eight a start byte
    all_start,      // nothing but start bytes
    long_unknown,   // FA 5F ED 01 repeated: every fourth byte starts a frame of another command
    bad_end,        // upload frames of random length whose end byte is wrong
    stop_storm,     // stop-upload frames back to back
    random_length,  // frames of random commands and lengths up to 1023, good end bytes
    nested,         // frames of another command whose payload holds whole upload frames
    same_length,    // frames of one of few lengths, any command, good or bad end, overlapping
    stride8,        // a start byte every 8 bytes, most stating a length whose end byte is good
    stride8_short,  // the same with lengths that end within a chunk
    eight_length,   // FA 5F lo hi with the lengths 489 - 4i in turn, each ending on a later 0x5F
    start_pairs,    // FA FA x 00 00 5F, x 1, 7 or 13: two start bytes in a row, both judged alone
    start_triples,  // FA FA FA 01 00 00 5F: lengths 506 (too long, high byte 1), 1 and 0
};

const char* name_of(Kind kind) {
    switch (kind) {
        case Kind::realistic: return "realistic";
        case Kind::mixed_types: return "mixed_types";
        case Kind::noise: return "noise";
        case Kind::all_start: return "all_start";
        case Kind::long_unknown: return "long_unknown";
        case Kind::bad_end: return "bad_end";
        case Kind::stop_storm: return "stop_storm";
        case Kind::random_length: return "random_length";
        case Kind::nested: return "nested";
        case Kind::same_length: return "same_length";
        case Kind::stride8: return "stride8";
        case Kind::stride8_short: return "stride8_short";
        case Kind::eight_length: return "eight_length";
        case Kind::start_pairs: return "start_pairs";
        case Kind::start_triples: return "start_triples";
    }
    return "?";
}

unsigned char random_byte(std::mt19937& rng) { return static_cast<unsigned char>(rng() & 0xFF); }
unsigned char noisy_byte(std::mt19937& rng) {
    return rng() % 8 == 0 ? orvex_start_byte : random_byte(rng);
}

void frame(Bytes& out, unsigned char command, const Bytes& payload,
           unsigned char end = orvex_end_byte) {
    out.push_back(orvex_start_byte);
    out.push_back(command);
    out.push_back(static_cast<unsigned char>(payload.size() & 0xFF));
    out.push_back(static_cast<unsigned char>(payload.size() >> 8));
    out.insert(out.end(), payload.begin(), payload.end());
    out.push_back(end);
}

Bytes upload_payload(unsigned char type, std::size_t length, std::mt19937& rng) {
    Bytes payload(length);
    for (auto& b : payload) {
        b = noisy_byte(rng);
    }
    if (length != 0) {
        payload[0] = type;
    }
    return payload;
}

void piece(Kind kind, Bytes& out, std::mt19937& rng) {
    switch (kind) {
        case Kind::realistic:
            frame(out, orvex_command_upload,
                  upload_payload(2, orvex_monitor_sbus_payload_size, rng));
            break;
        case Kind::mixed_types: {
            const auto type = static_cast<unsigned char>(rng() % 4);
            const std::size_t needed[] = {31, 65, 95, 1};
            const std::size_t length = needed[type] - (rng() % 4 == 0 ? 1 : 0) + rng() % 3;
            frame(out, orvex_command_upload, upload_payload(type, length, rng));
            break;
        }
        case Kind::noise: out.push_back(noisy_byte(rng)); break;
        case Kind::all_start: out.push_back(orvex_start_byte); break;
        case Kind::long_unknown: out.insert(out.end(), {orvex_start_byte, 0x5F, 0xED, 0x01}); break;
        case Kind::bad_end: {
            const std::size_t length = rng() % (orvex_max_payload_size + 1);
            frame(out, orvex_command_upload, upload_payload(2, length, rng),
                  static_cast<unsigned char>(orvex_end_byte + 1 + rng() % 200));
            break;
        }
        case Kind::stop_storm: frame(out, orvex_command_stop_upload, {}); break;
        case Kind::random_length: {
            const std::uint32_t pick = rng() % 4;
            const unsigned char command = pick == 0   ? orvex_command_upload
                                          : pick == 1 ? orvex_command_start_upload
                                                      : random_byte(rng);
            frame(out, command,
                  upload_payload(static_cast<unsigned char>(rng() % 4), rng() % 1024, rng));
            break;
        }
        case Kind::nested: {
            Bytes inner;
            while (inner.size() < rng() % 400) {
                frame(inner, orvex_command_upload,
                      upload_payload(static_cast<unsigned char>(rng() % 3), 95, rng));
            }
            frame(out, static_cast<unsigned char>(0x10 + rng() % 0x80), inner);
            break;
        }
        case Kind::same_length: {
            // Runs of frames whose length fields agree, so that many start bytes in a row state
            // the same length, with the command and the end byte varied among them; some frames
            // are cut short so that the next one begins inside them.
            const std::size_t lengths[] = {0, 1, 3, 31, 95, 493, 496};
            const std::size_t length = lengths[rng() % 7];
            const unsigned char commands[] = {orvex_command_upload, orvex_command_start_upload,
                                              orvex_command_stop_upload, 0x5F, orvex_start_byte};
            for (std::uint32_t run = 1 + rng() % 8; run > 0; --run) {
                // A payload that holds a whole upload frame, found only by a scan that goes on
                // inside the frame around it.
                Bytes payload = upload_payload(0, length, rng);
                Bytes inner;
                frame(inner, orvex_command_upload,
                      upload_payload(0, orvex_monitor_payload_size, rng));
                if (length >= inner.size() && rng() % 2 == 0) {
                    const std::size_t at = rng() % (length - inner.size() + 1);
                    std::copy(inner.begin(), inner.end(), &payload[at]);
                }
                Bytes one;
                frame(one, commands[rng() % 5], payload,
                      rng() % 4 == 0 ? random_byte(rng) : orvex_end_byte);
                if (rng() % 3 == 0) {
                    one.resize(1 + rng() % one.size());
                }
                out.insert(out.end(), one.begin(), one.end());
            }
            break;
        }
        case Kind::stride8:
        case Kind::stride8_short: {
            // FA, command, length 8k + 3 or 8k + 1, then payload type 0 and an 0x5F at offset
            // 7: a start byte 8 bytes before the next, whose frame ends on a later 0x5F (8k + 3)
            // or on a random byte (8k + 1). Most frames are of another command, so the scan goes
            // on at the next byte; start-upload and upload frames skip their extent, uploads
            // decoded.
            const unsigned char commands[] = {
                0x5F, 0x5F, 0x5F, 0x5F, 0x5F, orvex_command_start_upload, orvex_command_upload};
            const bool good = rng() % 5 != 0;
            const unsigned length = (kind == Kind::stride8 ? 488U : 32U) + (good ? 3U : 1U);
            out.insert(out.end(), {orvex_start_byte, commands[rng() % 7],
                                   static_cast<unsigned char>(length & 0xFF),
                                   static_cast<unsigned char>(length >> 8), 0x00, random_byte(rng),
                                   random_byte(rng), orvex_end_byte});
            break;
        }
        case Kind::eight_length:
        case Kind::start_pairs:
        case Kind::start_triples: {
            // Start bytes crowded so that each is judged alone, now and then an upload frame
            // between them, which changes the records.
            if (rng() % 16 == 0) {
                frame(out, orvex_command_upload,
                      upload_payload(static_cast<unsigned char>(rng() % 3), 95, rng));
            } else if (kind == Kind::eight_length) {
                const unsigned length = 489 - 4 * (out.size() / 4 % 8);
                out.insert(out.end(), {orvex_start_byte, 0x5F, static_cast<unsigned char>(length),
                                       static_cast<unsigned char>(length >> 8)});
            } else if (kind == Kind::start_pairs) {
                const unsigned char lengths[] = {1, 7, 13};
                out.insert(out.end(), {orvex_start_byte, orvex_start_byte, lengths[rng() % 3], 0x00,
                                       0x00, orvex_end_byte});
            } else {
                out.insert(out.end(), {orvex_start_byte, orvex_start_byte, orvex_start_byte, 0x01,
                                       0x00, 0x00, orvex_end_byte});
            }
            break;
        }
    }
}

// A stream of the kind, ending with a run free of start bytes that leaves both parsers empty.
Bytes make_stream(Kind kind, unsigned seed) {
    std::mt19937 rng(seed);
    Bytes out;
    while (out.size() < kStreamBytes) {
        piece(kind, out, rng);
    }
    out.insert(out.end(), orvex_frame_buffer_size + 12, 0x00);
    return out;
}

// Chunk sizes that cover the stream: all of one size, or random sizes 1-255.
std::vector<unsigned char> cut(std::size_t total, unsigned size, std::mt19937& rng) {
    std::vector<unsigned char> chunks;
    for (std::size_t left = total; left > 0;) {
        std::size_t n = size != 0 ? size : 1 + rng() % orvex_max_chunk_size;
        n = n < left ? n : left;
        chunks.push_back(static_cast<unsigned char>(n));
        left -= n;
    }
    return chunks;
}

struct Records {
    OrvexMonitorData monitor;
    DoubleSBUSData dsbus;
};

Records unwritten() {
    Records r{};
    std::memset(&r, 0xC3, sizeof r);
    return r;
}

enum class Given { both, monitor, dsbus, none };

// Feeds the stream to both parsers in the given chunks. With no records given, the first half
// is fed without them and the second half with both, so that what the first half left held
// shows in the records of the second. `decodes`: the stream holds upload frames that decode.
void expect_same(Bytes stream, const std::vector<unsigned char>& chunks, Given given, bool decodes,
                 const std::string& what) {
    Records now = unwritten();
    Records before = unwritten();
    unsigned char* bytes = stream.data();
    std::size_t offset = 0;
    for (std::size_t k = 0; k < chunks.size(); ++k) {
        const bool half = given == Given::none && k < chunks.size() / 2;
        OrvexMonitorData* m = (given == Given::dsbus || half) ? nullptr : &now.monitor;
        DoubleSBUSData* d = (given == Given::monitor || half) ? nullptr : &now.dsbus;
        OrvexMonitorData* pm = m == nullptr ? nullptr : &before.monitor;
        DoubleSBUSData* pd = d == nullptr ? nullptr : &before.dsbus;
        parse_port_data(bytes + offset, chunks[k], m, d);
        previous_parser::parse(bytes + offset, chunks[k], pm, pd);
        offset += chunks[k];
        if (std::memcmp(&now, &before, sizeof now) != 0) {
            FAIL() << what << ": records differ after chunk " << k << " (stream bytes up to "
                   << offset << ")";
        }
    }
    if (given == Given::both && decodes) {
        const Records untouched = unwritten();
        EXPECT_NE(std::memcmp(&now, &untouched, sizeof now), 0) << what << ": nothing decoded";
    }
}

class ParserDifferential : public testing::TestWithParam<Kind> {};

TEST_P(ParserDifferential, SameRecordsAfterEveryCallInEveryChunking) {
    const Kind kind = GetParam();
    const bool decodes =
        kind == Kind::realistic || kind == Kind::mixed_types || kind == Kind::nested;
    std::mt19937 rng(20261224);
    for (unsigned seed = 1; seed <= 2; ++seed) {
        const Bytes stream = make_stream(kind, seed * 7919 + static_cast<unsigned>(kind));
        for (unsigned size = 0; size <= orvex_max_chunk_size; ++size) {
            expect_same(stream, cut(stream.size(), size, rng), Given::both, decodes,
                        std::string(name_of(kind)) + " stream " + std::to_string(seed) +
                            ", chunks of " + (size == 0 ? "1-255" : std::to_string(size)));
        }
    }
}

TEST_P(ParserDifferential, SameRecordsWithOneOrNoRecordGiven) {
    const Kind kind = GetParam();
    std::mt19937 rng(20261225);
    const Bytes stream = make_stream(kind, 104729 + static_cast<unsigned>(kind));
    for (const Given given : {Given::monitor, Given::dsbus, Given::none}) {
        for (const unsigned size : {0U, 0U, 1U, 2U, 3U, 4U, 5U, 7U, 64U, 99U, 100U, 101U, 255U}) {
            expect_same(stream, cut(stream.size(), size, rng), given, false,
                        std::string(name_of(kind)) + ", records given " +
                            std::to_string(static_cast<int>(given)) + ", chunks of " +
                            std::to_string(size));
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    AllKinds, ParserDifferential,
    testing::Values(Kind::realistic, Kind::mixed_types, Kind::noise, Kind::all_start,
                    Kind::long_unknown, Kind::bad_end, Kind::stop_storm, Kind::random_length,
                    Kind::nested, Kind::same_length, Kind::stride8, Kind::stride8_short,
                    Kind::eight_length, Kind::start_pairs, Kind::start_triples),
    [](const testing::TestParamInfo<Kind>& param) { return std::string(name_of(param.param)); });

}  // namespace
