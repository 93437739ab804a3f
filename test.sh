#!/usr/bin/env bash
# Builds and tests three configurations, each in a build directory of its own:
#   asan     AddressSanitizer, LeakSanitizer and UndefinedBehaviorSanitizer;
#            every test, each executable in a few processes (shards of its
#            suites)
#   release  Release without sanitizers, as users build the library; every
#            test, one process per test executable
#   tsan     ThreadSanitizer; only the test sources that start threads, and
#            only their tests
# Test sources are compiled in batches (cmake/vyrunity.py). A test that needs
# a process of its own starts it itself (death tests, *Child suites).
#
#   ./test.sh [ctest arguments...]      the arguments go to every phase's ctest
#
# VYR_TEST_PHASES picks phases ("asan release tsan" by default), VYR_TEST_JOBS
# the parallelism of builds and tests (all processors by default). Every phase
# runs; the script fails when any phase does. Each phase prints its wall time
# and the CPU time (user + system) of its build and of its tests.
set -uo pipefail
cd "$(dirname "$0")" || exit 1
scripts/install-deps || exit 1

jobs=${VYR_TEST_JOBS:-$(nproc)}
failed=()

# cpu_now: CPU seconds (user + system) of the children waited for so far.
# times must run in this shell, not in a subshell, to see them.
cpu_file=$(mktemp)
trap 'rm -f "$cpu_file"' EXIT
cpu() {
    times >"$cpu_file"
    cpu_now=$(awk 'NR == 2 { s = 0
        for (i = 1; i <= NF; i++) { split($i, p, "m"); s += p[1] * 60 + p[2] }
        printf "%d", s }' "$cpu_file")
}

# phase <name> <build dir> <build target> <ctest options> -- <cmake options...>
phase() {
    local name=$1 build=$2 target=$3 select=$4
    shift 5
    local start=$SECONDS cpu0 cpu1 cpu2
    cpu
    cpu0=$cpu_now
    echo "test.sh: $name: building $build"
    if ! cmake -S . -B "$build" -G Ninja -DVYR_BUILD_TESTS=ON "$@" >/dev/null ||
        ! cmake --build "$build" -j "$jobs" --target "$target"; then
        echo "test.sh: $name: build FAILED after $((SECONDS - start)) s"
        failed+=("$name")
        return
    fi
    local built=$SECONDS
    cpu
    cpu1=$cpu_now
    # shellcheck disable=SC2086 # the selection is a list of options
    ctest --test-dir "$build" --output-on-failure -j "$jobs" $select "${args[@]}"
    local rc=$?
    cpu
    cpu2=$cpu_now
    local verdict=passed
    if [ $rc -ne 0 ]; then
        verdict=FAILED
        failed+=("$name")
    fi
    echo "test.sh: $name: $verdict; built in $((built - start)) s (CPU $((cpu1 - cpu0)) s)," \
        "tested in $((SECONDS - built)) s (CPU $((cpu2 - cpu1)) s)"
}

args=("$@")
for p in ${VYR_TEST_PHASES:-asan release tsan}; do
    case $p in
    asan)
        ASAN_OPTIONS="detect_leaks=1:abort_on_error=0:strict_string_checks=1:detect_stack_use_after_return=1" \
            UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1" \
            phase asan build/asan all "" -- -DCMAKE_BUILD_TYPE=Debug -DVYR_SANITIZE=address \
            -DVYR_TEST_PROCESS=executable -DVYR_TEST_SHARDS=4
        ;;
    release)
        phase release build/reltest all "" -- -DCMAKE_BUILD_TYPE=Release -DVYR_SANITIZE=OFF \
            -DVYR_TEST_PROCESS=executable
        ;;
    tsan)
        TSAN_OPTIONS="second_deadlock_stack=1" \
            phase tsan build/tsan vyr_threaded_tests "-L threads" -- -DCMAKE_BUILD_TYPE=Debug -DVYR_SANITIZE=thread \
            -DVYR_TEST_PROCESS=executable -DVYR_TEST_THREADED_ONLY=ON
        ;;
    *)
        echo "test.sh: no phase $p (asan, release, tsan)"
        failed+=("$p")
        ;;
    esac
done

cpu
echo "test.sh: all phases in $SECONDS s (CPU $cpu_now s)"
if [ ${#failed[@]} -ne 0 ]; then
    echo "test.sh: FAILED: ${failed[*]}"
    exit 1
fi
echo "test.sh: every phase passed"
