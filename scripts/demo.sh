#!/usr/bin/env bash
# The main job end to end: installs what is missing, builds, starts the SQL Server stand-in
# with a sample database in a private folder, registers the extended procedure and installs
# the agent, backs the sample database up into an ".akb" file through
# master..backupcommand from a T-SQL client (tsql), restores it under another name,
# compares the rows, prints the agent's reports and where the files are, and stops what it
# started.
#
#   scripts/demo.sh [--no-build | --prefix DIR]
#
# --no-build skips the package install and the build and uses the build tree as it is
# ($ARKWELL_BUILD_DIR, default build/). --prefix DIR uses instead the programs installed
# under the prefix DIR (/usr once the packages are installed, or the usr/ of a tree they
# were unpacked into). $ARKWELL_DEMO_DIR names the folder to work in
# (default: a new folder under /tmp); it is kept, so the files can be looked at.
# Exit status 0 when the restored rows equal the original ones.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build=${ARKWELL_BUILD_DIR:-$root/build}
instance=DEMO
service=ArkwellService$instance
rows=100

build_all=1
prefix=""
case "${1:-}" in
  "") ;;
  --no-build) build_all=0 ;;
  --prefix) [ -n "${2:-}" ] || { echo "usage: scripts/demo.sh [--no-build | --prefix DIR]" >&2; exit 2; }
            build_all=0; prefix=$(cd "$2" && pwd) ;;
  *) echo "usage: scripts/demo.sh [--no-build | --prefix DIR]" >&2; exit 2 ;;
esac

if [ "$build_all" -eq 1 ]; then
  "$root/scripts/install-deps.sh"
  cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release
  cmake --build "$build" --parallel "$(nproc)" \
    --target arkwell-sqlserver arkwell-service xp_arkwell tapster arkwell-demo-helper
fi

if [ -n "$prefix" ]; then  # the installed layout
  sqlserver=$prefix/sbin/arkwell-sqlserver
  agent=$prefix/lib/arkwell/arkwell-service
  library=$prefix/lib/arkwell/libxp_arkwell.so
  helper=$prefix/lib/arkwell/arkwell-demo-helper
else
  sqlserver=$build/standin/server/arkwell-sqlserver
  agent=$build/agent/service/arkwell-service
  library=$build/xproc/libxp_arkwell.so
  helper=$build/tests/e2e/arkwell-demo-helper
fi
for file in "$sqlserver" "$agent" "$library" "$helper"; do
  [ -e "$file" ] || { echo "demo: $file is missing; build (or install) first, or drop --no-build" >&2; exit 1; }
done
if [ -d /run/systemd/system ]; then
  echo "demo: systemd runs here; the demo keeps everything in a private folder and needs the launcher" >&2
  exit 1
fi

work=${ARKWELL_DEMO_DIR:-$(mktemp -d /tmp/arkwell-demo-XXXXXX)}
mkdir -p "$work"/{sqlserver,config,agent,run,registry,backups,restored}
chmod 700 "$work"
# Everything the stand-in, the procedure inside it, the agent and the clients use.
export ARKWELL_CONFIG_DIR=$work/config ARKWELL_DATA_DIR=$work/agent ARKWELL_RUNTIME_DIR=$work/run \
       ARKWELL_REGISTRY_DIR=$work/registry FREETDSCONF=$work/freetds.conf
unset ARKWELL_SQL_PORT

demo_name=demo
# shellcheck source=lib/standin.sh
. "$root/scripts/lib/standin.sh"
stop_all() {
  "$agent" --uninstall >/dev/null 2>&1 || true  # stops the agent the procedure started
  standin_stop
}
trap stop_all EXIT
standin_start

echo "== SQL Server stand-in (instance $instance) on 127.0.0.1:$port, folders under $work"
make_sample "$rows"
echo "== sample database Sample with $rows rows"

run_sql "EXEC sp_addextendedproc 'backupcommand', '$library'" >/dev/null
ARKWELL_DEMO_SQL_PASSWORD=$password "$helper" register-agent "$instance" "$agent"
"$agent" --install
echo "== extended procedure master..backupcommand registered; $service installed, not running"

echo "== backup: master..backupcommand 'backup \"<job document>\"' (the agent starts on this call)"
backup_output=$(run_sql "$("$helper" backup-call Sample "$work/backups" sample_full)")
printf '%s\n' "$backup_output"
akb=$work/backups/sample_full.akb
[ -f "$akb" ] || { echo "demo: the backup wrote no $akb" >&2; exit 1; }

moves=()
while IFS= read -r logical; do
  [ -n "$logical" ] && moves+=("$logical=$work/restored/$logical.db")
done < <(run_sql "SELECT name FROM Sample..sysfiles")
echo "== restore of $akb as SampleCopy"
restore_output=$(run_sql "$("$helper" restore-call "$akb" SampleCopy "${moves[@]}")")
printf '%s\n' "$restore_output"

original=$(run_sql "SELECT id, label FROM Sample..items ORDER BY id")
restored=$(run_sql "SELECT id, label FROM SampleCopy..items ORDER BY id")
count=$(printf '%s\n' "$restored" | grep -c '|' || true)
echo "== files"
echo "backup file:        $akb"
echo "restored database:  $work/restored"
echo "agent history:      $work/agent/$instance/log.dat"
echo "stand-in log:       $work/sqlserver/ERRORLOG"
if [ "$original" = "$restored" ] && [ "$count" -eq "$rows" ]; then
  echo "== SampleCopy holds the $count rows of Sample: the demo succeeded"
else
  echo "== SampleCopy differs from Sample ($count of $rows rows): the demo failed" >&2
  exit 1
fi
