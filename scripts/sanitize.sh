#!/usr/bin/env bash
# Builds the system with a sanitizer in a build tree of its own and runs the tests there:
#
#   scripts/sanitize.sh [address|thread] [--ci] [ctest arguments...]
#
# address (the default): AddressSanitizer with LeakSanitizer and UndefinedBehaviorSanitizer,
# built with clang in build-asan/, every test but the installed-root one (label package).
# thread: ThreadSanitizer in build-tsan/, the programs of the threaded parts (below). --ci:
# the subset the test command runs (README.md), which builds only the programs it needs. The
# programs the tests start are instrumented too and their reports fail the test that
# started them (tests/sanitizers/ChildReports.cpp); the run fails when any report is left in
# the build tree's sanitizer-reports/ as well. Libraries' own reports are suppressed, each
# with its reason, in tests/sanitizers/*.supp. Warnings do not stop these builds: the test
# command's build judges them.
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

# The programs of the threaded parts: pipes, agent, jobs, the stand-in's sessions (sql),
# scheduler (agent) and server, the codec's coder pool.
threaded=(pipes_unit_tests pipes_integration_tests agent_unit_tests agent_integration_tests jobs_unit_tests
  jobs_integration_tests standin_sql_unit_tests standin_agent_unit_tests standin_agent_process_tests
  standin_server_unit_tests standin_server_process_tests codec_unit_tests)
# Of the codec's tests under ThreadSanitizer in CI, those of its threads; the rest is
# single-threaded coding, minutes under ThreadSanitizer.
codec_threads='codec_unit_tests\.(AKBFileTest\.(ZstdModesAreTheSameWithOneAndManyThreads|StoredBlocksWrittenInGroupsMatchEachBlockCodedAlone)|PpmModelTest\.(ThreadsCodeIndependently|KeptPoolCodesLikeAFreshOne))'
programs=("${threaded[@]}")
compilers=()
if [ "$kind" = address ]; then
  build=${ARKWELL_SANITIZE_BUILD_DIR:-$root/build-asan}
  [ "$ci" = 1 ] || programs=()  # every program and test
  # clang's runtime holds ASan and UBSan in one, so that UBSan's reports of the processes
  # a test starts go where log_path says too (GCC's libubsan writes them to standard error)
  compilers=(-DCMAKE_C_COMPILER=clang-14 -DCMAKE_CXX_COMPILER=clang++-14)
else
  build=${ARKWELL_SANITIZE_BUILD_DIR:-$root/build-tsan}
fi

launcher=()
command -v ccache >/dev/null && launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DARKWELL_SANITIZE="$kind" "${compilers[@]}" \
  "${launcher[@]}" >/dev/null
selection=(-LE package)
if [ "${#programs[@]}" -gt 0 ]; then
  cmake --build "$build" --parallel "$jobs" --target "${programs[@]}"
  # in a sanitizer build each test's name starts with its program's (cmake/Arkwell.cmake)
  chosen=$(IFS='|'; echo "${programs[*]}")
  [ "$kind" = thread ] && [ "$ci" = 1 ] && chosen=$(IFS='|'; echo "${programs[*]/codec_unit_tests/$codec_threads}")
  selection=(-R "^(${chosen})(\\.|\$)")
else
  cmake --build "$build" --parallel "$jobs"
fi

# Reports stop the process that makes them (UBSan, ASan) or fail it at its end (LSan, TSan).
export ASAN_OPTIONS=detect_leaks=1:halt_on_error=1
export LSAN_OPTIONS=suppressions=$supp/lsan.supp:print_suppressions=0
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1:suppressions=$supp/ubsan.supp
# Tests fork helpers that start a thread (a listener of another account) and only serve.
export TSAN_OPTIONS=suppressions=$supp/tsan.supp:second_deadlock_stack=1:print_suppressions=0:die_after_fork=0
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
