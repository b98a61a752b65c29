#!/usr/bin/env bash
# Builds the libFuzzer targets (preset "fuzz": clang, CORVANE_FUZZ=ON, tests
# off) and runs every one of them for a bounded time. Any crash, leak, broken
# invariant or input slower than the per-input time-out fails the run.
#
#   scripts/fuzz.sh [seconds-per-target]     default 60, or $FUZZ_SECONDS
#   FUZZ_TIMEOUT=10   seconds one input may take before it counts as a hang
#   FUZZ_FILTER=re    run only targets whose name matches the regular expression
#
# Fuzz targets are executables named fuzz_* in build-fuzz (made with
# corvane_add_fuzzer); each may have a seed folder <target>.seeds and a
# dictionary <target>.dict beside it. Findings land in
# build-fuzz/fuzz-runs/<target>/artifacts, the log in .../log.txt.
set -euo pipefail
cd "$(dirname "$0")/.."

seconds="${1:-${FUZZ_SECONDS:-60}}"
per_input="${FUZZ_TIMEOUT:-10}"
filter="${FUZZ_FILTER:-.}"
case "$seconds" in ''|*[!0-9]*) echo "seconds must be a whole number: $seconds" >&2; exit 2 ;; esac

cmake --preset fuzz >/dev/null
cmake --build --preset fuzz --target corvane_fuzzers

mapfile -t targets < <(find build-fuzz -type f -name 'fuzz_*' ! -name '*.*' -perm -u+x | sort | grep -E "/[^/]*${filter}[^/]*$" || true)
if [ "${#targets[@]}" -eq 0 ]; then
  echo "no fuzz targets found in build-fuzz" >&2
  exit 1
fi

export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"

status=0
for target in "${targets[@]}"; do
  name="$(basename "$target")"
  run="build-fuzz/fuzz-runs/$name"
  rm -rf "$run"
  mkdir -p "$run/corpus" "$run/artifacts"
  args=(-max_total_time="$seconds" -timeout="$per_input" -rss_limit_mb=2048 -detect_leaks=1
        -print_final_stats=1 -artifact_prefix="$run/artifacts/")
  [ -f "$target.dict" ] && args+=(-dict="$target.dict")
  corpora=("$run/corpus")
  [ -d "$target.seeds" ] && corpora+=("$target.seeds")

  echo "== $name: ${seconds}s"
  if "$target" "${args[@]}" "${corpora[@]}" >"$run/log.txt" 2>&1; then
    grep -E "^stat::number_of_executed_units|^Done [0-9]+ runs" "$run/log.txt" | tail -1 || true
    echo "   clean"
  else
    echo "   FAILED (exit $?), log: $run/log.txt" >&2
    tail -n 40 "$run/log.txt" >&2
    status=1
  fi
done
exit $status
