// The parsers that the stream benchmarks compare, by name, shared by the benchmark binary and the
// fixed-work driver.
#ifndef ORVEX_BENCH_WORKLOADS_H
#define ORVEX_BENCH_WORKLOADS_H

#include "baselines.h"
#include "streams.h"

namespace orvex_bench {

struct NamedParser {
    const char* name;
    Parser parser;
};

// The library, its two peers and the memcpy floor, in the order the tables show them.
inline const NamedParser kParsers[] = {
    {"library", parse_port_data},
    {"plain", peer_plain_parse},
    {"state_machine", peer_state_machine_parse},
    {"memcpy", floor_memcpy_chunk},
};

// Timed streams are 1 MB: a stream fed again and again is learnt by the CPU's branch predictors
// when it is short (the realistic stream ran 1.6 times as fast at 64 KB as at 1 MB and more), so
// short streams flatter whatever branches on the data. Instruction counts, which no predictor
// moves, take 64 KB, which keeps the run under valgrind short.
constexpr std::size_t kTimedStreamBytes = std::size_t{1000} * 1000;
constexpr std::size_t kCountedStreamBytes = std::size_t{64} * 1024;

// Every stream of the default set: each kind in each chunking, about `size` bytes long.
std::vector<Stream> default_streams(std::size_t size);

// Checks the peers against the library on every stream. Prints each disagreement to stderr and
// returns false if one was on a realistic stream (the peers are then no valid comparison) or if
// a realistic stream did not leave its last frame in the records.
bool check_streams(const std::vector<Stream>& streams);

}  // namespace orvex_bench

#endif  // ORVEX_BENCH_WORKLOADS_H
