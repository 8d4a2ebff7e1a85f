#!/usr/bin/env bash
# Builds the libFuzzer targets (clang, ASan+UBSan) in build-fuzz and runs them.
#   scripts/fuzz.sh --bounded [TARGET...]  each target FUZZ_SECONDS (default 60) on a scratch
#                                          copy of the corpus; the repo is not changed (CI)
#   scripts/fuzz.sh --long [TARGET...]     each target FUZZ_SECONDS (default 3600); new inputs
#                                          go into fuzz/corpus/TARGET (commit what is worth it)
#   scripts/fuzz.sh --build                only build
# A crash leaves its input in build-fuzz/artifacts/ and makes the script fail.
# Runs at nice 19: the machine is shared.
set -euo pipefail
cd "$(dirname "$0")/.."
mode=${1:---bounded}; shift || true
targets=("$@")
[ ${#targets[@]} -eq 0 ] && targets=(fuzz_database fuzz_index fuzz_sql fuzz_line_reader fuzz_write fuzz_write_jet3 fuzz_damaged_write fuzz_query_catalog)
case "$mode" in
  --bounded) seconds=${FUZZ_SECONDS:-60} ;;
  --long) seconds=${FUZZ_SECONDS:-3600} ;;
  --build) seconds=0 ;;
  *) echo "usage: $0 --bounded|--long|--build [TARGET...]" >&2; exit 2 ;;
esac

./scripts/deps.sh
build=build-fuzz
if [ ! -f "$build/build.ninja" ]; then
  # clang-14 names: the bare "clang" comes from another package than deps.sh installs.
  CC=clang-14 CXX=clang++-14 cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DFUZZ=ON -DSANITIZE=ON -DBUILD_UI=OFF -DBUILD_BENCH=OFF \
    -DCMAKE_CXX_FLAGS=-fsanitize=fuzzer-no-link >/dev/null
fi
nice -n 19 cmake --build "$build" --target "${targets[@]}"
[ "$mode" = --build ] && exit 0

shared=$(sed -n 's/^SHARED_DIR:PATH=//p' "$build/CMakeCache.txt")
mkdir -p "$build/artifacts" "$build/seeds"
# Seeds read at run time from the shared data (never copied into the repo): distinct
# statement shapes of the benchmark correction file.
if [ -f "$shared/bench/updates10k.txt" ] && [ ! -d "$build/seeds/fuzz_sql" ]; then
  tmp=$(mktemp -d "$build/seeds/tmp.XXXXXX")
  tr -d '\r' <"$shared/bench/updates10k.txt" | sed 's/[0-9][0-9]*$//' | sort -u >"$tmp/shapes"
  n=0
  while IFS= read -r l && [ $n -lt 50 ]; do
    n=$((n + 1)); printf '%s4711' "$l" >"$tmp/bench-$n"
  done <"$tmp/shapes"
  rm "$tmp/shapes"
  mkdir -p "$build/seeds/fuzz_line_reader"
  head -c 4096 "$shared/bench/updates10k.txt" >"$build/seeds/fuzz_line_reader/bench"
  mv "$tmp" "$build/seeds/fuzz_sql"
fi

export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:allocator_may_return_null=0}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
failed=0
for t in "${targets[@]}"; do
  corpus=fuzz/corpus/$t
  mkdir -p "$corpus"
  extra=()
  [ -d "$build/seeds/$t" ] && extra+=("$build/seeds/$t")
  if [ "$mode" = --bounded ]; then
    work=$(mktemp -d "${TMPDIR:-/tmp}/telvo-fuzz-$t.XXXXXX")
    dirs=("$work" "$corpus" "${extra[@]}")
  else
    work=""
    dirs=("$corpus" "${extra[@]}")
  fi
  dict=()
  [ -f "fuzz/$t.dict" ] && dict=(-dict="fuzz/$t.dict")
  echo "== $t: $seconds s" >&2
  # -timeout: one input taking longer is a hang (FUZZ_TIMEOUT, default 20 s: the machine is
  # shared and the fuzzers run at nice 19); -rss_limit_mb: runaway allocation.
  if ! nice -n 19 "$build/fuzz/$t" "${dirs[@]}" "${dict[@]}" -max_total_time="$seconds" \
      -timeout="${FUZZ_TIMEOUT:-20}" -rss_limit_mb=2048 -max_len=65536 -print_final_stats=1 \
      -artifact_prefix="$build/artifacts/$t-" 2>"$build/$t.log"; then
    failed=1
    echo "$t FAILED: see $build/$t.log and $build/artifacts/" >&2
    tail -n 40 "$build/$t.log" >&2
  fi
  grep -E '^stat::number_of_executed_units|^stat::peak_rss_mb|Done [0-9]+ runs' "$build/$t.log" >&2 || true
  [ -n "$work" ] && rm -rf "$work"
done
exit $failed
