#!/usr/bin/env bash
# The console as a new user meets it: two SQL Server stand-ins, a window manager and
# arkwell-manager on a private X display, driven with real key presses and clicks (xdotool)
# through eight tasks, each result checked on the servers with tsql:
#
#   1 add both servers and install the server components on each; rename their group in
#     place, add a group and drag a server into it (Server.xml checked after each change)
#   2 back up now, without and with a password
#   3 restore the plain backup as a new database, then over a database another session
#     uses, the wizard closing the other connections
#   4 schedule backup jobs; stop a running backup of a large database, once from its
#     progress window and once from the Jobs view (nothing left of it, every view says so);
#     back it up and watch its progress window to the end
#   5 log shipping from the first server to the second
#   6 options, the history report, help and the update check
#   7 convert a backup into a native file, which RESTORE ... FROM DISK takes
#   8 give the first server a new certificate: the command line and the console refuse it,
#     naming both fingerprints; the console trusts the new one when asked
#
#   scripts/console-tour.sh [--no-build] DIR
#
# A picture of the screen is saved into DIR after every step, once for each screen size of
# $ARKWELL_TOUR_SIZES (default "1024x768 1440x900"): DIR/<size>/NN-step.png. Each size is a
# pass of its own with fresh servers. $ARKWELL_TOUR_TASKS names the tasks to run, in order
# (the task_ functions of lib/tour-steps.sh; default all), for trying a step again: the
# ones a task builds on must come before it. --no-build uses the build tree as it is
# ($ARKWELL_BUILD_DIR, default build/). $ARKWELL_DEMO_DIR names the folder to work in
# (default: a new folder under /tmp); it is kept. Exit status 0 when every check held, 77
# when the tour cannot run here (systemd runs); everything the tour started is stopped
# when it ends.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build=${ARKWELL_BUILD_DIR:-$root/build}
sizes=${ARKWELL_TOUR_SIZES:-1024x768 1440x900}
rows=100

build_all=1
shots=""
usage="usage: scripts/console-tour.sh [--no-build] DIR"
while [ $# -gt 0 ]; do
  case "$1" in
    --no-build) build_all=0 ;;
    -*) echo "$usage" >&2; exit 2 ;;
    *) [ -z "$shots" ] || { echo "$usage" >&2; exit 2; }
       shots=$(realpath -m "$1") ;;
  esac
  shift
done
[ -n "$shots" ] || { echo "$usage" >&2; exit 2; }

if [ "$build_all" -eq 1 ]; then
  "$root/scripts/install-deps.sh"
  cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release
  cmake --build "$build" --parallel "$(nproc)" --target arkwell-sqlserver arkwell-service xp_arkwell tapster \
    arkwell-manager arkwell-screen-grab arkwellserver_setup_file arkwell-cli-program
fi

sqlserver=$build/standin/server/arkwell-sqlserver
manager=$build/console/app/arkwell-manager
grab=$build/console/tools/arkwell-screen-grab
setup_program=$build/setup/arkwellserver_setup
cli=$build/cli/arkwell
for file in "$sqlserver" "$manager" "$grab" "$setup_program" "$cli"; do
  [ -e "$file" ] || { echo "console-tour: $file is missing; build first or drop --no-build" >&2; exit 1; }
done
for tool in xdotool openbox Xvfb tsql openssl python3; do
  command -v "$tool" >/dev/null || { echo "console-tour: $tool is missing; run scripts/install-deps.sh" >&2; exit 1; }
done
if [ -d /run/systemd/system ]; then
  echo "console-tour: systemd runs here; the tour keeps everything in a private folder and needs the launcher" >&2
  exit 77
fi

top=${ARKWELL_DEMO_DIR:-$(mktemp -d /tmp/arkwell-console-tour-XXXXXX)}
mkdir -p "$top" "$shots"
umask 077  # configurations, the X cookie and the console's settings stay private

demo_name=console-tour
# shellcheck source=lib/standin.sh
. "$root/scripts/lib/standin.sh"
# shellcheck source=lib/desktop.sh
. "$root/scripts/lib/desktop.sh"

failures=0
# check NAME COMMAND...: runs COMMAND; a failure is counted and the tour goes on.
check() {
  local name=$1
  shift
  if "$@"; then
    echo "   ok: $name"
  else
    echo "   FAILED: $name" >&2
    failures=$((failures + 1))
  fi
}

# The two servers of a pass: A is the source, B the destination of log shipping.
declare -A server_port server_password server_pid server_dir
start_server() {  # NAME
  instance=$1 standin_dir=$work/$1 standin_force_encryption=yes
  mkdir -p "$standin_dir"
  standin_start
  server_port[$1]=$port server_password[$1]=$password server_pid[$1]=$sqlserver_pid server_dir[$1]=$standin_dir
}
stop_servers() {
  local name
  for name in "${!server_pid[@]}"; do
    sqlserver_pid=${server_pid[$name]} standin_dir=${server_dir[$name]}
    standin_stop
    unset "server_pid[$name]"
  done
}
# sql NAME BATCH...: the result rows of each batch on server NAME.
sql() {
  local name=$1
  shift
  port=${server_port[$name]} password=${server_password[$name]} run_sql "$@"
}

stop_pass() {
  release_sample
  console_stop
  update_server_stop
  desktop_stop
  # The agents the setup installed: uninstalling stops them.
  local agent
  for agent in "$work"/agent/components/*/arkwell-service; do
    [ -x "$agent" ] && { "$agent" --uninstall >/dev/null 2>&1 || true; }
  done
  stop_servers
}

# shellcheck source=lib/tour-steps.sh
. "$root/scripts/lib/tour-steps.sh"

# One pass at one screen size, run in a subshell: its own servers, display, console and
# folders, all stopped when it ends. Exit status: the count of failed checks, at most 100.
run_pass() {
  local size=$1
  demo_name="console-tour $size"
  work=$top/$size
  # A pass starts afresh; only a folder an earlier tour made is removed.
  if [ -e "$work" ]; then
    [ -e "$work/.console-tour" ] || { echo "$demo_name: $work exists and is not a tour's folder" >&2; exit 100; }
    rm -rf "$work"
  fi
  mkdir -p "$work"/{config,agent,run,registry,xdg-config,xdg-run,user-keys,home,share,native}
  : > "$work/.console-tour"
  chmod 700 "$work" "$work/xdg-run"
  export ARKWELL_CONFIG_DIR=$work/config ARKWELL_DATA_DIR=$work/agent ARKWELL_RUNTIME_DIR=$work/run \
         ARKWELL_REGISTRY_DIR=$work/registry FREETDSCONF=$work/freetds.conf HOME=$work/home \
         XDG_CONFIG_HOME=$work/xdg-config XDG_RUNTIME_DIR=$work/xdg-run ARKWELL_USER_CONFIG_DIR=$work/user-keys \
         ARKWELL_CODER_THREADS=1  # the agents' backups of Big write for seconds: there is time to stop one
  unset ARKWELL_SQL_PORT
  pass_shots=$shots/$size
  mkdir -p "$pass_shots"
  rm -f "$pass_shots"/[0-9][0-9]-*.png
  trap stop_pass EXIT
  trap 'exit 100' INT TERM
  echo "== pass at $size (folder $work, pictures $pass_shots)"
  # One after the other: each registers its instance in the pass's registry at start.
  start_server TOURA
  start_server TOURB
  make_sample_on TOURA "$rows"
  make_big_on TOURA
  sql TOURA "ALTER DATABASE Sample SET RECOVERY FULL" >/dev/null  # its log can be backed up and shipped
  desktop_start "$size" wm
  update_server_start
  console_start
  tour_pass
  echo "== pass at $size: $failures check(s) failed"
  exit $((failures > 100 ? 100 : failures))
}

# The passes run side by side; each one's report follows when it has ended.
started=$SECONDS
pids=() logs=()
for size in $sizes; do
  ( run_pass "$size" ) >"$top/$size.log" 2>&1 &
  pids+=($!) logs+=("$top/$size.log")
done
trap 'kill "${pids[@]}" 2>/dev/null || true' INT TERM
failed=0
for i in "${!pids[@]}"; do
  status=0
  wait "${pids[$i]}" || status=$?
  cat "${logs[$i]}"
  failed=$((failed + status))
done
echo "== $((SECONDS - started)) seconds; pictures in $shots; folder $top"
if [ "$failed" -gt 0 ]; then
  echo "console-tour: $failed check(s) failed" >&2
  exit 1
fi
echo "== every check held"
