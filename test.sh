#!/usr/bin/env bash
# Builds and tests three configurations, each in a build directory of its own:
#   asan     AddressSanitizer, LeakSanitizer and UndefinedBehaviorSanitizer;
#            every test, each in a process of its own
#   release  Release without sanitizers, as users build the library; every
#            test, one process per test executable
#   tsan     ThreadSanitizer; only the executables that hold tests labelled
#            "threads", and only those tests
#
#   ./test.sh [ctest arguments...]      the arguments go to every phase's ctest
#
# VYR_TEST_PHASES picks phases ("asan release tsan" by default), VYR_TEST_JOBS
# the parallelism of builds and tests (all processors by default). Every phase
# runs; the script fails when any phase does.
set -uo pipefail
cd "$(dirname "$0")" || exit 1
scripts/install-deps || exit 1

jobs=${VYR_TEST_JOBS:-$(nproc)}
failed=()

# phase <name> <build dir> <build target> <ctest options> -- <cmake options...>
phase() {
    local name=$1 build=$2 target=$3 select=$4
    shift 5
    local start=$SECONDS
    echo "test.sh: $name: building $build"
    if ! cmake -S . -B "$build" -G Ninja -DVYR_BUILD_TESTS=ON "$@" >/dev/null ||
        ! cmake --build "$build" -j "$jobs" --target "$target"; then
        echo "test.sh: $name: build FAILED after $((SECONDS - start)) s"
        failed+=("$name")
        return
    fi
    local built=$SECONDS
    # shellcheck disable=SC2086 # the selection is a list of options
    ctest --test-dir "$build" --output-on-failure -j "$jobs" $select "${args[@]}"
    local rc=$?
    local verdict=passed
    if [ $rc -ne 0 ]; then
        verdict=FAILED
        failed+=("$name")
    fi
    echo "test.sh: $name: $verdict; built in $((built - start)) s, tested in $((SECONDS - built)) s"
}

args=("$@")
for p in ${VYR_TEST_PHASES:-asan release tsan}; do
    case $p in
    asan)
        ASAN_OPTIONS="detect_leaks=1:abort_on_error=0:strict_string_checks=1:detect_stack_use_after_return=1" \
            UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1" \
            phase asan build/asan all "" -- -DCMAKE_BUILD_TYPE=Debug -DVYR_SANITIZE=address -DVYR_TEST_PROCESS=test
        ;;
    release)
        phase release build/reltest all "" -- -DCMAKE_BUILD_TYPE=Release -DVYR_SANITIZE=OFF \
            -DVYR_TEST_PROCESS=executable
        ;;
    tsan)
        TSAN_OPTIONS="second_deadlock_stack=1" \
            phase tsan build/tsan vyr_threaded_tests "-L threads" -- -DCMAKE_BUILD_TYPE=Debug -DVYR_SANITIZE=thread \
            -DVYR_TEST_PROCESS=executable
        ;;
    *)
        echo "test.sh: no phase $p (asan, release, tsan)"
        failed+=("$p")
        ;;
    esac
done

if [ ${#failed[@]} -ne 0 ]; then
    echo "test.sh: FAILED: ${failed[*]}"
    exit 1
fi
echo "test.sh: every phase passed"
