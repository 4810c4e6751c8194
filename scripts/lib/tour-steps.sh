# The steps of scripts/console-tour.sh: what a user does in the console for each task, and
# the checks of its result on the servers. Sourced by that script, which provides the
# servers (sql, server_port, server_password, server_dir), the desktop (lib/desktop.sh),
# check, $work, $pass_shots, $manager, $setup_program and $cli (the command line).
#
# The console is driven as a person at the keyboard drives it: menus by their Alt letters,
# wizard pages by Alt+N and Alt+F (Back Up Now by Enter alone), fields by Tab from the first
# field of the page, where the focus starts, tree nodes by typing their names, a grid's
# pop-up menu by the menu key. A mouse click is used only where the console offers no key
# (links, a column heading, buttons without a letter); its place is measured from the
# window's own size.

manager_pid="" main_window=""
# The server tree's first row and the height of a row, in the main window (a drag needs
# the mouse on them).
tree_top=${ARKWELL_TOUR_TREE_TOP:-58} tree_row=${ARKWELL_TOUR_TREE_ROW:-18}
step=0
server_a='(local)\TOURA'
backup_password='Tour-secret 1'

make_sample_on() {  # SERVER ROWS
  port=${server_port[$1]} password=${server_password[$1]} make_sample "$2"
}

# snap NAME: the picture of this step, numbered in the order taken.
snap() {
  step=$((step + 1))
  sleep 0.2  # the last key's repaint
  shot "$(printf '%s/%02d-%s.png' "$pass_shots" "$step" "$1")"
}

# A page of a wizard or a check behind it may wait for the server; a person waits a moment.
settle() { sleep "${1:-0.6}"; }

console_start() {
  (cd "$work/home" && exec "$manager") >"$work/manager.out" 2>&1 &
  manager_pid=$!
  # The welcome window opens over the main window at the first activation.
  local welcome id
  welcome=$(window_wait '^Welcome' 60)
  for id in $(xdotool search --onlyvisible --name 'Arkwell Manager'); do
    [ "$id" != "$welcome" ] && main_window=$id
  done
  [ -n "$main_window" ] || { echo "$demo_name: no main window" >&2; exit 1; }
}

# What the console runs, as the status bar's tool tip names it (a picture), and its threads as
# they stand (a file when gdb is here): what a task that does not end waits for.
console_stacks() {
  [ -n "$manager_pid" ] || return 0
  window_size "$main_window"
  xdotool mousemove --window "$main_window" 50 $((height - 10))
  sleep 1.5
  snap running-work
  command -v gdb >/dev/null || return 0
  local stacks=$work/manager-stacks-$step.txt
  gdb -p "$manager_pid" -batch -ex 'thread apply all bt 25' 2>/dev/null | grep -E '^(Thread|#)' >"$stacks" || true
  echo "$demo_name: the console's threads are in $stacks; its own frames:" >&2
  grep -E '^Thread|console::|jobs::|platform::|pipes::' "$stacks" >&2 || true
}

console_stop() {
  end_process "$manager_pid"
  manager_pid=""
}

# The size of window ID: sets $width and $height.
window_size() {
  eval "$(xdotool getwindowgeometry --shell "$1" | grep -E '^(WIDTH|HEIGHT)=')"
  width=$WIDTH height=$HEIGHT
}

main_focus() { window_focus "$main_window"; }

# window_on_screen ID: the whole window ID lies inside the screen.
window_on_screen() {
  local screen_width screen_height
  read -r screen_width screen_height < <(xdotool getdisplaygeometry)
  eval "$(xdotool getwindowgeometry --shell "$1" | grep -E '^(X|Y|WIDTH|HEIGHT)=')"
  [ "$X" -ge 0 ] && [ "$Y" -ge 0 ] && [ $((X + WIDTH)) -le "$screen_width" ] && [ $((Y + HEIGHT)) -le "$screen_height" ] ||
    { echo "   the window at ${X},${Y} (${WIDTH}x${HEIGHT}) leaves the ${screen_width}x${screen_height} screen" >&2; return 1; }
}

# tree_select NAME...: selects a node of the server tree by typing each name in turn, as
# the tree's search by typed text does, expanding the node before the next name.
tree_select() {
  main_focus
  window_size "$main_window"
  click_at "$main_window" 60 $((height - 60))  # the empty part of the tree takes the focus
  press Home
  local first=1 name
  for name in "$@"; do
    [ "$first" -eq 1 ] || press Right
    first=0
    typed "$name"
    sleep 0.6  # the next name is a new search
  done
}

# grid_menu ROW: opens the pop-up menu of row ROW (from 1) of the main window's grid with the
# menu key, the focus coming from the server tree.
grid_menu() {
  press Tab Tab ctrl+Home  # the page tabs, then the grid's first row
  local i
  for ((i = 1; i < $1; i++)); do press Down; done
  press Menu
  sleep 0.4
}

# task_end CAPTION SECONDS: waits for the progress window "<server>: CAPTION - <outcome>"
# to leave " - In Progress"; sets $task_window and $task_outcome.
task_end() {
  local caption=$1 seconds=${2:-60} id name
  task_window="" task_outcome=""
  for _ in $(seq 1 $((seconds * 5))); do
    for id in $(xdotool search --onlyvisible --name "$caption *- " 2>/dev/null || true); do
      name=$(xdotool getwindowname "$id" 2>/dev/null || true)
      case "$name" in
        *" - Successful"*) task_outcome=Successful ;;
        *" - Failed"*) task_outcome=Failed ;;
        *" - Canceled"*) task_outcome=Canceled ;;
        *) continue ;;
      esac
      task_window=$id
      return 0
    done
    sleep 0.2
  done
  echo "$demo_name: \"$caption\" did not end in $seconds seconds" >&2
  console_stacks
  task_outcome=Unfinished
  return 1
}

# task_close NAME: the picture of the ended task's window, then the window closed as its
# title bar's close button does.
task_close() {
  [ -n "$task_window" ] || return 0
  snap "$1"
  window_focus "$task_window"
  press alt+F4
  window_closed "$task_window" 10 || true
  task_window=""
}

# sql_rows SERVER COUNT BATCH: BATCH's one value equals COUNT on SERVER within 30 seconds.
sql_value_is() {
  local server=$1 want=$2 batch=$3 got=""
  for _ in $(seq 1 60); do
    got=$(sql "$server" "$batch" 2>/dev/null | tail -1)
    [ "$got" = "$want" ] && return 0
    sleep 0.5
  done
  echo "   $server: \"$batch\" gave \"$got\", not \"$want\"" >&2
  return 1
}

sql_count_reaches() {  # SERVER LEAST BATCH: the count BATCH gives comes to at least LEAST
  local server=$1 least=$2 batch=$3 got=""
  for _ in $(seq 1 60); do
    got=$(sql "$server" "$batch" 2>/dev/null | tail -1)
    [[ "$got" =~ ^[0-9]+$ ]] && [ "$got" -ge "$least" ] && return 0
    sleep 0.5
  done
  echo "   $server: \"$batch\" gave \"$got\", less than \"$least\"" >&2
  return 1
}

agent_answers() {  # SERVER
  sql "$1" "EXEC master..backupcommand 'GetVersion'" 2>/dev/null | grep -q '^0|'
}

# A task that lost its way (a window that did not come or go): its picture, then every
# window but the main one closed, as a person would before the next task.
task_stopped() {
  echo "   FAILED: $1 stopped before its end" >&2
  failures=$((failures + 1))
  snap "$1-stopped"
  local id
  for _ in 1 2 3; do
    for id in $(xdotool search --onlyvisible --name 'Arkwell Manager' 2>/dev/null || true); do
      [ "$id" = "$main_window" ] && continue
      window_focus "$id" || continue
      press Escape
      sleep 0.3
      xdotool search --onlyvisible --name '' 2>/dev/null | grep -qx "$id" && press alt+F4
    done
    sleep 0.5
  done
}

# not_tried WHAT: a check that cannot be made because an earlier step failed.
not_tried() {
  echo "   FAILED: $1: not tried" >&2
  failures=$((failures + 1))
}

# ---- 1: add the servers and install the server components ---------------------------

add_server() {  # SERVER_NAME PASSWORD
  main_focus
  press alt+f s
  window_wait '^Add SQL Server' >/dev/null || return 1
  typed "$1"
  press alt+s Tab
  typed sa
  press Tab
  typed "$2"
  snap add-server
  press Return
  window_gone '^Add SQL Server' 10 || return 1
  # The first refresh meets the server's self-signed certificate: shown once, trusted.
  window_focus "$(window_wait '^Server Certificate')" || return 1
  snap certificate
  press alt+t
  window_gone '^Server Certificate' 10 || return 1
  settle 2  # the first refresh of the new server
}

# The install wizard on the selected server: built-in account, the SQL Server login sa.
install_components() {  # PASSWORD SHOT
  main_focus
  press alt+a i
  window_wait '^Install or Upgrade' >/dev/null || return 1
  settle
  press alt+n
  settle
  # Windows authentication is checked and has the focus; the arrow moves to SQL Server
  # authentication.
  press Down Tab
  typed sa
  press Tab
  typed "$1"
  snap "$2-login"
  press alt+n
  settle 2  # the login is tried on the server
  snap "$2-summary"
  press alt+f
  task_end 'Server Component Installation' 120 || true
}

# What the setup does when the console runs it, done from here so that the tasks after
# this one still meet an agent when the console's install failed.
install_by_hand() {  # INSTANCE SERVER
  local passwords=$work/setup-passwords
  printf '\0%s\0' "${server_password[$2]}" > "$passwords"
  "$setup_program" /VERYSILENT /SUPPRESSMSGBOXES "/INENAME$1" /SVCUSERroot /SQLUSERsa "/PASSWORDS$passwords" \
    >"$work/setup-$1.out" 2>&1 || echo "$demo_name: the setup of $1 failed; see $work/setup-$1.out" >&2
}

task_add_and_install() {
  echo "== 1 add both servers and install the server components"
  window_focus "$(window_wait '^Welcome')" || return 1
  snap welcome
  press alt+c
  window_gone '^Welcome' 10 || return 1
  add_server "$server_a" "${server_password[TOURA]}" || return 1
  snap server-added
  install_components "${server_password[TOURA]}" install-a || return 1
  task_close install-a-end
  check "the console installed the agent on $server_a" agent_answers TOURA
  agent_answers TOURA || install_by_hand TOURA TOURA

  # The second server by address and port, the form a remote server takes.
  server_b="127.0.0.1,${server_port[TOURB]}"
  add_server "$server_b" "${server_password[TOURB]}" || return 1
  install_components "${server_password[TOURB]}" install-b || return 1
  task_close install-b-end
  check "the console installed the agent on $server_b" agent_answers TOURB
  agent_answers TOURB || install_by_hand TOURB TOURB

  tree_select "$server_a"
  press F5
  settle 3
  tree_select "$server_b"
  press F5
  settle 3
  snap installed
}

# ---- 1b: groups: rename in place, add one, drag a server into it ------------------------

server_xml=""  # the console's, set when a pass starts
# server_xml_has TEXT: Server.xml on disk holds TEXT now (the console saves each change).
server_xml_has() {
  python3 -c 'import sys; sys.exit(0 if sys.argv[2] in open(sys.argv[1], "rb").read().decode("utf-16") else 1)' \
    "$server_xml" "$1" 2>/dev/null
}

# server_xml_parent NAME GROUP: in Server.xml on disk, node NAME lies directly in GROUP.
server_xml_parent() {
  python3 - "$server_xml" "$1" "$2" <<'PY' 2>/dev/null
import sys, xml.etree.ElementTree as ET
nodes = [(e.get("Name"), int(e.get("Level"))) for e in ET.fromstring(open(sys.argv[1], "rb").read().decode("utf-16")).iter("Server")]
for i, (name, level) in enumerate(nodes):
    if name == sys.argv[2]:
        parent = next((n for n, l in reversed(nodes[:i]) if l == level - 1), None)
        sys.exit(0 if parent == sys.argv[3] else 1)
sys.exit(1)
PY
}

# tree_row_y ROW: the middle of row ROW (from 0) of the server tree, in the main window.
tree_row_y() { echo $((tree_top + tree_row * $1 + tree_row / 2)); }

# drag_row FROM TO: a left-button drag in the server tree from row FROM onto row TO, in
# steps, as a hand moves.
drag_row() {
  local from to y
  from=$(tree_row_y "$1") to=$(tree_row_y "$2")
  main_focus
  xdotool mousemove --window "$main_window" 60 "$from" sleep 0.2 mousedown 1 sleep 0.2
  for y in $(seq "$from" 4 "$to"); do xdotool mousemove --window "$main_window" 64 "$y" sleep 0.03; done
  xdotool mousemove --window "$main_window" 66 "$to" sleep 0.4 mouseup 1
  sleep 0.5
}

task_groups() {
  echo "== 1b rename the group in place, add a group and drag a server into it"
  tree_select 'Microsoft SQL Server'
  press F2  # the name opens for editing in place
  settle 0.5
  press ctrl+a
  typed Production
  snap group-renaming
  press Return
  settle
  check "the group renamed with F2 is saved at once" server_xml_has 'Name="Production"'
  press alt+e e  # Edit on the Edit menu: the same editor
  settle 0.5
  press End
  typed ' servers'
  press Return
  settle
  snap group-renamed
  check "the group renamed from Edit is saved at once" server_xml_has 'Name="Production servers"'
  press alt+f g
  window_wait '^Add Group' >/dev/null || return 1
  typed Nightly
  press Return
  window_gone '^Add Group' 10 || return 1
  check "the added group is saved at once" server_xml_has 'Name="Nightly"'
  # Rows: 0 the group, 1 and 2 the servers, 3 the new group inside it.
  tree_select 'Production servers'
  snap group-added
  drag_row 2 3
  snap server-dragged  # the path above the views names the new group
  check "the dragged server is saved in its new group" server_xml_parent "$server_b" Nightly
  tree_select 'Production servers' Nightly
  press Right  # the group shows its server, for the tasks after this one
  settle
}

# ---- 2: back up now, without and with a password --------------------------------------

# Back Up Now from the keyboard alone: Enter presses Next on each page and Finish on the
# summary; each page starts with the focus on its first field.
backup_now() {  # PASSWORD (empty: none) SHOT
  tree_select "$server_a" Sample
  press alt+a b
  window_wait '^Back Up' >/dev/null || return 1
  settle
  snap "$2-first-page"  # the focus on the first field
  press Return  # the server
  settle
  snap "$2-databases"
  press Return  # Full, with Sample chosen from the tree
  settle
  press Return  # the server's backup folder
  settle
  if [ -n "$1" ]; then
    # From compression, the first field: encryption, its key type, the password and its
    # confirmation.
    press Tab Tab space Tab Tab
    typed "$1"
    press Tab
    typed "$1"
  fi
  snap "$2-compression"
  press Return
  settle
  snap "$2-summary"
  press Return  # Finish
  task_end 'Back Up' 120 || true
  task_close "$2-end"
}

backups_of() {  # SERVER DATABASE: the backup files of DATABASE, newest first
  ls -t "${server_dir[$1]}"/sqlserver/*/*"_$2_"*.akb 2>/dev/null || true
}

second_file() { [ -s "$2" ] && [ "$2" != "$1" ]; }

header_says() {  # SERVER FILE PATTERN: the agent's header reply for FILE matches PATTERN
  sql "$1" "EXEC master..backupcommand 'RestoreHeader \"$2\"'" 2>/dev/null | grep -q "$3"
}

task_backup() {
  echo "== 2 back up now, without and with a password"
  backup_now "" backup-plain || return 1
  check "the plain backup ended well" [ "$task_outcome" = Successful ]
  plain_backup=$(backups_of TOURA Sample | head -1)
  check "the plain backup file exists" [ -s "$plain_backup" ]
  check "the plain backup's header reads without a password" header_says TOURA "$plain_backup" '|Sample|'

  backup_now "$backup_password" backup-secret || return 1
  check "the backup with a password ended well" [ "$task_outcome" = Successful ]
  secret_backup=$(backups_of TOURA Sample | head -1)
  check "a second backup file exists" second_file "$plain_backup" "$secret_backup"
  check "the second backup asks for its password" header_says TOURA "$secret_backup" 'No password specified'
}

# ---- 3: restore as a new database -----------------------------------------------------

# The password link of the restore wizard's required files, at the right of its banner.
enter_restore_password() {  # PASSWORD
  local wizard
  wizard=$(window_wait '^Restore') || return 1
  window_size "$wizard"
  click_at "$wizard" $((width - 71)) 94
  window_wait '^Enter password' 10 >/dev/null || return 1
  typed "$1"
  press Return
  window_gone '^Enter password' 10 || return 1
}

task_restore() {
  echo "== 3 restore the backup with a password as a new database"
  tree_select "$server_a" Sample
  press alt+a r
  window_wait '^Restore' >/dev/null || return 1
  settle 1.5  # the history of the database
  # From the history (the default, the focus on it): the newest restore point, the backup
  # with a password.
  press Tab Tab Tab Down
  settle
  snap restore-point
  press alt+n
  settle 2
  snap restore-locked
  enter_restore_password 'not the password' || return 1
  settle 3
  snap restore-wrong-password
  enter_restore_password "$backup_password" || return 1
  settle 4  # the agent opens the file with it
  snap restore-unlocked
  press alt+n
  settle
  # Create new database, named in the field beside it.
  press Down Tab
  typed SampleCopy
  settle
  snap restore-destination
  press alt+n
  settle
  press alt+n
  settle
  snap restore-summary
  press alt+f
  task_end 'Restore' 120 || true
  task_close restore-end
  check "SampleCopy holds the $rows rows" sql_value_is TOURA "$rows" "SELECT COUNT(*) FROM SampleCopy..items"
}

# ---- 3b: restore over a database in use -------------------------------------------------

# A user's session in Sample, held open through a FIFO until the restore closes it or the
# pass ends.
holder_pid=""
hold_sample() {
  local fifo=$work/holder.fifo
  rm -f "$fifo"
  mkfifo "$fifo"
  tsql -S "standin-${server_port[TOURA]}" -U sa -P - <"$fifo" >"$work/holder.out" 2>&1 &
  holder_pid=$!
  exec 7>"$fifo"
  printf '%s\nUSE Sample\ngo\n' "${server_password[TOURA]}" >&7
}
release_sample() {
  [ -n "$holder_pid" ] || return 0
  exec 7>&-
  end_process "$holder_pid"
  holder_pid=""
}
sample_sessions_query="SELECT COUNT(*) FROM master..sysprocesses WHERE dbid = DB_ID(N'Sample') AND spid > 50"

task_restore_in_use() {
  echo "== 3b restore the plain backup over Sample while another session uses it"
  sql TOURA "INSERT INTO Sample..items VALUES (0, 'after the backups')" >/dev/null  # gone once restored
  hold_sample
  check "another session uses Sample" sql_count_reaches TOURA 1 "$sample_sessions_query"
  tree_select "$server_a" Sample
  press alt+a r
  window_wait '^Restore' >/dev/null || return 1
  settle 1.5
  # From the history, the newest first: the second point, the plain backup.
  press Tab Tab Tab Down Down
  settle
  snap inuse-point
  press alt+n
  settle 2
  snap inuse-files
  press alt+n
  settle 2  # the other connections are counted
  snap inuse-destination  # how many, and the offer, off
  press alt+c  # Close the other connections for the restore
  settle 0.3
  snap inuse-destination-closing
  press alt+n
  settle
  press Down  # the tail of the log discarded
  snap inuse-tail
  press alt+n
  settle
  press alt+n
  settle
  snap inuse-summary
  press alt+f
  task_end 'Restore' 120 || true
  task_close inuse-end
  check "the restore over Sample in use ended well" [ "$task_outcome" = Successful ]
  check "no other session is left in Sample" sql_value_is TOURA 0 "$sample_sessions_query"
  check "Sample holds the $rows rows of the backup again" sql_value_is TOURA "$rows" "SELECT COUNT(*) FROM Sample..items"
  check "Sample is open to every user again" sql_value_is TOURA MULTI_USER \
    "SELECT CAST(DATABASEPROPERTYEX('Sample', 'UserAccess') AS varchar(20))"
  release_sample
}

# ---- 4: schedule jobs -----------------------------------------------------------------

# A schedule from the editor with its defaults (every weekday at midnight).
create_schedule() {
  window_wait '^Schedule Editor' 10 >/dev/null || return 1
  settle
  press alt+o
  window_gone '^Schedule Editor' 10 || return 1
  settle
}

job_count() {  # SERVER PATTERN
  sql "$1" "SELECT COUNT(*) FROM msdb..sysjobs WHERE name LIKE '$2'" 2>/dev/null | tail -1
}

task_schedule() {
  echo "== 4 schedule a full and a differential backup job, and start one"
  tree_select "$server_a" Sample
  press alt+a s
  window_wait '^Schedule Backup Jobs' >/dev/null || return 1
  settle
  press alt+n
  settle
  press Tab space  # Differential beside Full
  snap schedule-types
  press alt+n
  settle
  press alt+n
  settle
  press alt+n
  settle
  press Tab Tab space  # Create on the Full page, from its tab
  create_schedule || return 1
  press shift+Tab shift+Tab Right  # the Differential page
  settle
  press Tab Tab space
  create_schedule || return 1
  snap schedule-schedules
  press alt+n
  settle
  snap schedule-summary
  press alt+f
  task_end 'Job Creation' 60 || true
  task_close schedule-end
  check "the full backup job is in msdb" [ "$(job_count TOURA 'Backup full job%')" = 1 ]
  check "the differential backup job is in msdb" [ "$(job_count TOURA 'Backup differential job%')" = 1 ]

  # The Jobs view sorted by type (the grid keeps that order from now on): Differential,
  # Full. Start the full job from its pop-up menu.
  click_at "$main_window" 385 126  # the heading Type
  tree_select "$server_a" Sample
  settle
  snap jobs-view
  # Every column can be reached: the grid's row scrolled to its last column, Next Run.
  press Tab Tab ctrl+Home End
  settle 0.3
  snap jobs-next-run
  tree_select "$server_a" Sample
  settle
  local runs
  runs=$(job_runs TOURA 'Backup full job%')  # its schedule may have run it already
  start_job 2 job-started
  check "the started full backup job ran" sql_count_reaches TOURA $((runs + 1)) "$(job_runs_query 'Backup full job%')"
}

# ---- 4b: stop a running backup, from its progress window and from the Jobs view ------

# The database Big (76,458 rows of 2,304 characters that compress little, about 300 MB):
# with one coder thread its backup writes for seconds, with the slowest compression for
# most of a minute.
make_big_on() {  # SERVER
  local filler="CONVERT(varchar(36), NEWID())" i rows=1
  for i in $(seq 1 6); do filler="$filler + $filler"; done  # 64 of them, 2304 characters
  sql "$1" "CREATE DATABASE Big" "CREATE TABLE Big..wide (id int, filler varchar(4000))" \
    "INSERT INTO Big..wide VALUES (0, $filler)" >/dev/null
  for i in $(seq 1 16); do
    sql "$1" "INSERT INTO Big..wide SELECT id + $rows, $filler FROM Big..wide" >/dev/null
    rows=$((rows * 2))
  done
  sql "$1" "INSERT INTO Big..wide SELECT id + $rows, $filler FROM Big..wide WHERE id < $((rows / 6))" >/dev/null
}

big_files() { ls "${server_dir[TOURA]}"/sqlserver/*/*_Big_*.akb* 2>/dev/null || true; }
nothing_of_big_left() { [ -z "$(big_files)" ]; }
# Waits until a backup of Big has begun to write its .partial file.
big_backup_writes() {
  local file
  for _ in $(seq 1 300); do
    for file in "${server_dir[TOURA]}"/sqlserver/*/*_Big_*.akb.partial; do [ -s "$file" ] && return 0; done
    sleep 0.1
  done
  echo "   no backup of Big began" >&2
  return 1
}
stopped_backups() {  # the agent's history rows that say they were stopped (only Big's are)
  sql TOURA "EXEC master..backupcommand 'GetBackupLog'" 2>/dev/null | grep -c 'The operation was stopped at' || true
}
job_ids() { sql TOURA "SELECT CAST(job_id AS varchar(40)) FROM msdb..sysjobs" 2>/dev/null | grep -- - | sort; }

# On the compression page, from its first field: the level Maximal, the slowest.
maximal_compression() {  # [SHOT]
  press Tab Home Down Down
  snap "${1:-stop-compression}"
}

# The page of the main window's views: Jobs (0), In Progress (1) or History (2), the focus
# coming from the server tree; it stays on the page tabs.
show_page() {  # FROM TO
  press Tab
  local i
  for ((i = $1; i < $2; i++)); do press Right; done
  for ((i = $2; i < $1; i++)); do press Left; done
}

# Back Up Now of Big from the keyboard, up to its compression page.
backup_big_to_compression() {
  tree_select "$server_a" Big
  press alt+a b
  window_wait '^Back Up' >/dev/null || return 1
  settle
  press Return  # the server
  settle
  press Return  # Full, with Big chosen from the tree
  settle
  press Return  # the folder
  settle
}

task_stop() {
  echo "== 4b stop a running backup from its progress window and from the Jobs view"
  # Back Up Now of Big, cancelled from its progress window while it writes.
  backup_big_to_compression || return 1
  maximal_compression
  press Return
  settle
  press Return  # Finish
  big_backup_writes || return 1
  local progress
  progress=$(window_wait 'Back Up *- In Progress' 10) || return 1
  snap stop-now-running
  window_focus "$progress"
  press alt+c
  task_end 'Back Up' 60 || true
  check "the cancelled Back Up Now ended as canceled" [ "$task_outcome" = Canceled ]
  task_close stop-now-canceled
  check "the cancelled Back Up Now left no .akb and no .partial" nothing_of_big_left

  # A scheduled full backup job of Big, started and stopped from the Jobs view.
  local before job
  before=$(job_ids)
  tree_select "$server_a" Big
  press alt+a s
  window_wait '^Schedule Backup Jobs' >/dev/null || return 1
  settle
  press alt+n  # to the types page: Full
  settle
  press alt+n  # the folder
  settle
  press alt+n
  settle
  maximal_compression
  press alt+n  # the schedules
  settle
  press Tab Tab space
  create_schedule || return 1
  press alt+n
  settle
  press alt+f
  task_end 'Job Creation' 60 || true
  task_close stop-job-created
  job=$(comm -13 <(echo "$before") <(job_ids) | head -1)
  [ -n "$job" ] || { echo "   no new job of Big" >&2; return 1; }
  tree_select "$server_a" Big
  settle
  start_job 1 stop-job-started
  big_backup_writes || return 1
  tree_select "$server_a" Big
  grid_menu 1
  snap stop-job-menu-running  # Stop offered, Start not
  press t
  task_end 'Stop job' 60 || true
  task_close stop-job-stopped
  check "the stopped job is canceled in msdb" sql_value_is TOURA 3 \
    "SELECT CAST(run_status AS varchar(3)) FROM msdb..sysjobhistory WHERE step_id = 0 AND job_id = '$job'"
  check "the stopped job left no .akb and no .partial" nothing_of_big_left
  check "the agent's history says both backups were stopped" [ "$(stopped_backups)" -ge 2 ]
  # The views follow without F5: the job's end shows within a refresh.
  settle 7
  tree_select "$server_a" Big
  grid_menu 1
  snap stop-job-menu-ended  # Start offered again, Stop not
  press Escape
  tree_select "$server_a" Big
  show_page 0 2
  settle
  snap stop-history  # both backups of Big: Stopped
  tree_select "$server_a" Big
  show_page 2 0  # the Jobs view again, for the tasks after this one
}

# ---- 4c: a long backup watched to its end ---------------------------------------------

# watch_progress ID: looks at the screen every second while the progress window ID is in
# progress: a picture that stays the same for seconds means a window that no longer paints
# (its animation stopped). Sets $longest_still (seconds) and $progress_looks; the last
# picture is kept as $work/progress-last.png.
watch_progress() {
  local id=$1 picture=$work/progress-now.png previous="" sum name still=0
  longest_still=0 progress_looks=0
  while name=$(xdotool getwindowname "$id" 2>/dev/null) && [[ "$name" == *" - In Progress"* ]]; do
    shot "$picture"
    sum=$(md5sum <"$picture")
    if [ "$sum" = "$previous" ]; then still=$((still + 1)); else still=0; fi
    [ "$still" -gt "$longest_still" ] && longest_still=$still
    previous=$sum
    progress_looks=$((progress_looks + 1))
    cp "$picture" "$work/progress-last.png"
    [ "$progress_looks" -eq 3 ] && snap long-backup-running
    sleep 1
  done
}

task_long_backup() {
  echo "== 4c back up Big (about 300 MB) and watch its progress window to the end"
  backup_big_to_compression || return 1
  maximal_compression long-backup-compression  # the slowest: a backup of some length
  press Return
  settle
  press Return  # Finish
  local progress
  progress=$(window_wait 'Back Up *- In Progress' 30) || return 1
  check "the progress window lies on the screen" window_on_screen "$progress"
  watch_progress "$progress"
  step=$((step + 1))
  cp "$work/progress-last.png" "$(printf '%s/%02d-%s.png' "$pass_shots" "$step" long-backup-last-running)" 2>/dev/null || true
  echo "   the progress window was looked at $progress_looks times; it stood still for $longest_still second(s) at the most"
  check "the progress window painted all along" [ "$longest_still" -lt 4 ]
  task_end 'Back Up' 300 || true
  check "the long backup ended well" [ "$task_outcome" = Successful ]
  check "the long backup's file exists" [ -s "$(backups_of TOURA Big | head -1)" ]
  task_close long-backup-end
}

# ---- 5: log shipping from the first server to the second -----------------------------

# start_job ROW SHOT: Start from the pop-up menu of the Jobs view's row ROW; the focus is on
# the server tree.
start_job() {
  grid_menu "$1"
  snap "$2-menu"
  press s
  task_end 'Start job' 60 || true
  task_close "$2"
}

ship_job='Arkwell Manager log shipping job for Sample%'

task_ship() {
  echo "== 5 log shipping from $server_a to $server_b"
  tree_select "$server_a" Sample
  press alt+t t
  window_wait '^Transaction Log Shipping' >/dev/null || return 1
  settle 1.5
  # The source is the selected database; the destination server is chosen by its name and
  # the copy keeps the source's name.
  press Tab Tab
  typed 127
  settle 2
  snap ship-databases
  press alt+n
  settle
  snap ship-backup
  press alt+n
  settle
  press Down  # Read only (restore with standby): the copy can be read
  snap ship-restore
  press alt+n
  settle
  press ctrl+a
  typed "$work/share"
  press alt+t
  settle 3
  snap ship-share
  press alt+n
  settle
  snap ship-schedule
  press alt+n
  settle
  snap ship-summary
  press alt+f
  task_end 'Back Up' 180 || true
  task_close ship-end
  check "log shipping was set up" [ "$task_outcome" = Successful ]
  check "the log backup job is on $server_a" [ "$(job_count TOURA "$ship_job")" = 1 ]
  check "the restore job is on $server_b" [ "$(job_count TOURB "$ship_job")" = 1 ]
  check "the copy on $server_b reads $rows rows" sql_value_is TOURB "$rows" "SELECT COUNT(*) FROM Sample..items"
  if [ "$(job_count TOURA "$ship_job")" != 1 ] || [ "$(job_count TOURB "$ship_job")" != 1 ]; then
    not_tried "the log backups and the restore of the shipped rows (no shipping jobs)"
    return 0
  fi

  # The log backup job twice: once with nothing new since the set-up, once after new rows.
  # Its schedule (every 30 minutes from midnight) may run it too, so each start is counted
  # from the runs before it.
  local runs
  runs=$(job_runs TOURA "$ship_job")
  tree_select "$server_a" Sample
  press F5
  settle 3
  start_job 3 ship-backup-unchanged
  check "the first log backup ran" sql_count_reaches TOURA $((runs + 1)) "$(job_runs_query "$ship_job")"
  local inserts="" i
  for i in $(seq $((rows + 1)) $((rows + 25))); do inserts+="INSERT INTO Sample..items VALUES ($i, 'shipped $i'); "; done
  sql TOURA "SET NOCOUNT ON; $inserts" >/dev/null
  # The view showed the first run as running (Start greyed): refreshed, it shows it ended.
  tree_select "$server_a" Sample
  press F5
  settle 3
  runs=$(job_runs TOURA "$ship_job")
  start_job 3 ship-backup-changed
  check "the second log backup ran" sql_count_reaches TOURA $((runs + 1)) "$(job_runs_query "$ship_job")"

  # The restore job on the second server; its views show the copy after a refresh.
  tree_select Nightly "$server_b"
  snap ship-destination-before-refresh
  press F5
  settle 3
  tree_select Nightly "$server_b" Sample
  settle
  start_job 1 ship-restore
  check "the rows inserted after the set-up arrived on $server_b" \
    sql_value_is TOURB $((rows + 25)) "SELECT COUNT(*) FROM Sample..items"
}

job_runs() {  # SERVER PATTERN: how many successful runs the jobs named like PATTERN have had
  local got
  got=$(sql "$1" "$(job_runs_query "$2")" 2>/dev/null | tail -1)
  [[ "$got" =~ ^[0-9]+$ ]] && echo "$got" || echo 0
}

job_runs_query() {  # PATTERN: the successful runs of the jobs named like PATTERN
  echo "SELECT COUNT(*) FROM msdb..sysjobhistory h JOIN msdb..sysjobs j ON j.job_id = h.job_id WHERE j.name LIKE '$1' AND h.step_id = 0 AND h.run_status = 1"
}

# ---- 6: options, the history report, help and the update check ------------------------

agent_options() {  # SERVER: the agent's options document
  sql "$1" "EXEC master..backupcommand 'GetOptions'" 2>/dev/null | tail -1 | cut -d'|' -f2 |
    python3 -c 'import binascii, sys, zlib; print(zlib.decompress(binascii.unhexlify(sys.stdin.read().strip())).decode("utf-16-le"))'
}

options_say() {  # SERVER TEXT
  agent_options "$1" | grep -qF "$2"
}

# A CSV export of the report lists the log backups msdb knows of and the two of task 2.
report_lists_backups() {  # FILE
  local logs
  logs=$(sql TOURA "SELECT COUNT(*) FROM msdb..backupset WHERE database_name = 'Sample' AND type = 'L'" | tail -1)
  [ -s "$1" ] && [ "$(grep -c ';Sample;.*;Transaction Log;' "$1")" = "$logs" ] &&
    [ "$(grep -c ';Sample;.*;Full;' "$1")" -ge 2 ]
}

task_tools() {
  echo "== 6 options, the history report, help and the update check"
  tree_select "$server_a"
  press alt+t o
  window_wait '^Options' >/dev/null || return 1
  settle 1.5
  # From OK, which has the focus: Delete old backup history, and its age in days.
  press Tab Tab Tab Tab Tab Tab Tab Tab Tab space Tab ctrl+a
  typed 30
  snap options
  press alt+o
  window_gone '^Options' 20 || return 1
  check "the agent keeps the history for 30 days" options_say TOURA '<BackupDelete>True</BackupDelete><BackupDeleteHours>30</BackupDeleteHours>'

  local dialog viewer
  press alt+t r
  dialog=$(window_wait '^Reporting') || return 1
  settle
  click_at "$dialog" 100 136  # Update activity data before generating report
  snap report-setup
  press Return
  task_end 'Update server history' 60 || true
  task_close report-update
  viewer=$(window_wait '^Report Viewer') || return 1
  settle 2
  snap report
  window_size "$viewer"
  click_at "$viewer" $((width - 175)) 21  # Export
  settle 0.5
  press Down Down Down Down Return  # CSV file
  window_wait '^CSV file' >/dev/null || return 1
  settle
  typed "$work/report.csv"
  press Return
  window_gone '^CSV file' 10 || return 1
  check "the report lists the backups" report_lists_backups "$work/report.csv"
  window_focus "$viewer"
  press Escape
  window_focus "$dialog"
  press Escape
  window_gone '^Reporting' 10 || return 1

  main_focus
  press F1
  check "the help window opened" help_shown
  settle
  snap help
  window_focus "$(window_wait 'Arkwell Manager Help')" || return 1
  press alt+F4

  main_focus
  press alt+h u
  window_wait '^Online Update' >/dev/null || return 1
  settle
  press Return  # Check for Updates
  settle 3
  snap update-check
  check "the update check read the signed information" update_served
  press alt+c
  window_gone '^Online Update' 10 || return 1
}

# The update server: a loopback HTTP server publishing this version's information, signed
# with a key of its own that the console's settings trust.
update_pid=""
update_server_start() {
  local site=$work/update-site version
  mkdir -p "$site"
  version=$(sed -n 's/^project(Arkwell VERSION \([0-9.]*\).*/\1/p' "$root/CMakeLists.txt")
  printf '[Update]\nVersion=%s\nDetails=The version of this build.\n[Files]\n[SHA256]\n[Size]\n' "$version" \
    > "$site/arkwellmanager.inf"
  openssl genpkey -algorithm ed25519 -out "$work/update-key.pem" 2>/dev/null
  openssl pkeyutl -sign -inkey "$work/update-key.pem" -rawin -in "$site/arkwellmanager.inf" \
    -out "$site/arkwellmanager.inf.sig"
  local key
  key=$(openssl pkey -in "$work/update-key.pem" -pubout -outform DER | tail -c 32 | od -An -tx1 | tr -d ' \n')
  python3 -u -m http.server 0 --bind 127.0.0.1 --directory "$site" >"$work/update-server.out" 2>&1 &
  update_pid=$!
  local port=""
  for _ in $(seq 1 100); do
    port=$(sed -n 's/.* port \([0-9]*\).*/\1/p' "$work/update-server.out" | head -1)
    [ -n "$port" ] && break
    sleep 0.1
  done
  [ -n "$port" ] || { echo "$demo_name: the update server did not start" >&2; exit 1; }
  # The console's own settings in the user's key store (percent-encoded blanks).
  local path='Software\Norvale%20Software\Arkwell%20Manager\Update'
  {
    echo 'arkwell-registry 1'
    echo 'key @'
    echo 'key Software'
    echo 'key Software\Norvale%20Software'
    echo 'key Software\Norvale%20Software\Arkwell%20Manager'
    echo "key $path"
    echo "string UpdateInfoURL http://127.0.0.1:$port/arkwellmanager.inf"
    echo "string PublicKey $key"
  } > "$ARKWELL_REGISTRY_DIR/user"
}

update_server_stop() {
  end_process "$update_pid"
  update_pid=""
}

update_served() {
  grep -q '"GET /arkwellmanager.inf HTTP/1.1" 200' "$work/update-server.out" &&
    grep -q '"GET /arkwellmanager.inf.sig HTTP/1.1" 200' "$work/update-server.out"
}

help_shown() { window_wait 'Arkwell Manager Help' 10 >/dev/null; }

# ---- 7: conversion to a native file ---------------------------------------------------

task_convert() {
  echo "== 7 convert the plain backup into a native file and restore that on $server_b"
  local wizard
  main_focus
  press alt+t c
  wizard=$(window_wait '^Convert Backups to MTF') || return 1
  settle
  window_size "$wizard"
  click_at "$wizard" $((width - 61)) 71  # Add
  settle 1.5
  typed "$plain_backup"
  press Return
  settle 2
  snap convert-source
  press alt+n
  settle
  press ctrl+a
  typed "$work/native"
  snap convert-options
  press alt+n
  settle
  snap convert-summary
  press alt+f
  task_end 'Performing Convert' 120 || true
  task_close convert-end
  local native
  native=$(ls "$work"/native/*.bak 2>/dev/null | head -1)
  check "the native file was written" [ -s "$native" ]
  local data=${server_dir[TOURB]}/sqlserver/Data
  sql TOURB "RESTORE DATABASE SampleNative FROM DISK = N'$native' WITH MOVE 'Sample' TO N'$data/SampleNative.mdf', MOVE 'Sample_log' TO N'$data/SampleNative.ldf'" >/dev/null 2>&1 || true
  check "the native file restores with RESTORE ... FROM DISK" \
    sql_value_is TOURB "$rows" "SELECT COUNT(*) FROM SampleNative..items"
}

# ---- 8: a server given a new certificate ----------------------------------------------

certificate_of() {  # SERVER: the SHA-256 fingerprint of the certificate it serves
  openssl x509 -in "${server_dir[$1]}/sqlserver/certificate.pem" -noout -fingerprint -sha256 | cut -d= -f2
}

# The stand-in SERVER stopped, its certificate removed, and started again with its sa
# password: it makes itself a new certificate, as an administrator replaces one.
restart_with_new_certificate() {  # SERVER
  sqlserver_pid=${server_pid[$1]} standin_dir=${server_dir[$1]}
  standin_stop
  rm -f "${server_dir[$1]}"/sqlserver/certificate.pem "${server_dir[$1]}"/sqlserver/certificate.key
  instance=$1 standin_password=${server_password[$1]} standin_force_encryption=yes
  standin_start
  standin_password=""
  server_port[$1]=$port server_pid[$1]=$sqlserver_pid
}

# Last, for the agent of the server pins its certificate too and refuses the new one.
task_certificate() {
  echo "== 8 $server_a given a new certificate: refused by the command line and the console, trusted when asked"
  local before after refusal=$work/cli-refusal.txt login=$work/cli-login question
  before=$(certificate_of TOURA)
  restart_with_new_certificate TOURA
  after=$(certificate_of TOURA)
  check "the server shows a new certificate" [ "$before" != "$after" ]
  printf '%s\n' "${server_password[TOURA]}" > "$login"
  "$cli" history "$server_a" --login-password-file "$login" >/dev/null 2>"$refusal" || true
  check "the command line names both fingerprints" grep -qF "trusted SHA-256 $before, shown $after" "$refusal"
  check "the command line names the command that trusts the new one" \
    grep -qF "arkwell servers trust '$server_a' --fingerprint $after" "$refusal"
  tree_select "$server_a"
  press F5
  question=$(window_wait '^Server Certificate Changed' 60) || return 1
  window_focus "$question"
  snap certificate-changed  # both fingerprints, at the first refresh
  check "the question lies on the screen" window_on_screen "$question"
  press alt+y
  window_gone '^Server Certificate Changed' 10 || return 1
  check "the new certificate is trusted in Server.xml" server_xml_has "$after"
  settle 3
  tree_select "$server_a" Sample
  snap certificate-trusted  # connected again
}

tour_pass() {
  step=0
  server_xml="$XDG_CONFIG_HOME/Norvale Software/Arkwell Manager/Server.xml"
  local task
  for task in ${ARKWELL_TOUR_TASKS:-task_add_and_install task_groups task_backup task_restore task_restore_in_use \
    task_schedule task_stop task_long_backup task_ship task_tools task_convert task_certificate}; do
    local began=$SECONDS
    "$task" || task_stopped "$task"
    echo "   ($((SECONDS - began)) seconds)"
  done
}
