#!/usr/bin/env bash
# Builds the settings fuzzer and runs it for the given number of seconds on a scratch copy of
# the seed corpus, so the committed corpus only changes by hand.
#   fuzz/run.sh SECONDS [LIBFUZZER-FLAG...]   (FUZZ_BUILD, FUZZ_JOBS and FUZZ_KEEP=1 may be set)
# For example `fuzz/run.sh 600 -fork=2 -ignore_crashes=1` goes on past a crash.
set -euo pipefail
seconds=${1:?usage: fuzz/run.sh SECONDS [LIBFUZZER-FLAG...]}
shift
root=$(cd "$(dirname "$0")/.." && pwd)
build=${FUZZ_BUILD:-$root/build-fuzz}
[[ $build = /* ]] || build=$root/$build

"$root/tools/install-deps.sh" clang-14 libclang-rt-14-dev

# The fuzz preset (CMakePresets.json): clang, the sanitizers, the fuzzer, no tests.
if [[ ! -f $build/build.ninja ]]; then
    (cd "$root" && cmake --preset fuzz -B "$build")
fi
cmake --build "$build" --target fuzz_settings -j "${FUZZ_JOBS:-$(nproc)}"

scratch=$(mktemp -d "${TMPDIR:-/tmp}/fuzz-settings.XXXXXX")
[[ ${FUZZ_KEEP:-0} = 1 ]] || trap 'rm -rf "$scratch"' EXIT
cp -r "$root/fuzz/corpus" "$scratch/corpus"
# Crashes outlive the scratch directory; the target works in a directory of its own, so every
# path handed to it is absolute.
artifacts=$build/artifacts
mkdir -p "$artifacts"

export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:halt_on_error=1:print_stacktrace=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-halt_on_error=1:print_stacktrace=1}
export LSAN_OPTIONS=${LSAN_OPTIONS:-suppressions=$root/tools/lsan.supp:print_suppressions=0}
export XDG_RUNTIME_DIR=$scratch TMPDIR=$scratch

status=0
"$build/fuzz_settings" -max_total_time="$seconds" -timeout=20 -rss_limit_mb=4096 \
    -max_len=8192 -print_final_stats=1 -dict="$root/fuzz/xml.dict" \
    -artifact_prefix="$artifacts/" "$@" "$scratch/corpus" 2>"$scratch/log" || status=$?
grep -vE '^#[0-9]+[[:space:]]+(NEW|REDUCE|pulse)' "$scratch/log" | tail -n 60
if grep -q 'PROPERTY VIOLATED' "$scratch/log"; then
    echo "--- violations:"
    grep -A1 -E 'PROPERTY VIOLATED|^difference at' "$scratch/log" | sort | uniq -c | sort -rn | head -n 20
fi
echo "fuzz_settings: $(ls "$scratch/corpus" | wc -l) corpus entries after the run, exit status $status"
[[ $status -eq 0 ]] || echo "crash inputs are kept in $artifacts" >&2
exit "$status"
