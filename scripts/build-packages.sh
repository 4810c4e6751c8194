#!/usr/bin/env bash
# Makes the Debian packages arkwell-manager, arkwell-server and arkwell-sqlserver with CPack
# from a build tree that is built already: its binaries are installed (stripped) into the
# packages as they are, nothing is compiled again.
#
#   scripts/build-packages.sh [BUILD_DIR [OUT_DIR]]
#
# BUILD_DIR: default $ARKWELL_BUILD_DIR, else build/. OUT_DIR: default BUILD_DIR/packages;
# it is emptied first. Prints the path of each package.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-${ARKWELL_BUILD_DIR:-$root/build}}
out=${2:-$build/packages}
[ -f "$build/CPackConfig.cmake" ] || { echo "build-packages: $build is no configured build tree" >&2; exit 1; }

rm -rf "$out"
mkdir -p "$out"
if ! cpack --config "$build/CPackConfig.cmake" -B "$out" >"$out/cpack.log" 2>&1; then
  cat "$out/cpack.log" >&2
  exit 1
fi
rm -rf "$out/_CPack_Packages"
ls "$out"/*.deb
