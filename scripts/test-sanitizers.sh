#!/usr/bin/env bash
# Builds the tests that need no window with AddressSanitizer,
# UndefinedBehaviorSanitizer and libstdc++'s checks (NORVEX_SANITIZERS) in a
# tree of their own and runs them. Any report fails the run. CI runs it after
# scripts/test.sh; run it alone the same way:
#
#     bash scripts/test-sanitizers.sh        # tree: build-asan (or $ASAN_BUILD_DIR)
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh
# ccache (picked up by CMakeLists.txt) shares its objects between clones:
# paths are taken relative to the clone and its folder is not hashed, so a
# fresh clone of the same sources builds from the cache.
export CCACHE_BASEDIR="${CCACHE_BASEDIR:-$PWD}" CCACHE_NOHASHDIR="${CCACHE_NOHASHDIR:-1}"

BUILD_DIR=${ASAN_BUILD_DIR:-build-asan}
WERROR=OFF
if [[ "${CI:-}" == "true" ]]; then WERROR=ON; fi
# -O1, as the sanitizers' authors advise: it compiles in half the time of
# -O2 under them and runs fast enough. Without NDEBUG, so asserts hold too.
cmake -S . -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -g" \
  -DNORVEX_SANITIZERS=ON -DNORVEX_BUILD_BENCHMARKS=OFF -DNORVEX_WARNINGS_AS_ERRORS=$WERROR

# Only the tests without the label "window": the window's tests need app and
# a screen, and run in scripts/test.sh.
cmake --build "$BUILD_DIR" --parallel "$(nproc)" --target norvex_tests_without_window

# Every report ends the program with a stack; LeakSanitizer runs at exit.
export ASAN_OPTIONS="detect_leaks=1:halt_on_error=1:abort_on_error=0:print_stacktrace=1:strict_init_order=1:check_initialization_order=1:detect_stack_use_after_return=1"
export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1"
export LSAN_OPTIONS="suppressions=$PWD/tests/sanitizers/lsan.supp:print_suppressions=0"
cd "$BUILD_DIR"
QT_QPA_PLATFORM=offscreen ctest --output-on-failure --parallel "$(nproc)" -LE window
