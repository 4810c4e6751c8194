# A one-node object store for the tests and the demo: a monitor, one OSD kept in memory and
# the S3 gateway, all on loopback under one folder, with one user whose keys the caller reads
# back. Sourced by bash scripts; the tests run it as a program (see the end of the file).
#
#   ceph_start DIR        starts the cluster under DIR (made if missing), waits until the
#                         gateway answers, and sets CEPH_S3_ENDPOINT, CEPH_S3_ACCESS_KEY,
#                         CEPH_S3_SECRET_KEY and CEPH_CONF
#   ceph_stop DIR         stops what ceph_start started (safe to call twice)
#   ceph_kill_gateway DIR kills the gateway with SIGKILL, as a crash would
#
# Every daemon listens on 127.0.0.1 only, shares one keyring in DIR and lives as long as one
# test; the gateway checks S3 signatures as any store does.

ceph_free_port() {
  python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])'
}

ceph_wait_for() {  # ceph_wait_for SECONDS COMMAND...: runs COMMAND until it succeeds
  local deadline=$((SECONDS + $1)); shift
  until "$@" >/dev/null 2>&1; do
    [ $SECONDS -lt $deadline ] || return 1
    sleep 0.2
  done
}

ceph_start() {
  local dir=$1
  mkdir -p "$dir"/{mon,osd,run,log}
  dir=$(cd "$dir" && pwd)
  local mon_port gw_port fsid
  mon_port=$(ceph_free_port)
  gw_port=$(ceph_free_port)
  fsid=$(cat /proc/sys/kernel/random/uuid)
  export CEPH_CONF=$dir/ceph.conf
  cat >"$CEPH_CONF" <<EOF
[global]
fsid = $fsid
mon host = v2:127.0.0.1:$mon_port
public network = 127.0.0.0/8
keyring = $dir/keyring
auth allow insecure global id reclaim = false
ms bind ipv6 = false
osd pool default size = 1
osd pool default min size = 1
osd pool default pg num = 8
osd pool default pgp num = 8
mon allow pool size one = true
mon allow pool delete = true
mon warn on pool no redundancy = false
mon data avail warn = 1
mon data avail crit = 0
osd crush chooseleaf type = 0
run dir = $dir/run
admin socket = $dir/run/\$name.asok
log file = $dir/log/\$name.log
pid file = $dir/run/\$name.pid
mon data = $dir/mon/\$cluster-\$id
osd data = $dir/osd/\$cluster-\$id
osd objectstore = memstore
memstore device bytes = 6442450944
osd max object size = 1073741824
[client.rgw.arkwell]
rgw frontends = beast endpoint=127.0.0.1:$gw_port
rgw data = $dir/rgw
rgw dns name = 127.0.0.1
rgw enable usage log = false
EOF
  echo "$gw_port" >"$dir/gateway.port"

  # One keyring for every daemon and client of this throwaway cluster.
  local keyring=$dir/keyring
  ceph-authtool --create-keyring "$keyring" --gen-key -n mon. --cap mon 'allow *' >/dev/null
  ceph-authtool "$keyring" --gen-key -n client.admin \
    --cap mon 'allow *' --cap osd 'allow *' --cap mgr 'allow *' >/dev/null
  ceph-authtool "$keyring" --gen-key -n osd.0 \
    --cap mon 'allow profile osd' --cap osd 'allow *' --cap mgr 'allow profile osd' >/dev/null
  ceph-authtool "$keyring" --gen-key -n client.rgw.arkwell \
    --cap mon 'allow rw' --cap osd 'allow rwx' --cap mgr 'allow rw' >/dev/null
  chmod 600 "$keyring"
  monmaptool --create --fsid "$fsid" --addv a "[v2:127.0.0.1:$mon_port]" "$dir/monmap" >/dev/null
  ceph-mon --mkfs -i a --monmap "$dir/monmap" --keyring "$keyring" -c "$CEPH_CONF"
  ceph-mon -i a -c "$CEPH_CONF"
  ceph_wait_for 60 ceph -c "$CEPH_CONF" mon stat || { echo "ceph: the monitor did not start" >&2; return 1; }

  local osd_uuid
  osd_uuid=$(cat /proc/sys/kernel/random/uuid)
  ceph -c "$CEPH_CONF" osd new "$osd_uuid" >/dev/null
  mkdir -p "$dir/osd/ceph-0"
  ceph-osd -i 0 --mkfs --osd-uuid "$osd_uuid" -c "$CEPH_CONF" 2>>"$dir/log/osd-mkfs.log"
  ceph-osd -i 0 -c "$CEPH_CONF"
  ceph_wait_for 60 sh -c "ceph -c '$CEPH_CONF' osd stat | grep -q '1 up'" ||
    { echo "ceph: the OSD did not come up" >&2; return 1; }

  mkdir -p "$dir/rgw"
  radosgw -n client.rgw.arkwell -c "$CEPH_CONF"
  export CEPH_S3_ENDPOINT=http://127.0.0.1:$gw_port
  ceph_wait_for 120 curl -sf "$CEPH_S3_ENDPOINT/" ||
    { echo "ceph: the gateway did not answer at $CEPH_S3_ENDPOINT" >&2; return 1; }

  export CEPH_S3_ACCESS_KEY=ARKWELLTESTACCESS01
  CEPH_S3_SECRET_KEY=$(head -c 30 /dev/urandom | base64 | tr -d '/+=' | head -c 40)
  export CEPH_S3_SECRET_KEY
  radosgw-admin -c "$CEPH_CONF" user create --uid=arkwell --display-name=arkwell \
    --access-key="$CEPH_S3_ACCESS_KEY" --secret-key="$CEPH_S3_SECRET_KEY" >/dev/null
  printf '%s\n%s\n%s\n' "$CEPH_S3_ENDPOINT" "$CEPH_S3_ACCESS_KEY" "$CEPH_S3_SECRET_KEY" \
    >"$dir/credentials"
  chmod 600 "$dir/credentials"
}

ceph_stop_daemon() {  # ceph_stop_daemon DIR NAME SIGNAL
  local pidfile=$1/run/$2.pid
  [ -f "$pidfile" ] || return 0
  local pid
  pid=$(cat "$pidfile")
  kill "-$3" "$pid" 2>/dev/null || true
  for _ in $(seq 100); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
  kill -KILL "$pid" 2>/dev/null || true
  rm -f "$pidfile"
}

ceph_kill_gateway() {
  ceph_stop_daemon "$1" client.rgw.arkwell KILL
}

ceph_stop() {
  local dir=$1
  [ -d "$dir/run" ] || return 0
  ceph_stop_daemon "$dir" client.rgw.arkwell TERM
  ceph_stop_daemon "$dir" osd.0 TERM
  ceph_stop_daemon "$dir" mon.a TERM
}

# Run as a program: ceph.sh start|stop|kill-gateway DIR
if [ "${BASH_SOURCE[0]}" = "$0" ]; then
  set -euo pipefail
  case "${1:-}" in
    start) ceph_start "$2" ;;
    stop) ceph_stop "$2" ;;
    kill-gateway) ceph_kill_gateway "$2" ;;
    *) echo "usage: $0 start|stop|kill-gateway DIR" >&2; exit 2 ;;
  esac
fi
