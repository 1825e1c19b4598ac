#!/usr/bin/env bash
# Builds the release preset and runs the benchmark suite, then prints every figure with its ratio
# to its baseline and whether it meets its target. Extra arguments go to the benchmark binary
# (for instance --benchmark_filter=encode). ORVEX_BENCH_REPETITIONS sets the repetitions (10).
set -euo pipefail
cd "$(dirname "$0")/.."

cmake --preset release >/dev/null
cmake --build --preset release --target orvex_bench

results="build/release/bench-results.json"
echo "Running the benchmarks (about a minute)..."
build/release/bench/orvex_bench \
  --benchmark_repetitions="${ORVEX_BENCH_REPETITIONS:-10}" \
  --benchmark_enable_random_interleaving=true \
  --benchmark_min_time=0.05 \
  --benchmark_out="$results" --benchmark_out_format=json \
  "$@" >/dev/null
python3 bench/bench_table.py "$results"
echo "Results: $results"
