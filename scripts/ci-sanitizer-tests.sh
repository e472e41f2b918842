#!/usr/bin/env bash
# Builds and runs the tests of one sanitizer preset (asan or tsan; the tsan
# test preset picks the concurrency tests). A sanitizer report ends the test
# process with an error, so it fails the test and this script; so does any
# compiler warning.
set -euo pipefail
cd "$(dirname "$0")/.."
preset=${1:?usage: ci-sanitizer-tests.sh asan|tsan}

export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1:strict_string_checks=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
export TSAN_OPTIONS=${TSAN_OPTIONS:-halt_on_error=1:second_deadlock_stack=1:suppressions=$PWD/scripts/tsan.supp}

make --no-print-directory test PRESET="$preset" WERROR=ON
