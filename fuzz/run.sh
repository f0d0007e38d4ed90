#!/usr/bin/env bash
# Builds a fuzz target and runs it on a scratch copy of its seed corpus, so the committed
# corpus only changes by hand.
#   fuzz/run.sh [TARGET] SECONDS [LIBFUZZER-FLAG...]   a random run of that many seconds
#   fuzz/run.sh [TARGET] ci [LIBFUZZER-FLAG...]        CI's run: the same commit, the same result
# TARGET is a fuzz target of fuzz/CMakeLists.txt (default fuzz_pipeline). Its seeds are
# fuzz/corpus-NAME for the target fuzz_NAME where that folder exists, else fuzz/corpus.
# The ci run first replays every seed and every input in fuzz/regressions/ (each whole, and
# each once), then explores from the seeds with a fixed seed (FUZZ_CI_SEED) for a fixed
# number of inputs (FUZZ_CI_RUNS; 0 replays the seeds and the folders given as arguments),
# and then, for fuzz_pipeline, a second fixed-seed run of FUZZ_CI_LARGE_RUNS inputs (default
# 2000) that may grow to the reader's 4 MiB limit, by its mutator that repeats pieces.
# FUZZ_CORPUS_OUT=DIR keeps the corpus after the run there. FUZZ_BUILD, FUZZ_JOBS and
# FUZZ_KEEP=1 may be set too.
# For example `fuzz/run.sh 600 -fork=8 -ignore_crashes=1` goes on past a crash on 8 cores.
set -euo pipefail
target=fuzz_pipeline
if [[ ${1:-} = fuzz_* ]]; then
    target=$1
    shift
fi
mode=${1:?usage: fuzz/run.sh [TARGET] SECONDS|ci [LIBFUZZER-FLAG...]}
shift
[[ $mode = ci || $mode =~ ^[0-9]+$ ]] || {
    echo "fuzz/run.sh: SECONDS or ci, not '$mode'" >&2
    exit 2
}
root=$(cd "$(dirname "$0")/.." && pwd)
build=${FUZZ_BUILD:-$root/build-fuzz}
[[ $build = /* ]] || build=$root/$build
seeds=$root/fuzz/corpus-${target#fuzz_}
[[ -d $seeds ]] || seeds=$root/fuzz/corpus
regressions=$root/fuzz/regressions

"$root/tools/install-deps.sh" clang-14 libclang-rt-14-dev

# The fuzz preset (CMakePresets.json): clang, the sanitizers, the fuzzer, no tests.
if [[ ! -f $build/build.ninja ]]; then
    (cd "$root" && cmake --preset fuzz -B "$build")
fi
cmake --build "$build" --target "$target" -j "${FUZZ_JOBS:-$(nproc)}"

# A ci run's scratch folder is in /tmp whatever TMPDIR says: its name goes into the run's
# environment, whose size must not vary (see below).
scratch_base=${TMPDIR:-/tmp}
[[ $mode = ci ]] && scratch_base=/tmp
scratch=$(mktemp -d "$scratch_base/$target.XXXXXX")
[[ ${FUZZ_KEEP:-0} = 1 ]] || trap 'rm -rf "$scratch"' EXIT
cp -r "$seeds" "$scratch/corpus"
# Crashes outlive the scratch directory; the targets may work in a directory of their own,
# so every path handed to them is absolute.
artifacts=$build/artifacts
mkdir -p "$artifacts"

# The bound every accepted input must keep: 2 s of CPU and 512 MiB from start to saved exit.
# The targets check the CPU time themselves (fuzz/properties.h), as a wall-clock limit fails
# on a busy machine; -timeout only catches an input that blocks. The sanitizers only ever add
# memory, so a run within 512 MiB is within the bound in the release build; the quarantine
# of freed memory is kept small so that it does not count against it, and the allocation
# stacks are not kept (run a crash input again with malloc_context_size=30 for them).
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:halt_on_error=1:print_stacktrace=1:quarantine_size_mb=16:malloc_context_size=0}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-halt_on_error=1:print_stacktrace=1}
export LSAN_OPTIONS=${LSAN_OPTIONS:-suppressions=$root/tools/lsan.supp:print_suppressions=0}
export XDG_RUNTIME_DIR=$scratch TMPDIR=$scratch
bounds=(-timeout=20 -rss_limit_mb=512 -malloc_limit_mb=512)
# -len_control as libFuzzer's default: fuzz_pipeline's mutator would turn it off.
explore=(-max_len=8192 -len_control=100 -print_final_stats=1)

report() {
    grep -vE '^#[0-9]+[[:space:]]+(NEW|REDUCE|pulse)' "$1" | tail -n 60
    if grep -q 'PROPERTY VIOLATED' "$1"; then
        echo "--- violations:"
        grep -A1 -E 'PROPERTY VIOLATED|^difference at' "$1" | sort | uniq -c | sort -rn | head -n 20
    fi
}

status=0
if [[ $mode = ci ]]; then
    # Qt's hashes take a random seed per process, which changes the paths through the code
    # and with them what the fuzzer keeps; the long run keeps that variety.
    export QT_HASH_SEED=0
    mapfile -t replay < <(find "$seeds" "$regressions" -maxdepth 1 -type f 2>/dev/null | sort)
    echo "$target: replaying ${#replay[@]} inputs of $(basename "$seeds")/ and regressions/"
    "$build/$target" "${bounds[@]}" -artifact_prefix="$artifacts/" "${replay[@]}" \
        >"$scratch/replay.log" 2>&1 || status=$?
    if [[ $status -ne 0 ]]; then
        report "$scratch/replay.log"
    else
        # -reload=0: rereading the corpus folder every second would make the run depend on
        # time. Without address randomisation: the fuzzer learns from the values our code
        # compares, pointers among them, and would mutate differently from run to run.
        # -use_cmp=0 -use_memmem=0: nor does it take the bytes that the code compares as
        # material for its mutations. Among them are paths (the scratch folder's, the
        # checkout's), so the same commit gave other corpora in other folders. The long
        # random runs keep both.
        fixed=(setarch "$(uname -m)" -R)
        "${fixed[@]}" true 2>/dev/null || {
            echo "$target: cannot turn address randomisation off; the run may vary" >&2
            fixed=()
        }
        # The depth of the stack is one of the fuzzer's features, and where the stack starts
        # depends on the size of the environment and of the arguments: eight more bytes of
        # environment, or a checkout in another folder, gave another corpus. So the run gets
        # a fixed environment, and arguments that are paths in the scratch folder, which has
        # a path of the same length everywhere.
        cp "$root/fuzz/xml.dict" "$scratch/xml.dict"
        cp "$root/tools/lsan.supp" "$scratch/lsan.supp"
        ln -s "$build/$target" "$scratch/target"
        ln -s "$artifacts" "$scratch/artifacts"
        more=()
        for argument in "$@"; do
            if [[ -d $argument ]]; then
                ln -s "$(cd "$argument" && pwd)" "$scratch/more${#more[@]}"
                argument=$scratch/more${#more[@]}
            fi
            more+=("$argument")
        done
        [[ $LSAN_OPTIONS = "suppressions=$root/tools/lsan.supp:print_suppressions=0" ]] &&
            LSAN_OPTIONS="suppressions=$scratch/lsan.supp:print_suppressions=0"
        (cd "$scratch" && env -i PATH=/usr/bin:/bin QT_HASH_SEED=0 XDG_RUNTIME_DIR="$scratch" \
            TMPDIR="$scratch" ASAN_OPTIONS="$ASAN_OPTIONS" UBSAN_OPTIONS="$UBSAN_OPTIONS" \
            LSAN_OPTIONS="$LSAN_OPTIONS" "${fixed[@]}" "$scratch/target" "${bounds[@]}" \
            "${explore[@]}" -dict="$scratch/xml.dict" -artifact_prefix="$scratch/artifacts/" \
            -seed="${FUZZ_CI_SEED:-1}" -reload=0 -use_cmp=0 -use_memmem=0 \
            -runs="${FUZZ_CI_RUNS:-200000}" "$scratch/corpus" "${more[@]}") 2>"$scratch/log" ||
            status=$?
        report "$scratch/log"
        # Past 8 KiB: the same seeds, inputs up to the size limit, fewer of them, in a scratch
        # corpus of their own so the first run's stays as it was. The pipeline holds several
        # trees at once and the sanitizers add to each, so a large input takes some times the
        # memory one launcher takes: the 512 MiB of the largest file is the bench's to judge
        # (docs/performance.md), this run's limit only stops what grows without bound.
        large_runs=${FUZZ_CI_LARGE_RUNS:-2000}
        if [[ $status -eq 0 && $target = fuzz_pipeline && $large_runs -gt 0 ]]; then
            cp -r "$seeds" "$scratch/large"
            # -runs counts the seeds' first runs too.
            large_runs=$((large_runs + $(find "$scratch/large" -type f | wc -l)))
            (cd "$scratch" && env -i PATH=/usr/bin:/bin QT_HASH_SEED=0 XDG_RUNTIME_DIR="$scratch" \
                TMPDIR="$scratch" ASAN_OPTIONS="$ASAN_OPTIONS" UBSAN_OPTIONS="$UBSAN_OPTIONS" \
                LSAN_OPTIONS="$LSAN_OPTIONS" "${fixed[@]}" "$scratch/target" "${bounds[@]}" \
                -max_len=4194304 -rss_limit_mb=2048 -malloc_limit_mb=2048 \
                -print_final_stats=1 -dict="$scratch/xml.dict" \
                -artifact_prefix="$scratch/artifacts/" -seed="${FUZZ_CI_SEED:-1}" -reload=0 \
                -use_cmp=0 -use_memmem=0 -runs="$large_runs" "$scratch/large") \
                2>"$scratch/large.log" || status=$?
            echo "$target: ${FUZZ_CI_LARGE_RUNS:-2000} inputs up to 4 MiB after the seeds:"
            report "$scratch/large.log"
            echo "$target: the largest input the large run kept has" \
                "$(find "$scratch/large" -type f -printf '%s\n' | sort -n | tail -n 1) bytes"
        fi
    fi
else
    "$build/$target" "${bounds[@]}" "${explore[@]}" -dict="$root/fuzz/xml.dict" \
        -artifact_prefix="$artifacts/" -max_total_time="$mode" "$scratch/corpus" "$@" \
        2>"$scratch/log" || status=$?
    report "$scratch/log"
fi
# The same commit gives the same corpus in a ci run: its digest shows it.
digest=$(cd "$scratch/corpus" && find . -type f -print0 | sort -z | xargs -0 -r sha256sum | sha256sum)
echo "$target: $(find "$scratch/corpus" -type f | wc -l) corpus entries after the run" \
    "(digest ${digest:0:16}), exit status $status"
if [[ -n ${FUZZ_CORPUS_OUT:-} ]]; then
    rm -rf "$FUZZ_CORPUS_OUT"
    cp -r "$scratch/corpus" "$FUZZ_CORPUS_OUT"
fi
[[ $status -eq 0 ]] || echo "crash inputs are kept in $artifacts" >&2
exit "$status"
