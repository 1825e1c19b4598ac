// Seeded transmitter streams for the parser benchmarks: the realistic stream a transmitter sends,
// the hostile streams that make a parser work hardest, and the chunk sizes a host's port delivers
// them in. Every stream ends with a run of 512 bytes free of start bytes, longer than any frame
// that a parser holds, so each parser is empty again after a pass and every pass starts alike.
#ifndef ORVEX_BENCH_STREAMS_H
#define ORVEX_BENCH_STREAMS_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "orvexinterface.h"

namespace orvex_bench {

enum class Kind {
    realistic,      // type-2 upload frames of 100 bytes, back to back
    noise,          // random bytes, one in eight a start byte 0xFA
    all_start,      // nothing but 0xFA
    long_unknown,   // FA 5F ED 01 repeated: an unknown command of length 493, good end byte
    bad_end,        // upload frames of random length up to 495 whose end byte is wrong
    stop_storm,     // stop-upload frames FA E4 00 00 5F, back to back
    random_length,  // frames of random commands and random lengths 0-1023, good end bytes
    eight_length,   // FA 5F lo hi repeated, the length 489 - 4i for i = 0..7 in turn: each frame
                    // of unknown command 0x5F ends on a later piece's 0x5F
    start_pairs,    // FA FA x 00 00 5F repeated, x 1, 7 or 13 at random: a start byte of length
                    // x and one of length 0 in a row, both of unknown commands, good end bytes
    start_triples,  // FA FA FA 01 00 00 5F repeated: three start bytes in a row, of lengths 506
                    // (too long, high byte 1), 1 and 0, the last two with good end bytes
};

// The chunk sizes: random from 1 to 255, or all of one size.
enum class Chunking { random, c64, c255, c1 };

struct Stream {
    Kind kind;
    Chunking chunking;
    std::vector<std::uint8_t> bytes;
    std::vector<std::uint8_t> chunks;  // sizes 1 to 255, summing to bytes.size()
};

const std::vector<Kind>& all_kinds();
const std::vector<Chunking>& all_chunkings();
std::string name_of(Kind kind);
std::string name_of(Chunking chunking);
bool kind_from_name(const std::string& name, Kind& kind);
bool chunking_from_name(const std::string& name, Chunking& chunking);

// A stream of about `size` bytes (whole frames, then the closing run), seeded by its kind.
Stream make_stream(Kind kind, Chunking chunking, std::size_t size);

// A parser with the library's signature and its own process-wide state.
using Parser = void (*)(unsigned char*, unsigned char, OrvexMonitorData*, DoubleSBUSData*);

// Feeds every chunk of the stream to the parser, in order.
inline void feed(const Stream& stream, Parser parser, OrvexMonitorData* monitor,
                 DoubleSBUSData* dsbus) {
    // The parsers take non-const bytes; they only read them.
    auto* bytes = const_cast<unsigned char*>(stream.bytes.data());
    for (const std::uint8_t n : stream.chunks) {
        parser(bytes, n, monitor, dsbus);
        bytes += n;
    }
}

// Feeds the stream to the library and to both peer parsers side by side and compares all three
// records after every call. Returns an empty string if they agree throughout and every parser
// ends empty, else what differed and where.
std::string compare_parsers(const Stream& stream);

// For the realistic streams: the records after a pass hold the last frame's values.
bool decodes_last_frame(const Stream& stream, Parser parser);

}  // namespace orvex_bench

#endif  // ORVEX_BENCH_STREAMS_H
