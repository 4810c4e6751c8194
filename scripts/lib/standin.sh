# Shared by the demo scripts: the SQL Server stand-in in a private folder, a T-SQL client
# for it, and the sample database. Source it after setting $sqlserver (the server program),
# $work (the folder), $instance and $FREETDSCONF; messages start with $demo_name. The
# server's own files go into $standin_dir when it is set (default $work), so that one
# script can run more than one server. The server makes its own self-signed certificate at
# its first start; $standin_force_encryption=no lets it take clients that do not encrypt
# the whole session. The T-SQL client always requires encryption and takes no certificate
# but the one that server made (a section of $FREETDSCONF per server, named after its port):
# whoever else answers on the port gets no login.
#
#   standin_start    writes the configuration (with a fresh sa password, or
#                    $standin_password when set), starts the server,
#                    waits until it listens and takes a login; sets $password, $port and
#                    $sqlserver_pid
#   standin_stop     stops it and removes the configuration that holds the password
#   run_sql BATCH... runs each batch through FreeTDS's tsql on the server at $port and
#                    prints the result rows, '|' between columns, without headings or counts
#   make_sample ROWS creates the database Sample with ROWS rows in Sample..items

sqlserver_pid=""

standin_start() {
  password=${standin_password:-$(od -An -N16 -tx1 /dev/urandom | tr -d ' \n')}
  local mask dir=${standin_dir:-$work}
  mask=$(umask)
  umask 077  # the configuration holds the password
  cat > "$dir/sqlserver.conf" <<CONF
instance_name = $instance
data_dir = $dir/sqlserver
port = 0
port_file = $dir/port
sa_password = $password
force_encryption = ${standin_force_encryption:-yes}
CONF
  [ -s "$FREETDSCONF" ] ||
    printf '[global]\n\ttds version = 7.4\n\tclient charset = UTF-8\n\tencryption = require\n' > "$FREETDSCONF"
  umask "$mask"

  rm -f "$dir/port"  # a server started again in the folder names its new port
  "$sqlserver" --config "$dir/sqlserver.conf" >"$dir/sqlserver.out" 2>&1 &
  sqlserver_pid=$!
  for _ in $(seq 1 200); do
    [ -s "$dir/port" ] && break
    kill -0 "$sqlserver_pid" 2>/dev/null || {
      echo "$demo_name: the stand-in ended at start:" >&2
      tail "$dir/sqlserver/ERRORLOG" >&2 || true
      exit 1
    }
    sleep 0.05
  done
  [ -s "$dir/port" ] || { echo "$demo_name: the stand-in did not start listening" >&2; exit 1; }
  port=$(cat "$dir/port")
  printf '[standin-%s]\n\thost = 127.0.0.1\n\tport = %s\n\tca file = %s\n' \
    "$port" "$port" "$dir/sqlserver/certificate.pem" >> "$FREETDSCONF"

  local ready=0
  for _ in $(seq 1 100); do
    [ "$(run_sql "SELECT 1" 2>/dev/null)" = "1" ] && { ready=1; break; }
    sleep 0.1
  done
  [ "$ready" -eq 1 ] || { echo "$demo_name: the stand-in refuses the login; its log is $dir/sqlserver/ERRORLOG" >&2; exit 1; }
}

standin_stop() {
  if [ -n "$sqlserver_pid" ]; then
    kill "$sqlserver_pid" 2>/dev/null || true
    wait "$sqlserver_pid" 2>/dev/null || true
    sqlserver_pid=""
  fi
  rm -f "${standin_dir:-$work}/sqlserver.conf"  # the password of a server that no longer runs
}

# The password goes in on standard input, never on a command line that other accounts
# could read.
run_sql() {
  { printf '%s\n' "$password"; printf '%s\ngo\n' "$@"; } |
    tsql -S "standin-$port" -U sa -P - -o fhq -t '|' | sed -E 's/ +\|/|/g; s/ +$//'
}

make_sample() {
  local inserts=""
  for i in $(seq 1 "$1"); do inserts+="INSERT INTO Sample..items VALUES ($i, 'item $i'); "; done
  run_sql "CREATE DATABASE Sample" "CREATE TABLE Sample..items (id int, label varchar(40))" "SET NOCOUNT ON; $inserts" >/dev/null
}
