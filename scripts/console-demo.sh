#!/usr/bin/env bash
# The console end to end: installs what is missing, builds, starts the SQL Server stand-in
# with a sample database in a private folder, registers the extended procedure and installs
# the agent (not running), writes the console's Server.xml naming that server, starts
# arkwell-manager on a private X display (Xvfb) and saves a picture of the screen once the
# console has refreshed the server: the group, the server and its databases.
#
#   scripts/console-demo.sh [--no-build] [--screenshot FILE] [--wizard DIR] [--views DIR]
#
# --no-build uses the build tree as it is ($ARKWELL_BUILD_DIR, default build/);
# --screenshot names the PNG file (default: console.png in the demo folder).
# --wizard DIR saves a picture of every page of the backup wizard into DIR instead (the
# sample database is switched to the full recovery model so that every type can be chosen).
# --views DIR saves pictures of the main window's three views into DIR instead: the
# sample database is made larger, a scheduled backup job is made and started from the Jobs
# view, and pictures show the Jobs view with that job, the History view with its backup and
# the In Progress view while the job's second backup runs (jobs.png, history.png,
# inprogress.png).
# $ARKWELL_DEMO_DIR names the folder to work in (default: a new folder under /tmp); it is
# kept. $ARKWELL_CONSOLE_DEMO_WAIT is how many seconds the refresh may take (default 30).
# Exit status 0 when the picture was saved.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build=${ARKWELL_BUILD_DIR:-$root/build}
instance=DEMO
rows=100
wait_seconds=${ARKWELL_CONSOLE_DEMO_WAIT:-30}

build_all=1
screenshot=""
wizard_dir=""
views=""
usage="usage: scripts/console-demo.sh [--no-build] [--screenshot FILE] [--wizard DIR] [--views DIR]"
while [ $# -gt 0 ]; do
  case "$1" in
    --no-build) build_all=0 ;;
    --screenshot) [ $# -ge 2 ] || { echo "$usage" >&2; exit 2; }
                  screenshot=$2; shift ;;
    --wizard) [ $# -ge 2 ] || { echo "$usage" >&2; exit 2; }
              wizard_dir=$2; shift ;;
    --views) [ $# -ge 2 ] || { echo "$usage" >&2; exit 2; }
             views=$(realpath -m "$2"); shift ;;
    *) echo "$usage" >&2; exit 2 ;;
  esac
  shift
done

if [ "$build_all" -eq 1 ]; then
  "$root/scripts/install-deps.sh"
  cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release
  cmake --build "$build" --parallel "$(nproc)" --target arkwell-sqlserver arkwell-service xp_arkwell tapster \
    arkwell-demo-helper arkwell-manager arkwell-server-list arkwell-screen-grab arkwell-wizard-shots \
    arkwell-views-shots
fi

sqlserver=$build/standin/server/arkwell-sqlserver
agent=$build/agent/service/arkwell-service
library=$build/xproc/libxp_arkwell.so
helper=$build/tests/e2e/arkwell-demo-helper
manager=$build/console/app/arkwell-manager
server_list=$build/console/tools/arkwell-server-list
grab=$build/console/tools/arkwell-screen-grab
wizard_shots=$build/console/tools/arkwell-wizard-shots
views_shots=$build/console/tools/arkwell-views-shots
for file in "$sqlserver" "$agent" "$library" "$helper" "$manager" "$server_list" "$grab"; do
  [ -e "$file" ] || { echo "console-demo: $file is missing; build first or drop --no-build" >&2; exit 1; }
done
if [ -d /run/systemd/system ]; then
  echo "console-demo: systemd runs here; the demo keeps everything in a private folder and needs the launcher" >&2
  exit 1
fi

work=${ARKWELL_DEMO_DIR:-$(mktemp -d /tmp/arkwell-console-demo-XXXXXX)}
mkdir -p "$work"/{sqlserver,config,agent,run,registry,xdg-config,xdg-run,user-keys}
chmod 700 "$work" "$work/xdg-run"
screenshot=${screenshot:-$work/console.png}
# Everything the stand-in, the procedure inside it, the agent and the console use.
export ARKWELL_CONFIG_DIR=$work/config ARKWELL_DATA_DIR=$work/agent ARKWELL_RUNTIME_DIR=$work/run \
       ARKWELL_REGISTRY_DIR=$work/registry FREETDSCONF=$work/freetds.conf \
       XDG_CONFIG_HOME=$work/xdg-config XDG_RUNTIME_DIR=$work/xdg-run ARKWELL_USER_CONFIG_DIR=$work/user-keys
unset ARKWELL_SQL_PORT
settings="$XDG_CONFIG_HOME/Norvale Software/Arkwell Manager"

demo_name=console-demo
# shellcheck source=lib/standin.sh
. "$root/scripts/lib/standin.sh"
# shellcheck source=lib/desktop.sh
. "$root/scripts/lib/desktop.sh"
manager_pid=""
stop_all() {
  [ -n "$manager_pid" ] && { kill "$manager_pid" 2>/dev/null || true; wait "$manager_pid" 2>/dev/null || true; }
  desktop_stop
  "$agent" --uninstall >/dev/null 2>&1 || true  # stops the agent the console's refresh started
  standin_stop
}
trap stop_all EXIT
umask 077  # the stand-in's configuration, the X cookie and the console's settings stay private
standin_start
make_sample "$rows"
if [ -n "$views" ]; then
  # Enough data that a backup runs for a while: twice 100 x 100 x 100 rows made from the sample's.
  run_sql "CREATE TABLE Sample..bulk (id int, label varchar(120))" \
    "INSERT INTO Sample..bulk SELECT a.id * 10000 + b.id * 100 + c.id, a.label + ' / ' + b.label + ' / ' + c.label FROM Sample..items a, Sample..items b, Sample..items c" \
    "INSERT INTO Sample..bulk SELECT id + 2000000, label + ' again' FROM Sample..bulk" >/dev/null
fi
run_sql "EXEC sp_addextendedproc 'backupcommand', '$library'" >/dev/null
ARKWELL_DEMO_SQL_PASSWORD=$password "$helper" register-agent "$instance" "$agent"
"$agent" --install
echo "== SQL Server stand-in (instance $instance) on 127.0.0.1:$port with database Sample; agent installed, not running"

# The server's own certificate, trusted as a user who was asked would have trusted it.
fingerprint=$(openssl x509 -noout -fingerprint -sha256 -in "$work/sqlserver/certificate.pem" | cut -d= -f2)
ARKWELL_DEMO_SQL_PASSWORD=$password "$server_list" "$settings" "Demo servers" "127.0.0.1,$port" sa "$fingerprint"
echo "== $settings/Server.xml names the server (its password stored protected)"

if [ -n "$wizard_dir" ]; then
  [ -e "$wizard_shots" ] || { echo "console-demo: $wizard_shots is missing; build first or drop --no-build" >&2; exit 1; }
  run_sql "ALTER DATABASE Sample SET RECOVERY FULL" >/dev/null
  mkdir -p "$wizard_dir"
  QT_QPA_PLATFORM=offscreen "$wizard_shots" "$settings" "$wizard_dir" >"$work/wizard.out" 2>&1 ||
    { echo "console-demo: the wizard pictures failed; see $work/wizard.out" >&2; cat "$work/wizard.out" >&2; exit 1; }
  echo "== backup wizard pages: $wizard_dir"
  echo "== folder: $work"
  exit 0
fi

# A private X display with its own cookie.
screen_size=1280x800
[ -n "$views" ] && screen_size=1600x900  # room for every column of the views
desktop_start "$screen_size"

if [ -n "$views" ]; then
  [ -e "$views_shots" ] || { echo "console-demo: $views_shots is missing; build first or drop --no-build" >&2; exit 1; }
  mkdir -p "$views" "$work/backups"
  echo "== the main window on display $DISPLAY: a job, its backup, and a second backup running"
  QT_QPA_PLATFORM=xcb "$views_shots" "$settings" "$views" "$work/backups" Sample 2>"$work/views.out" ||
    { echo "console-demo: the pictures of the views were not all saved; see $work/views.out" >&2; exit 1; }
  echo "== folder: $work (stand-in log: $work/sqlserver/ERRORLOG)"
  exit 0
fi

QT_QPA_PLATFORM=xcb "$manager" >"$work/manager.out" 2>&1 &
manager_pid=$!
echo "== arkwell-manager runs on display $DISPLAY; waiting for its refresh of the server"
# The refresh starts the agent through master..backupcommand and lists the databases; the
# agent's history file appears when it has answered.
for _ in $(seq 1 $((wait_seconds * 10))); do
  kill -0 "$manager_pid" 2>/dev/null || { echo "console-demo: arkwell-manager ended; see $work/manager.out" >&2; exit 1; }
  [ -e "$work/agent/$instance/log.dat" ] && break
  sleep 0.1
done
sleep 2  # the databases step and the tree follow the agent's answers
"$grab" "$screenshot"
echo "== screenshot: $screenshot"
echo "== folder: $work (stand-in log: $work/sqlserver/ERRORLOG, console output: $work/manager.out)"
