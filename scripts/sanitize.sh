#!/usr/bin/env bash
# Builds the project with AddressSanitizer + UndefinedBehaviorSanitizer (build-asan/) and with
# ThreadSanitizer (build-tsan/), each in its own folder, and runs the tests there. Any report in
# our code fails the run; reports that belong to the database engine or the client libraries are
# suppressed in scripts/sanitize/*.supp, each with the reason.
#
#   scripts/sanitize.sh [asan|tsan|all] [ctest arguments...]
#   scripts/sanitize.sh asan -E browser_tests      # the C++ tests only, as CI runs them
set -euo pipefail
cd "$(dirname "$0")/.."
ROOT=$PWD
KIND=${1:-all}
[ $# -gt 0 ] && shift
JOBS=${JOBS:-$(nproc)}

# Line tables are enough for the reports' stacks and cost far less to build than full debug data.
common="-O1 -g1 -fno-omit-frame-pointer"
asan_flags="$common -fsanitize=address,undefined -fno-sanitize-recover=undefined"
tsan_flags="$common -fsanitize=thread"

# EWAITER_DETECT_LEAKS=0 turns the leak check off (CI: see .ci/run).
export ASAN_OPTIONS="detect_leaks=${EWAITER_DETECT_LEAKS:-1}:abort_on_error=0:detect_stack_use_after_return=0:strict_string_checks=0:halt_on_error=1"
export LSAN_OPTIONS="suppressions=$ROOT/scripts/sanitize/lsan.supp:print_suppressions=0"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1:suppressions=$ROOT/scripts/sanitize/ubsan.supp"
# detect_deadlocks=0: creating a database, the engine holds more than the 64 locks at once that
# ThreadSanitizer's lock-order detector can track, and the detector then stops the process with an
# internal CHECK failure. Races are still reported.
export TSAN_OPTIONS="suppressions=$ROOT/scripts/sanitize/tsan.supp:halt_on_error=0:exitcode=66:report_signal_unsafe=0:detect_deadlocks=0"

build_and_test() {
  local dir=$1 flags=$2
  shift 2
  if [ ! -f "$dir/build.ninja" ]; then
    cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=None -DEWAITER_BENCHMARKS=OFF \
      -DCMAKE_C_FLAGS="$flags" -DCMAKE_CXX_FLAGS="$flags" \
      -DCMAKE_EXE_LINKER_FLAGS="$flags" -DCMAKE_SHARED_LINKER_FLAGS="$flags"
  fi
  cmake --build "$dir" --parallel "$JOBS"
  (cd "$dir" && ctest --output-on-failure --parallel "$JOBS" "$@")
}

case "$KIND" in
  asan) build_and_test build-asan "$asan_flags" "$@" ;;
  tsan) build_and_test build-tsan "$tsan_flags" "$@" ;;
  all)
    build_and_test build-asan "$asan_flags" "$@"
    build_and_test build-tsan "$tsan_flags" "$@"
    ;;
  *) echo "usage: $0 [asan|tsan|all] [ctest arguments...]" >&2; exit 2 ;;
esac
