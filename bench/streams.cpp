// Stream generators and the start-up checks of the parser benchmarks (see streams.h).
#include "streams.h"

#include <cstring>
#include <random>

#include "baselines.h"

namespace orvex_bench {
namespace {

// Longer than the largest frame (500 bytes), so a candidate still open at the last piece is
// completed and judged before the stream ends. ends_empty relies on this after a stream.
constexpr std::size_t kClosingRun = 512;
constexpr std::uint32_t kSeed = 20261222;

struct KindName {
    Kind kind;
    const char* name;
};
// The order here is that of all_kinds(), and so of default_streams(). A kind missing from the
// table is never generated there, and name_of gives "?" for it.
const KindName kKindNames[] = {
    {Kind::realistic, "realistic"},
    {Kind::noise, "noise"},
    {Kind::all_start, "all_start"},
    {Kind::long_unknown, "long_unknown"},
    {Kind::bad_end, "bad_end"},
    {Kind::stop_storm, "stop_storm"},
    {Kind::random_length, "random_length"},
    {Kind::eight_length, "eight_length"},
    {Kind::start_pairs, "start_pairs"},
    {Kind::start_triples, "start_triples"},
};
struct ChunkingName {
    Chunking chunking;
    const char* name;
};
const ChunkingName kChunkingNames[] = {
    {Chunking::random, "chunks1-255"},
    {Chunking::c64, "chunks64"},
    {Chunking::c255, "chunks255"},
    {Chunking::c1, "chunks1"},
};

// Takes the low 8 bits of the raw engine output. The standard fixes mt19937's sequence but not
// that of its distributions, so a seed gives the same bytes with every standard library.
std::uint8_t random_byte(std::mt19937& rng) { return static_cast<std::uint8_t>(rng() & 0xFF); }

// Random bytes, one in eight of them a start byte.
std::uint8_t noisy_byte(std::mt19937& rng) {
    return rng() % 8 == 0 ? orvex_start_byte : random_byte(rng);
}

// The length goes low byte first, as length_at in peer_parsers.cpp reads it: 493 becomes 0xED,
// 0x01. It must fit 16 bits. The caller appends the payload and the end byte.
void append_header(std::vector<std::uint8_t>& out, std::uint8_t command, std::size_t length) {
    out.push_back(orvex_start_byte);
    out.push_back(command);
    out.push_back(static_cast<std::uint8_t>(length & 0xFF));
    out.push_back(static_cast<std::uint8_t>(length >> 8));
}

// One piece of the stream of this kind, appended to `out`.
void append_piece(Kind kind, std::vector<std::uint8_t>& out, std::mt19937& rng) {
    // There is no default: a kind without a case would append nothing, and make_stream's loop
    // would never reach its size.
    switch (kind) {
        case Kind::realistic:
            append_header(out, orvex_command_upload, orvex_monitor_sbus_payload_size);
            // Type 2 makes each frame fill both records, which decodes_last_frame needs.
            out.push_back(2);
            for (std::size_t k = 1; k < orvex_monitor_sbus_payload_size; ++k) {
                out.push_back(random_byte(rng));
            }
            out.push_back(orvex_end_byte);
            break;
        case Kind::noise: out.push_back(noisy_byte(rng)); break;
        case Kind::all_start: out.push_back(orvex_start_byte); break;
        // The length is 0x01ED = 493, so the end byte is looked for at offset 4 + 493 = 497 = 4 *
        // 124 + 1: the 0x5F of the piece 124 places on. Each start byte thus keeps a parser
        // waiting for 498 bytes.
        case Kind::long_unknown: out.insert(out.end(), {orvex_start_byte, 0x5F, 0xED, 0x01}); break;
        case Kind::bad_end: {
            const std::size_t length = rng() % (orvex_max_payload_size + 1);
            append_header(out, orvex_command_upload, length);
            for (std::size_t k = 0; k < length; ++k) {
                out.push_back(noisy_byte(rng));
            }
            // The sum is 1 to 200 above the end byte, so even after wrapping at 256 it never
            // equals it: from 0x5F it runs from 0x60 round to 0x27.
            out.push_back(static_cast<std::uint8_t>(orvex_end_byte + 1 + rng() % 200));
            break;
        }
        case Kind::stop_storm:
            // The peers have no branch for this command: they drop only the start byte and search
            // the other four bytes again.
            append_header(out, orvex_command_stop_upload, 0);
            out.push_back(orvex_end_byte);
            break;
        case Kind::random_length: {
            // A quarter of the frames are uploads, a quarter start-uploads, and half carry a
            // random command.
            const std::uint32_t pick = rng() % 4;
            const std::uint8_t command = pick == 0   ? orvex_command_upload
                                         : pick == 1 ? orvex_command_start_upload
                                                     : random_byte(rng);
            // Runs from 0 to 1023, so about half the lengths exceed the largest payload. The peers
            // then drop only the start byte and search the body for further candidates.
            const std::size_t length = rng() % 1024;
            append_header(out, command, length);
            for (std::size_t k = 0; k < length; ++k) {
                // An upload's first payload byte is its type, 0 to 3, where 3 is none of the types
                // the peers know. The payload may also be shorter than its type needs, and the
                // peers then do not decode it.
                out.push_back(k == 0 && command == orvex_command_upload
                                  ? static_cast<std::uint8_t>(rng() % 4)
                                  : noisy_byte(rng));
            }
            out.push_back(orvex_end_byte);
            break;
        }
        case Kind::eight_length: {
            // Every piece is 4 bytes, so its place gives its length. 489 - 4i is 1 mod 4: the end
            // byte falls on a later piece's command byte, 0x5F like the end byte.
            constexpr std::size_t kPiece = 4;
            constexpr std::size_t kLengths = 8;
            // Eight neighbours share one end position: piece i of a group starts 4i bytes in and
            // ends 4 + 489 - 4i bytes later, at byte 493 of the group for each i. This needs `out`
            // to hold nothing but whole 4-byte pieces.
            const std::size_t i = out.size() / kPiece % kLengths;
            append_header(out, 0x5F, 489 - kPiece * i);
            break;
        }
        case Kind::start_pairs: {
            // A length of 1 mod 6 puts the first start byte's end byte on a later piece's 0x5F;
            // the second's length 0 puts its own on this piece's. Short lengths, 1, 7 or 13 at
            // random, end both frames within a few pieces, so that nearly every pair is judged
            // where the chunk lies; the choice of three makes neighbouring first start bytes
            // differ in length too.
            constexpr std::size_t kPiece = 6;
            // x is 1, 7 or 13, so the first start byte's frame ends at offset 4 + x = 5, 11 or 17:
            // the last byte of this piece, the next or the one after. The second's ends at 1 + 4 =
            // 5.
            const auto x = static_cast<std::uint8_t>(1 + kPiece * (rng() % 3));
            out.insert(out.end(),
                       {orvex_start_byte, orvex_start_byte, x, 0x00, 0x00, orvex_end_byte});
            break;
        }
        case Kind::start_triples:
            // The second start byte reads length 1 and the third length 0, so both frames end on
            // this piece's last byte, at 1 + 4 + 1 = 2 + 4 = 6. The first reads 256 plus the start
            // byte as its length and reaches far into later pieces.
            out.insert(out.end(), {orvex_start_byte, orvex_start_byte, orvex_start_byte, 0x01, 0x00,
                                   0x00, orvex_end_byte});
            break;
    }
}

std::vector<std::uint8_t> cut(std::size_t total, Chunking chunking, std::mt19937& rng) {
    std::vector<std::uint8_t> chunks;
    // One entry per byte for 1-byte chunks. Otherwise total / 64 + 1 is enough for chunks of 64 or
    // more, and random ones average about twice that size.
    chunks.reserve(chunking == Chunking::c1 ? total : total / 64 + 1);
    for (std::size_t left = total; left > 0;) {
        std::size_t n = 0;
        switch (chunking) {
            case Chunking::random: n = 1 + rng() % orvex_max_chunk_size; break;
            case Chunking::c64: n = 64; break;
            case Chunking::c255: n = orvex_max_chunk_size; break;
            case Chunking::c1: n = 1; break;
        }
        // Trims the last chunk so that the chunks add up to `total`: 150 bytes in 64s give 64, 64,
        // 22. Since n is never 0, the loop ends.
        n = n < left ? n : left;
        chunks.push_back(static_cast<std::uint8_t>(n));
        left -= n;
    }
    return chunks;
}

// Feeds a complete type-0 upload frame in one chunk: it is decoded only if the parser held
// nothing before, and it leaves the parser empty.
bool ends_empty(Parser parser) {
    std::vector<std::uint8_t> frame;
    append_header(frame, orvex_command_upload, orvex_monitor_payload_size);
    frame.push_back(0);
    frame.push_back(0x34);
    frame.push_back(0x12);
    frame.insert(frame.end(), orvex_monitor_payload_size - 3, 0);
    frame.push_back(orvex_end_byte);
    OrvexMonitorData monitor{};
    // The null SBUS record relies on a type-0 payload filling the monitor record alone. The whole
    // frame must fit one chunk, whose length is an unsigned char.
    parser(frame.data(), static_cast<unsigned char>(frame.size()), &monitor, nullptr);
    // t1 starts at 0 and is sent as 0x34, 0x12, so it reads 0x1234 only if this call decoded the
    // frame.
    return monitor.t1 == 0x1234;
}

struct Records {
    OrvexMonitorData monitor;
    DoubleSBUSData dsbus;
};

Records unwritten() {
    Records r;
    // Fills the padding too, since the records are compared with memcmp. A field that only one
    // parser writes then shows up as a difference, unless it happens to receive 0xA5 bytes.
    std::memset(&r, 0xA5, sizeof r);
    return r;
}

}  // namespace

const std::vector<Kind>& all_kinds() {
    static const std::vector<Kind> kinds = [] {
        std::vector<Kind> v;
        for (const auto& k : kKindNames) {
            v.push_back(k.kind);
        }
        return v;
    }();
    return kinds;
}

const std::vector<Chunking>& all_chunkings() {
    // Kept by hand: a new chunking needs an entry here, one in kChunkingNames and a case in cut().
    static const std::vector<Chunking> chunkings = {Chunking::random, Chunking::c64, Chunking::c255,
                                                    Chunking::c1};
    return chunkings;
}

std::string name_of(Kind kind) {
    for (const auto& k : kKindNames) {
        if (k.kind == kind) {
            return k.name;
        }
    }
    return "?";
}

std::string name_of(Chunking chunking) {
    for (const auto& c : kChunkingNames) {
        if (c.chunking == chunking) {
            return c.name;
        }
    }
    return "?";
}

// Matches the whole name exactly. On false, `kind` keeps its old value.
bool kind_from_name(const std::string& name, Kind& kind) {
    for (const auto& k : kKindNames) {
        if (name == k.name) {
            kind = k.kind;
            return true;
        }
    }
    return false;
}

bool chunking_from_name(const std::string& name, Chunking& chunking) {
    for (const auto& c : kChunkingNames) {
        if (name == c.name) {
            chunking = c.chunking;
            return true;
        }
    }
    return false;
}

Stream make_stream(Kind kind, Chunking chunking, std::size_t size) {
    // The seed depends on the kind but not on the chunking, so a kind of a given size has the same
    // bytes however it is cut.
    std::mt19937 rng(kSeed + static_cast<std::uint32_t>(kind));
    Stream stream{kind, chunking, {}, {}};
    stream.bytes.reserve(size + orvex_frame_buffer_size + kClosingRun);
    // `size` is a minimum: the last piece is kept whole and the closing run comes on top. 1000
    // bytes of eight_length make 250 pieces and a stream of 1512 bytes.
    while (stream.bytes.size() < size) {
        append_piece(kind, stream.bytes, rng);
    }
    stream.bytes.insert(stream.bytes.end(), kClosingRun, 0x00);
    std::mt19937 cut_rng(kSeed + 100);
    stream.chunks = cut(stream.bytes.size(), chunking, cut_rng);
    return stream;
}

// Returns an empty string if the parsers agree, else a description of the first difference. The
// library is entry 0, the reference for the other two.
std::string compare_parsers(const Stream& stream) {
    struct Entry {
        const char* name;
        Parser parser;
        Records records;
    };
    Entry entries[] = {{"library", parse_port_data, unwritten()},
                       {"plain parser", peer_plain_parse, unwritten()},
                       {"state machine", peer_state_machine_parse, unwritten()}};
    const std::string what = name_of(stream.kind) + " stream in " + name_of(stream.chunking);
    // The peers keep held bytes in statics from call to call, so leftovers of an earlier stream
    // would shift where this one's frames are found.
    for (auto& e : entries) {
        if (!ends_empty(e.parser)) {
            return e.name + std::string(" holds bytes before the ") + what;
        }
    }
    auto* bytes = const_cast<unsigned char*>(stream.bytes.data());
    std::size_t offset = 0;
    for (std::size_t k = 0; k < stream.chunks.size(); ++k) {
        const std::uint8_t n = stream.chunks[k];
        for (auto& e : entries) {
            e.parser(bytes + offset, n, &e.records.monitor, &e.records.dsbus);
        }
        offset += n;
        // Comparing after every chunk, not just at the end, also requires each frame to be decoded
        // in the same call by all three.
        for (std::size_t p = 1; p < 3; ++p) {
            if (std::memcmp(&entries[p].records, &entries[0].records, sizeof(Records)) != 0) {
                return std::string(entries[p].name) + " and library records differ after chunk " +
                       std::to_string(k) + " (stream bytes up to " + std::to_string(offset) +
                       ") of the " + what;
            }
        }
    }
    for (auto& e : entries) {
        if (!ends_empty(e.parser)) {
            return e.name + std::string(" holds bytes after the ") + what;
        }
    }
    return "";
}

// compare_parsers shows only that the parsers agree, which they also would if none decoded
// anything; this compares with the stream's own bytes. It needs a realistic stream of at least one
// piece.
bool decodes_last_frame(const Stream& stream, Parser parser) {
    Records r = unwritten();
    feed(stream, parser, &r.monitor, &r.dsbus);
    // Steps back over the closing run, the end byte and the payload to the last frame's type byte.
    // t1 lies near the payload's start and sbus2[15] at bytes 93 and 94, so both records are
    // checked.
    const std::uint8_t* last = stream.bytes.data() + stream.bytes.size() - kClosingRun - 1 -
                               orvex_monitor_sbus_payload_size;
    return r.monitor.t1 == (last[1] | last[2] << 8) &&
           r.dsbus.sbus2[15] == (last[93] | last[94] << 8);
}

}  // namespace orvex_bench

#include <cstdio>

#include "workloads.h"

namespace orvex_bench {

std::vector<Stream> default_streams(std::size_t size) {
    std::vector<Stream> streams;
    for (const Kind kind : all_kinds()) {
        for (const Chunking chunking : all_chunkings()) {
            streams.push_back(make_stream(kind, chunking, size));
        }
    }
    return streams;
}

bool check_streams(const std::vector<Stream>& streams) {
    bool valid = true;
    for (const Stream& s : streams) {
        const bool realistic = s.kind == Kind::realistic;
        const std::string difference = compare_parsers(s);
        if (!difference.empty()) {
            std::fprintf(stderr, "%s: %s\n", realistic ? "error" : "warning", difference.c_str());
            // Only a realistic stream can fail the run; a difference on another kind is just a
            // warning. The loop goes on either way, so one run reports every stream that differs.
            valid = valid && !realistic;
        }
        if (realistic) {
            for (const auto& p : kParsers) {
                // The memcpy floor never writes the records, so it has no frame to show.
                if (p.parser != floor_memcpy_chunk && !decodes_last_frame(s, p.parser)) {
                    std::fprintf(stderr, "error: %s did not decode the last frame of the %s\n",
                                 p.name,
                                 (name_of(s.kind) + " stream in " + name_of(s.chunking)).c_str());
                    valid = false;
                }
            }
        }
    }
    return valid;
}

}  // namespace orvex_bench
