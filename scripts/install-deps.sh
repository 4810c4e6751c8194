#!/usr/bin/env bash
# Installs every Debian package that the build, the tests and the benchmarks need.
# Idempotent: does nothing when all packages are present.
set -euo pipefail

packages=(
  # toolchain
  build-essential cmake ninja-build pkg-config git
  # the fuzz targets (scripts/fuzz.sh): clang with libFuzzer and the sanitizers' runtimes
  clang-14 libclang-rt-14-dev
  # tests; libfaketime shifts the clock of the processes under a month of backups
  libgtest-dev libgmock-dev passwd libfaketime
  # libraries of the system
  zlib1g-dev libbz2-dev libdeflate-dev libisal-dev libdivsufsort-dev libzstd-dev libsodium-dev uuid-dev libsqlite3-dev libpugixml-dev
  libcurl4-openssl-dev
  # the command line's argument parser (headers only)
  libcli11-dev
  # tests: reading back the command line's JSON
  nlohmann-json3-dev
  # TLS for the stand-in's server side and the console's look at a server's certificate
  libssl-dev
  # trusted certificates, so that mail over STARTTLS can verify the server
  ca-certificates
  # SQL Server client side: ODBC with the TDS driver, and the command-line clients tests use
  unixodbc unixodbc-dev tdsodbc freetds-bin
  # the console: Qt 6 Widgets with print support and its test module, the platform plugins
  # (offscreen for the gui tests, xcb for the demo), an X server without a screen for the
  # demo, and fonts so that text has a size
  qt6-base-dev libqt6printsupport6 libqt6test6 qt6-qpa-plugins xvfb xauth fonts-dejavu-core
  # the console tour: a window manager, real key presses and clicks, and a loopback update
  # server
  openbox xdotool python3
  # tools the tests and benchmarks compare against
  sqlite3 openssl gzip bzip2 lbzip2 pigz zstd p7zip-full python3
  # a one-node object store for the backups kept in buckets (scripts/lib/ceph.sh), curl for
  # its start-up check, and two independent clients that check what landed
  radosgw ceph-mon ceph-osd ceph-mgr ceph-base curl rclone s3cmd
  # the spelling check of the sources
  codespell
  # reads the history report's PDF back as text
  poppler-utils
  # the Debian packages: CPack's dependency lookup (dpkg-shlibdeps, file) and the checkers
  # the packaging test runs (lintian, desktop-file-validate, systemd-analyze, and duk, the
  # JavaScript engine polkitd runs its rules with)
  dpkg-dev file lintian desktop-file-utils systemd duktape
  # the installed-root test: a clean Debian root from the machine's apt sources, a network
  # namespace of its own (unshare, ip) and a T-SQL client inside
  mmdebstrap iproute2 util-linux
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
# The conformance cases' third client runs on Node.js (18 or later) and installs its package
# with npm; a Node.js that brings its own npm is kept as it is.
command -v node >/dev/null && command -v npm >/dev/null || missing+=(nodejs npm)
[ ${#missing[@]} -eq 0 ] && exit 0

sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update -qq
$sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
