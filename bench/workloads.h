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

constexpr std::size_t kDefaultStreamBytes = 64 * 1024;

// Every stream of the default set: each kind in each chunking, kDefaultStreamBytes long.
std::vector<Stream> default_streams(std::size_t size = kDefaultStreamBytes);

// Checks the peers against the library on every stream. Prints each disagreement to stderr and
// returns false if one was on a realistic stream (the peers are then no valid comparison) or if
// a realistic stream did not leave its last frame in the records.
bool check_streams(const std::vector<Stream>& streams);

}  // namespace orvex_bench

#endif  // ORVEX_BENCH_WORKLOADS_H
