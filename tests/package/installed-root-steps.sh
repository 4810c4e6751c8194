#!/bin/bash
# The checks of installed-root.sh, run as root inside the root the packages were installed
# into, in a network namespace of its own. Exit status 0 when every check held.
set -euo pipefail
export DEBIAN_FRONTEND=noninteractive

fail() {
  echo "installed root: $*" >&2
  exit 1
}
# owner:group and octal mode of PATH, as stat gives them
expect_owner() {
  local found
  found=$(stat -c '%U:%G %a' "$1") || fail "$1 is missing"
  [ "$found" = "$2 $3" ] || fail "$1 is $found, not $2 $3"
}

pids=()
# The agent the setup starts through the launcher is no child of ours: found by its record.
launched_agent() {
  local pid
  pid=$(cut -d' ' -f1 /run/arkwell/ArkwellService.pid 2>/dev/null) || return 0
  [ "$(readlink "/proc/$pid/exe" 2>/dev/null)" = /opt/arkwell/components/MSSQLSERVER/arkwell-service ] && echo "$pid"
  return 0
}
stop_all() {
  for pid in "${pids[@]}" $(launched_agent); do kill "$pid" 2>/dev/null || true; done
  for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null || true; done
  pids=()
}
trap stop_all EXIT

echo "== accounts and folders the packages made"
getent passwd arkwell >/dev/null || fail "no account arkwell"
getent passwd arkwell-sqlserver >/dev/null || fail "no account arkwell-sqlserver"
getent group arkwell-admin >/dev/null || fail "no group arkwell-admin"
expect_owner /etc/arkwell arkwell:arkwell 755
expect_owner /var/lib/arkwell arkwell:arkwell 755
expect_owner /run/arkwell root:root 755
expect_owner /run/arkwell/arkwell arkwell:arkwell 755
expect_owner /etc/arkwell-sqlserver root:arkwell-sqlserver 750
expect_owner /var/lib/arkwell-sqlserver arkwell-sqlserver:arkwell-sqlserver 700
expect_owner /usr/share/polkit-1/rules.d/arkwell-sqlserver.rules root:root 644
# What root runs: nothing another account may change.
others=$(find /usr/lib/arkwell /usr/sbin/arkwell-sqlserver \( ! -user root -o ! -group root -o -perm /022 \) -printf '%u:%g %m %p\n')
[ -z "$others" ] || fail "programs of the packages that others may change: $others"
odbcinst -q -d | grep -q . || fail "no ODBC driver is registered"

echo "== manual pages"
man -P cat arkwell-manager 2>/dev/null | grep -q "desktop console" || fail "man arkwell-manager shows nothing"
man -P cat arkwell-sqlserver 2>/dev/null | grep -q "stand-in" || fail "man arkwell-sqlserver shows nothing"

echo "== the stand-in as arkwell-sqlserver, with the README's settings"
password=$(od -An -N16 -tx1 /dev/urandom | tr -d ' \n')
install -m 640 -o root -g arkwell-sqlserver /usr/share/doc/arkwell-sqlserver/examples/sqlserver.conf \
  /etc/arkwell-sqlserver/sqlserver.conf
sed -i "s/^sa_password = .*/sa_password = $password/" /etc/arkwell-sqlserver/sqlserver.conf
export FREETDSCONF=/tmp/freetds.conf
# Only the certificate the stand-in makes at its first start is taken.
printf '[global]\n\ttds version = 7.4\n\tclient charset = UTF-8\n\tencryption = require\n\tca file = %s\n' \
  /var/lib/arkwell-sqlserver/certificate.pem >"$FREETDSCONF"
run_sql() {
  { printf '%s\n' "$password"; printf '%s\ngo\n' "$@"; } |
    tsql -H 127.0.0.1 -p 1433 -U sa -P - -o fhq -t '|' | sed -E 's/ +\|/|/g; s/ +$//'
}
# As its unit runs it: its account, its umask.
(umask 077 && exec setpriv --reuid arkwell-sqlserver --regid arkwell-sqlserver --init-groups \
  /usr/sbin/arkwell-sqlserver --config /etc/arkwell-sqlserver/sqlserver.conf) >/tmp/sqlserver.out 2>&1 &
pids+=($!)
ready=0
for _ in $(seq 1 300); do
  kill -0 "${pids[0]}" 2>/dev/null || { cat /tmp/sqlserver.out >&2; fail "the stand-in ended at its start"; }
  [ "$(run_sql "SELECT 1" 2>/dev/null)" = "1" ] && { ready=1; break; }
  sleep 0.1
done
[ "$ready" -eq 1 ] || fail "the stand-in takes no login"
[ "$(stat -c %U /proc/"${pids[0]}")" = arkwell-sqlserver ] || fail "the stand-in does not run as arkwell-sqlserver"

inserts=""
for i in $(seq 1 100); do inserts+="INSERT INTO Sample..items VALUES ($i, 'item $i'); "; done
run_sql "CREATE DATABASE Sample" "CREATE TABLE Sample..items (id int, label varchar(40))" "SET NOCOUNT ON; $inserts" >/dev/null
run_sql "EXEC sp_addextendedproc 'backupcommand', '/usr/lib/arkwell/libxp_arkwell.so'" >/dev/null

echo "== the agent as arkwell, for the default instance (its key written by root, as the setup does)"
ARKWELL_DEMO_SQL_PASSWORD=$password /usr/lib/arkwell/arkwell-demo-helper register-agent "" /usr/lib/arkwell/arkwell-service
expect_owner /etc/arkwell/protection.key arkwell:arkwell 600
setpriv --reuid arkwell --regid arkwell --init-groups /usr/lib/arkwell/arkwell-service >/tmp/agent.out 2>&1 &
pids+=($!)
for _ in $(seq 1 300); do
  [ -S /run/arkwell/arkwell/Hx4nLw8Jv2_ ] && break
  kill -0 "${pids[1]}" 2>/dev/null || { cat /tmp/agent.out >&2; fail "the agent ended at its start"; }
  sleep 0.1
done
[ -S /run/arkwell/arkwell/Hx4nLw8Jv2_ ] || fail "the agent's pipe did not come"
[ "$(stat -c %U /run/arkwell/arkwell/Hx4nLw8Jv2_)" = arkwell ] || fail "the agent's pipe is not its own"
[ "$(stat -c %U /proc/"${pids[1]}")" = arkwell ] || fail "the agent does not run as arkwell"

echo "== backup and restore through master..backupcommand"
install -d -m 750 -o arkwell -g arkwell /srv/arkwell-backups
backup=$(run_sql "$(/usr/lib/arkwell/arkwell-demo-helper backup-call Sample /srv/arkwell-backups sample_full)")
printf '%s\n' "$backup"
[ "${backup%%|*}" = 0 ] || { cat /tmp/agent.out >&2; fail "the backup failed"; }
[ "$(stat -c %U /srv/arkwell-backups/sample_full.akb)" = arkwell ] || fail "the backup file is not the agent's"
[ -z "$(find /srv/arkwell-backups -perm /022)" ] || fail "the backup folder holds files others may change"
moves=()
while IFS= read -r logical; do
  [ -n "$logical" ] && moves+=("$logical=/var/lib/arkwell-sqlserver/SampleCopy_$logical.db")
done < <(run_sql "SELECT name FROM Sample..sysfiles")
restore=$(run_sql "$(/usr/lib/arkwell/arkwell-demo-helper restore-call /srv/arkwell-backups/sample_full.akb SampleCopy "${moves[@]}")")
printf '%s\n' "$restore"
[ "${restore%%|*}" = 0 ] || { cat /tmp/agent.out >&2; fail "the restore failed"; }
original=$(run_sql "SELECT id, label FROM Sample..items ORDER BY id")
[ "$(run_sql "SELECT id, label FROM SampleCopy..items ORDER BY id")" = "$original" ] || fail "SampleCopy differs from Sample"
[ "$(printf '%s\n' "$original" | grep -c '|')" -eq 100 ] || fail "Sample lost rows"

echo "== owners and modes of what the programs made"
# Its certificate is public (mode 644); every other file, its key too, is its own alone.
others=$(find /var/lib/arkwell-sqlserver -mindepth 1 ! -name certificate.pem \( ! -user arkwell-sqlserver -o -perm /077 \) \
  -printf '%u %m %p\n')
[ -z "$others" ] || fail "the stand-in's files others may read or that are not its own: $others"
expect_owner /var/lib/arkwell-sqlserver/certificate.pem arkwell-sqlserver:arkwell-sqlserver 644
expect_owner /var/lib/arkwell-sqlserver/certificate.key arkwell-sqlserver:arkwell-sqlserver 600
others=$(find /etc/arkwell /var/lib/arkwell -mindepth 1 ! -user arkwell -printf '%u %m %p\n')
[ -z "$others" ] || fail "the agent's files it does not own: $others"
for key in /etc/arkwell/*.key; do expect_owner "$key" arkwell:arkwell 600; done

echo "== an agent that does not run: the caller hears why"
kill "${pids[1]}"
wait "${pids[1]}" 2>/dev/null || true
refused=$(run_sql "EXEC master..backupcommand 'GetVersion'")
printf '%s\n' "$refused"
case "$refused" in
  "-2|Can't start Arkwell Service. "?*) ;;
  *) fail "a call to an agent that cannot start says: $refused" ;;
esac

echo "== the setup, run as root as the console's wizard runs it, installs the agent where only root may write"
printf '\0%s\0' "$password" >/tmp/setup.passwords
/usr/lib/arkwell/arkwellserver_setup /VERYSILENT /SUPPRESSMSGBOXES /INENAMEMSSQLSERVER /SVCUSERarkwell /SQLUSERsa \
  /PASSWORDS/tmp/setup.passwords >/tmp/setup.out 2>&1 || { cat /tmp/setup.out >&2; fail "the setup failed"; }
components=/opt/arkwell/components/MSSQLSERVER
for folder in /opt/arkwell /opt/arkwell/components "$components" /etc/arkwell-launcher; do
  expect_owner "$folder" root:root 755
done
for file in arkwell-service libxp_arkwell.so libtapster.so; do expect_owner "$components/$file" root:root 755; done
others=$(find /opt/arkwell /etc/arkwell-launcher \( ! -user root -o -perm /022 \) -printf '%u:%g %m %p\n')
[ -z "$others" ] || fail "what the setup installed others may change: $others"
agent=$(cut -d' ' -f1 /run/arkwell/ArkwellService.pid)
[ "$(readlink /proc/"$agent"/exe)" = "$components/arkwell-service" ] || fail "the setup's agent does not run"
[ "$(stat -c %U /proc/"$agent")" = arkwell ] || fail "the setup's agent does not run as arkwell"
backup=$(run_sql "$(/usr/lib/arkwell/arkwell-demo-helper backup-call Sample /srv/arkwell-backups sample_setup)")
printf '%s\n' "$backup"
[ "${backup%%|*}" = 0 ] || { cat /run/arkwell/ArkwellService.log >&2; fail "the backup through the setup's agent failed"; }

echo "== a program folder the agent's account could change: root runs nothing from it"
# The launcher's program is no child of ours: it counts as ended once its program is gone
# (a process nobody reaped yet has none).
runs() { [ -n "$(readlink "/proc/$1/exe" 2>/dev/null)" ]; }
kill "$agent"
for _ in $(seq 1 300); do runs "$agent" || break; sleep 0.1; done
runs "$agent" && fail "the setup's agent does not stop"
chown arkwell "$components"
refused=$(run_sql "EXEC master..backupcommand 'GetVersion'")
printf '%s\n' "$refused"
case "$refused" in
  "-2|Can't start Arkwell Service. "*"$components/arkwell-service is not run"*"$components belongs to another account"*"owner arkwell"*) ;;
  *) fail "a start from a folder of the agent's account says: $refused" ;;
esac
before=$(sha256sum "$components/arkwell-service")
printf '\0%s\0' "$password" >/tmp/setup.passwords
/usr/lib/arkwell/arkwellserver_setup /VERYSILENT /SUPPRESSMSGBOXES /INENAMEMSSQLSERVER /SVCUSERarkwell /SQLUSERsa \
  /PASSWORDS/tmp/setup.passwords >/tmp/setup.out 2>&1 && fail "the setup wrote into a folder of the agent's account"
grep -q "$components belongs to another account" /tmp/setup.out || { cat /tmp/setup.out >&2; fail "the setup's refusal does not name the folder"; }
[ "$(sha256sum "$components/arkwell-service")" = "$before" ] || fail "the setup changed the agent in a folder of its account"
if [ -s /run/arkwell/ArkwellService.pid ] && runs "$(cut -d' ' -f1 /run/arkwell/ArkwellService.pid)"; then
  fail "an agent runs from a folder of its account"
fi
chown root "$components"
stop_all

echo "== without the ODBC driver the packages do not install"
apt-get remove --yes --quiet tdsodbc >/tmp/remove.out 2>&1 || { cat /tmp/remove.out >&2; fail "tdsodbc was not removed"; }
for package in arkwell-manager arkwell-server; do
  dpkg-query -W -f '${db:Status-Status}\n' "$package" 2>/dev/null | grep -qx installed &&
    fail "$package stayed installed without tdsodbc"
done
if dpkg -i /tmp/debs/arkwell-server_*.deb >/tmp/dpkg.out 2>&1; then
  fail "arkwell-server installed without tdsodbc"
fi
grep -q tdsodbc /tmp/dpkg.out || { cat /tmp/dpkg.out >&2; fail "the refusal does not name tdsodbc"; }
dpkg --remove arkwell-server >/dev/null

echo "== remove, then purge"
apt-get remove --yes --quiet arkwell-sqlserver >/dev/null
[ "$(dpkg-query -W -f '${db:Status-Abbrev}' arkwell-sqlserver)" = "rc " ] || fail "arkwell-sqlserver is not left in state rc"
# Packages installed from files are no longer known to apt once removed: dpkg purges them.
dpkg --purge arkwell-manager arkwell-server arkwell-sqlserver >/dev/null
left=$(dpkg-query -W -f '${binary:Package} ${db:Status-Abbrev}\n' 'arkwell-*' 2>/dev/null | grep -v ' un' || true)
[ -z "$left" ] || fail "packages left after purge: $left"
echo "== every check held"
