#!/usr/bin/env bash
# The main job end to end: installs what is missing, builds, starts the SQL Server stand-in
# with a sample database in a private folder, registers the extended procedure and installs
# the agent, backs the sample database up into an ".akb" file through
# master..backupcommand from a T-SQL client (tsql), restores it under another name,
# compares the rows, prints the agent's reports and where the files are, and stops what it
# started.
#
#   scripts/demo.sh [--no-build | --prefix DIR] [--s3] [--mode N] [--cli]
#
# --no-build skips the package install and the build and uses the build tree as it is
# ($ARKWELL_BUILD_DIR, default build/). --prefix DIR uses instead the programs installed
# under the prefix DIR (/usr once the packages are installed, or the usr/ of a tree they
# were unpacked into). --s3 keeps the backup in object storage: it starts a one-node Ceph
# gateway on loopback (scripts/lib/ceph.sh, a minute or two), sets the agent's options for
# it as the console's Options dialog does (SetOptions, the secret key sealed to the agent's
# key), backs up into s3://arkwell-demo/backups/ and restores from there. --mode N writes
# the backup in the file's compression mode N (codec/FORMAT.md: 0 stored, 1 zlib level 1,
# the default, ... 10 to 12 zstd levels 1, 3 and 9).
# --cli runs the backup and the restore through the command line `arkwell` instead: the
# server added to a console server list in the folder, its certificate trusted by the
# fingerprint `arkwell servers trust` shows, then `arkwell backup`, `arkwell header` and
# `arkwell restore --as SampleCopy`.
# $ARKWELL_DEMO_DIR names the folder to work in (default: a new folder under /tmp); it is
# kept, so the files can be looked at.
# Exit status 0 when the restored rows equal the original ones.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build=${ARKWELL_BUILD_DIR:-$root/build}
instance=DEMO
service=ArkwellService$instance
rows=100

build_all=1
prefix=""
store=0
mode=1
cli=0
usage() { echo "usage: scripts/demo.sh [--no-build | --prefix DIR] [--s3] [--mode 0-12] [--cli]" >&2; exit 2; }
while [ $# -gt 0 ]; do
  case "$1" in
    --no-build) build_all=0 ;;
    --prefix) [ -n "${2:-}" ] || usage
              build_all=0; prefix=$(cd "$2" && pwd); shift ;;
    --s3) store=1 ;;
    --cli) cli=1 ;;
    --mode) [[ "${2:-}" =~ ^([0-9]|1[0-2])$ ]] || usage
            mode=$2; shift ;;
    *) usage ;;
  esac
  shift
done

if [ "$build_all" -eq 1 ]; then
  "$root/scripts/install-deps.sh"
  cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release
  cmake --build "$build" --parallel "$(nproc)" \
    --target arkwell-sqlserver arkwell-service xp_arkwell tapster arkwell-demo-helper arkwell-cli-program
fi

if [ -n "$prefix" ]; then  # the installed layout
  sqlserver=$prefix/sbin/arkwell-sqlserver
  agent=$prefix/lib/arkwell/arkwell-service
  library=$prefix/lib/arkwell/libxp_arkwell.so
  helper=$prefix/lib/arkwell/arkwell-demo-helper
  arkwell=$prefix/bin/arkwell
else
  sqlserver=$build/standin/server/arkwell-sqlserver
  agent=$build/agent/service/arkwell-service
  library=$build/xproc/libxp_arkwell.so
  helper=$build/tests/e2e/arkwell-demo-helper
  arkwell=$build/cli/arkwell
fi
tools=("$sqlserver" "$agent" "$library" "$helper")
[ "$cli" -eq 0 ] || tools+=("$arkwell")
for file in "${tools[@]}"; do
  [ -e "$file" ] || { echo "demo: $file is missing; build (or install) first, or drop --no-build" >&2; exit 1; }
done
if [ "$store" -eq 1 ]; then
  for tool in radosgw ceph-mon ceph-osd rclone; do
    command -v "$tool" >/dev/null || { echo "demo: --s3 needs $tool (scripts/install-deps.sh installs it)" >&2; exit 1; }
  done
fi
if [ "$cli" -eq 1 ]; then  # the command line names the console's compression choices
  case $mode in
    0) compression=none ;; 1) compression=fastest ;; 2) compression=normal ;; 3) compression=maximal ;;
    10) compression=zstd-1 ;; 11) compression=zstd-3 ;; 12) compression=zstd-9 ;;
    *) echo "demo: --cli writes modes 0 to 3 and 10 to 12" >&2; exit 2 ;;
  esac
fi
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
# shellcheck source=lib/ceph.sh
. "$root/scripts/lib/ceph.sh"
stop_all() {
  "$agent" --uninstall >/dev/null 2>&1 || true  # stops the agent the procedure started
  standin_stop
  [ "$store" -eq 0 ] || ceph_stop "$work/ceph"
}
trap stop_all EXIT
# rclone, the independent client, with the gateway as remote "store:"; the keys go in its
# environment, never on a command line.
store_rclone() {
  (unset AWS_CA_BUNDLE CURL_CA_BUNDLE
   RCLONE_CONFIG_STORE_TYPE=s3 RCLONE_CONFIG_STORE_PROVIDER=Ceph RCLONE_CONFIG_STORE_ENDPOINT=$CEPH_S3_ENDPOINT \
   RCLONE_CONFIG_STORE_ACCESS_KEY_ID=$CEPH_S3_ACCESS_KEY RCLONE_CONFIG_STORE_SECRET_ACCESS_KEY=$CEPH_S3_SECRET_KEY \
   RCLONE_CONFIG_STORE_FORCE_PATH_STYLE=true rclone --config /dev/null "$@")
}
bucket=arkwell-demo
store_region=us-east-1
if [ "$store" -eq 1 ]; then
  echo "== starting a one-node Ceph gateway on loopback (a minute or two)"
  ceph_start "$work/ceph" >"$work/ceph.out" 2>&1 ||
    { echo "demo: the object store did not start; see $work/ceph.out and $work/ceph/log" >&2; exit 1; }
  store_rclone mkdir "store:$bucket"
  echo "== object store at $CEPH_S3_ENDPOINT, bucket $bucket"
fi
standin_start

echo "== SQL Server stand-in (instance $instance) on 127.0.0.1:$port, folders under $work"
make_sample "$rows"
echo "== sample database Sample with $rows rows"

run_sql "EXEC sp_addextendedproc 'backupcommand', '$library'" >/dev/null
ARKWELL_DEMO_SQL_PASSWORD=$password "$helper" register-agent "$instance" "$agent"
"$agent" --install
echo "== extended procedure master..backupcommand registered; $service installed, not running"

if [ "$store" -eq 1 ]; then
  # As the console's Options dialog: the agent's options with the store's fields, the secret
  # key sealed to the key that the agent's GetOptions reply carries.
  options_reply=$(run_sql "EXEC master..backupcommand 'GetOptions'")
  options_payload=${options_reply#*|}
  [ "${options_reply%%|*}" = "0" ] && [ -n "$options_payload" ] ||
    { echo "demo: GetOptions failed: $options_reply" >&2; exit 1; }
  options_call=$(ARKWELL_DEMO_S3_SECRET_KEY=$CEPH_S3_SECRET_KEY \
    "$helper" store-options-call "$options_payload" "$CEPH_S3_ENDPOINT" "$store_region" "$CEPH_S3_ACCESS_KEY")
  set_output=$(run_sql "$options_call")
  [ "${set_output%%|*}" = "0" ] || { echo "demo: SetOptions failed: $set_output" >&2; exit 1; }
  echo "== agent options: S3Endpoint $CEPH_S3_ENDPOINT, S3Region $store_region, S3AccessKey $CEPH_S3_ACCESS_KEY, S3SecretKey sealed"
  backup_folder=s3://$bucket/backups/
else
  backup_folder=$work/backups
fi

if [ "$cli" -eq 1 ]; then
  # The console's server list in the demo's folder, the login's password remembered in it
  # (protected), read from a file, never from the command line.
  servers=$work/config/Server.xml
  (umask 077; printf '%s\n' "$password" >"$work/sa-password")
  "$arkwell" servers --servers-file "$servers" add "127.0.0.1,$port" --alias demo --login sa \
    --password-file "$work/sa-password"
  rm -f "$work/sa-password"
  fingerprint=$("$arkwell" servers --servers-file "$servers" trust demo --json 2>/dev/null |
                grep -o '"sha256":"[^"]*"' | cut -d'"' -f4 || true)
  echo "== arkwell servers trust demo --fingerprint $fingerprint"
  "$arkwell" servers --servers-file "$servers" trust demo --fingerprint "$fingerprint"
  echo "== arkwell backup demo Sample --to $backup_folder --file-name sample_full --compression $compression"
  "$arkwell" backup demo Sample --servers-file "$servers" --to "$backup_folder" --file-name sample_full \
    --compression "$compression"
else
  echo "== backup: master..backupcommand 'backup \"<job document>\"' (the agent starts on this call)"
  backup_output=$(run_sql "$("$helper" backup-call Sample "$backup_folder" sample_full "$mode")")
  printf '%s\n' "$backup_output"
fi
if [ "$store" -eq 1 ]; then
  akb=${backup_folder}sample_full.akb
  listing=$(store_rclone lsl "store:$bucket/backups/")
  printf '%s\n' "$listing" | grep -q ' sample_full\.akb$' || { echo "demo: the backup wrote no $akb" >&2; exit 1; }
  echo "== in the store (rclone lsl store:$bucket/backups/):"
  printf '%s\n' "$listing"
else
  akb=$work/backups/sample_full.akb
  [ -f "$akb" ] || { echo "demo: the backup wrote no $akb" >&2; exit 1; }
  written=$(od -An -tu1 -j13 -N1 "$akb" | tr -d ' ')
  [ "$written" = "$mode" ] || { echo "demo: $akb is in mode $written, not $mode" >&2; exit 1; }
  echo "== $akb: compression mode $written"
fi

if [ "$cli" -eq 1 ]; then
  echo "== arkwell header $akb"
  if [ "$store" -eq 1 ]; then
    ARKWELL_S3_SECRET_KEY=$CEPH_S3_SECRET_KEY "$arkwell" header "$akb" --servers-file "$servers" --s3-server demo
  else
    "$arkwell" header "$akb"
  fi
  echo "== arkwell restore demo $akb --as SampleCopy --data-folder $work/restored"
  "$arkwell" restore demo "$akb" --servers-file "$servers" --as SampleCopy --data-folder "$work/restored"
else
  moves=()
  while IFS= read -r logical; do
    [ -n "$logical" ] && moves+=("$logical=$work/restored/$logical.db")
  done < <(run_sql "SELECT name FROM Sample..sysfiles")
  echo "== restore of $akb as SampleCopy"
  restore_output=$(run_sql "$("$helper" restore-call "$akb" SampleCopy "${moves[@]}")")
  printf '%s\n' "$restore_output"
  
fi
original=$(run_sql "SELECT id, label FROM Sample..items ORDER BY id")
restored=$(run_sql "SELECT id, label FROM SampleCopy..items ORDER BY id")
count=$(printf '%s\n' "$restored" | grep -c '|' || true)
echo "== files"
echo "backup file:        $akb"
[ "$store" -eq 0 ] || echo "object store:       $work/ceph (stopped), gateway log $work/ceph/log"
echo "restored database:  $work/restored"
echo "agent history:      $work/agent/$instance/log.dat"
echo "stand-in log:       $work/sqlserver/ERRORLOG"
if [ "$original" = "$restored" ] && [ "$count" -eq "$rows" ]; then
  echo "== SampleCopy holds the $count rows of Sample: the demo succeeded"
else
  echo "== SampleCopy differs from Sample ($count of $rows rows): the demo failed" >&2
  exit 1
fi
