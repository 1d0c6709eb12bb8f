#!/usr/bin/env bash
# Builds the libFuzzer programs with clang and fuzzes every target at once for
# a given number of minutes, seeded with real documents (see make_seeds.py),
# the committed corpus and the XML dictionary.
#
#   fuzz/run.sh <minutes> [workers]     (workers: parallel fuzzing processes, default 6)
#
# Everything goes under build/fuzz/: the build, the seeds, a growing working
# corpus per target (corpus/<target>, kept between runs), crash, timeout and
# out-of-memory inputs (artifacts/<target>/) and the log of each target
# (logs/<target>.log; its last "#N" line gives executions and coverage).
# Each target runs in libFuzzer's fork mode and carries on after a crash, so
# one finding does not end the campaign. To study a finding:
#   build/fuzz/fuzz/<target> -minimize_crash=1 -runs=20000 <artifact>
#   build/<preset>/fuzz/<target>_replay <artifact>
# A finding, once fixed, goes minimised into fuzz/corpus/<target>/.
set -euo pipefail
cd "$(dirname "$0")/.."
minutes=${1:?usage: fuzz/run.sh <minutes> [workers]}
workers=${2:-6}
((workers >= 3)) || { echo "fuzz/run.sh: at least 3 workers, one per target" >&2; exit 2; }
out=build/fuzz

cmake -S . -B "$out" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_C_COMPILER=clang -DMORVU_BUILD_FUZZERS=ON -DMORVU_BUILD_BENCH=OFF >/dev/null
cmake --build "$out" --target fuzz_parser fuzz_parser_alloc fuzz_scanners

python3 fuzz/make_seeds.py --source-dir . --out "$out/seeds" --suite-dir "$out/conformance"

# Half the workers for the whole parser, the rest shared by the failing
# allocations and the scanners.
parser_workers=$((workers / 2))
alloc_workers=$(((workers - parser_workers) / 2))
scanner_workers=$((workers - parser_workers - alloc_workers))
declare -A share=([fuzz_parser]=$parser_workers [fuzz_parser_alloc]=$alloc_workers [fuzz_scanners]=$scanner_workers)
# The scanner target checks every token against re-readings of it, so its
# cost grows fast with the input: it mutates the first 4 KB of each seed.
declare -A max_len=([fuzz_parser]=65536 [fuzz_parser_alloc]=65536 [fuzz_scanners]=4096)

mkdir -p "$out/logs"
pids=()
for target in fuzz_parser fuzz_parser_alloc fuzz_scanners; do
  mkdir -p "$out/corpus/$target" "$out/artifacts/$target"
  "$out/fuzz/$target" -fork="${share[$target]}" -ignore_crashes=1 -ignore_timeouts=1 -ignore_ooms=1 \
    -max_total_time=$((minutes * 60)) -timeout=20 -rss_limit_mb=2048 -max_len="${max_len[$target]}" \
    -dict=fuzz/xml.dict -print_final_stats=1 \
    -artifact_prefix="$out/artifacts/$target/" \
    "$out/corpus/$target" "$out/seeds/$target" "fuzz/corpus/$target" \
    >"$out/logs/$target.log" 2>&1 &
  pids+=($!)
  echo "fuzzing $target with ${share[$target]} workers for $minutes minutes (log: $out/logs/$target.log)"
done
status=0
for pid in "${pids[@]}"; do wait "$pid" || status=1; done

for target in fuzz_parser fuzz_parser_alloc fuzz_scanners; do
  echo "== $target: $(grep -E '^#[0-9]+' "$out/logs/$target.log" | tail -n 1)"
  found=$(find "$out/artifacts/$target" -type f | wc -l)
  echo "   artifacts: $found in $out/artifacts/$target/"
done
exit $status
