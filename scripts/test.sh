#!/usr/bin/env bash
# The test command: installs what is missing, builds everything with warnings as
# errors, and runs every test.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${ARKWELL_BUILD_DIR:-$root/build}

"$root/scripts/install-deps.sh"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DARKWELL_WERROR=ON
cmake --build "$build" --parallel "$(nproc)"
cd "$build"
# The installed-root test (label package) builds a Debian root from the mirror, 5 to 11
# minutes on its own: it runs only with ARKWELL_PACKAGE_TESTS=1.
skip=(-LE package)
[ "${ARKWELL_PACKAGE_TESTS:-0}" = 1 ] && skip=()
ctest --output-on-failure --parallel "$(nproc)" --timeout 300 "${skip[@]}" "$@"
# Every fuzz target builds and survives a few seconds from its seeds, four at a time.
ARKWELL_FUZZ_PARALLEL=${ARKWELL_FUZZ_PARALLEL:-4} "$root/scripts/fuzz.sh" "${ARKWELL_FUZZ_SECONDS:-5}"
# The chosen programs under AddressSanitizer and ThreadSanitizer (README.md, scripts/sanitize.sh).
"$root/scripts/sanitize.sh" address --ci
"$root/scripts/sanitize.sh" thread --ci
