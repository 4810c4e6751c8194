#!/usr/bin/env bash
# Builds the system with a sanitizer in a build tree of its own and runs the tests there:
#
#   scripts/sanitize.sh [address|thread] [--ci] [ctest arguments...]
#
# address (the default): AddressSanitizer with LeakSanitizer and UndefinedBehaviorSanitizer
# in build-asan/, every test but the installed-root one (label package). thread:
# ThreadSanitizer in build-tsan/, the tests of the threaded parts (pipes, agent, jobs, the
# stand-in's sessions, scheduler and server, the codec's coder pool). --ci: the subset the
# test command runs (README.md), which builds only the programs it needs. The programs the
# tests start are instrumented too and their reports fail the test that started them
# (tests/sanitizers/ChildReports.cpp); the run fails when any report is left in the build
# tree's sanitizer-reports/ as well. Libraries' own reports are suppressed, each with its
# reason, in tests/sanitizers/*.supp.
#
# $ARKWELL_SANITIZE_BUILD_DIR chooses the build tree, $ARKWELL_SANITIZE_JOBS the parallel
# compile jobs and tests (default: the number of processors).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
kind=address
case "${1:-}" in
  address | thread) kind=$1; shift ;;
esac
ci=0
if [ "${1:-}" = --ci ]; then ci=1; shift; fi
jobs=${ARKWELL_SANITIZE_JOBS:-$(nproc)}
supp=$root/tests/sanitizers

# The test programs of each choice; empty: every program and test.
threaded=(pipes_unit_tests pipes_integration_tests agent_unit_tests agent_integration_tests jobs_unit_tests
  jobs_integration_tests standin_sql_unit_tests standin_agent_unit_tests standin_agent_process_tests
  standin_server_unit_tests standin_server_process_tests codec_unit_tests)
if [ "$kind" = address ]; then
  build=${ARKWELL_SANITIZE_BUILD_DIR:-$root/build-asan}
  programs=()
  [ "$ci" = 1 ] && programs=(pipes_unit_tests pipes_integration_tests codec_unit_tests jobs_unit_tests
    agent_unit_tests agent_integration_tests standin_sql_unit_tests standin_agent_process_tests)
else
  build=${ARKWELL_SANITIZE_BUILD_DIR:-$root/build-tsan}
  programs=("${threaded[@]}")
  [ "$ci" = 1 ] && programs=(pipes_unit_tests pipes_integration_tests codec_unit_tests agent_unit_tests
    standin_agent_unit_tests standin_server_unit_tests)
fi

launcher=()
command -v ccache >/dev/null && launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DARKWELL_SANITIZE="$kind" "${launcher[@]}" >/dev/null
selection=(-LE package)
if [ "${#programs[@]}" -gt 0 ]; then
  cmake --build "$build" --parallel "$jobs" --target "${programs[@]}"
  # in a sanitizer build each test is named after its program (cmake/Arkwell.cmake)
  selection=(-R "^($(IFS='|'; echo "${programs[*]}"))(\\.|\$)")
else
  cmake --build "$build" --parallel "$jobs"
fi

# Reports stop the process that makes them (UBSan, ASan) or fail it at its end (LSan, TSan).
export ASAN_OPTIONS=detect_leaks=1:halt_on_error=1
export LSAN_OPTIONS=suppressions=$supp/lsan.supp:print_suppressions=0
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1:suppressions=$supp/ubsan.supp
export TSAN_OPTIONS=suppressions=$supp/tsan.supp:second_deadlock_stack=1:print_suppressions=0
reports=$build/sanitizer-reports
rm -rf "$reports"
mkdir -p "$reports"
status=0
(cd "$build" && ctest --output-on-failure --parallel "$jobs" --timeout 600 "${selection[@]}" "$@") || status=$?

# Reports of processes that ended after their test program had looked (stopped at exit).
left=$(find "$reports" -type f)
if [ -n "$left" ]; then
  echo "Sanitizer reports of processes the tests started:" >&2
  for file in $left; do
    echo "== $file" >&2
    cat "$file" >&2
  done
  status=1
fi
exit "$status"
