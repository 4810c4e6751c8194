# Shared by the console scripts: a private X display (Xvfb with its own cookie), a window
# manager on it, and the hands of a user: windows found by their title, key presses,
# typing and clicks sent through the XTEST extension (xdotool), pictures of the screen.
# Source it after setting $work (the folder), $grab (arkwell-screen-grab) and $demo_name.
#
#   desktop_start WxH [wm]  starts Xvfb at that size (24-bit) on the first free display,
#                           exports DISPLAY and XAUTHORITY, and with "wm" an openbox on
#                           it; sets $xvfb_pid and $wm_pid
#   desktop_stop            stops both
#   end_process PID         stops a child process and waits for it
#   window_wait TITLE [S]   prints the id of the newest visible window whose title matches
#                           the extended regex TITLE, waiting up to S seconds (default 30)
#   window_gone TITLE [S]   waits up to S seconds until no visible window matches TITLE
#   window_closed ID [S]    waits up to S seconds until the window ID is no longer shown
#   window_focus ID         raises and focuses the window; keys then go to it
#   press KEY...            presses each key in turn (xdotool names: Tab, alt+n, Return)
#   typed TEXT              types TEXT into the focused field
#   click_at ID X Y         clicks at X,Y inside the window ID
#   shot FILE               saves a picture of the whole screen as FILE (PNG)

xvfb_pid="" wm_pid=""

desktop_start() {
  local size=$1 wm=${2:-}
  # Xvfb takes the first free display and names it on a descriptor, ready by then; the X
  # server takes every cookie of its file, so the one written before it names itself.
  local cookie
  cookie=$(mcookie)
  export XAUTHORITY=$work/Xauthority
  : > "$XAUTHORITY"
  xauth -q -f "$XAUTHORITY" add :65534 . "$cookie"
  : > "$work/display"
  Xvfb -displayfd 3 -screen 0 "${size}x24" -nolisten tcp -auth "$XAUTHORITY" 3>"$work/display" >"$work/xvfb.out" 2>&1 &
  xvfb_pid=$!
  for _ in $(seq 1 400); do [ -s "$work/display" ] && break; sleep 0.05; done
  [ -s "$work/display" ] || { echo "$demo_name: Xvfb did not start; see $work/xvfb.out" >&2; exit 1; }
  export DISPLAY=:$(tr -d '\n' < "$work/display")
  xauth -q -f "$XAUTHORITY" add "$DISPLAY" . "$cookie"
  [ "$wm" = wm ] || return 0
  openbox --sm-disable >"$work/openbox.out" 2>&1 &
  wm_pid=$!
  # The window manager is ready when it answers for the desktops of the screen.
  for _ in $(seq 1 100); do
    xdotool get_num_desktops >/dev/null 2>&1 && return 0
    kill -0 "$wm_pid" 2>/dev/null || break
    sleep 0.1
  done
  echo "$demo_name: openbox did not start; see $work/openbox.out" >&2
  exit 1
}

desktop_stop() {
  end_process "$wm_pid"
  end_process "$xvfb_pid"
  wm_pid="" xvfb_pid=""
}

# end_process PID: stops a child of this shell and waits for it; nothing for an empty PID.
end_process() {
  [ -n "$1" ] || return 0
  kill "$1" 2>/dev/null || true
  wait "$1" 2>/dev/null || true
}

window_wait() {
  local title=$1 seconds=${2:-30} id
  for _ in $(seq 1 $((seconds * 10))); do
    id=$(xdotool search --onlyvisible --name "$title" 2>/dev/null | tail -1 || true)
    [ -n "$id" ] && { echo "$id"; return 0; }
    sleep 0.1
  done
  echo "$demo_name: no window \"$title\" after $seconds seconds" >&2
  return 1
}

window_gone() {
  local title=$1 seconds=${2:-30}
  for _ in $(seq 1 $((seconds * 10))); do
    [ -z "$(xdotool search --onlyvisible --name "$title" 2>/dev/null || true)" ] && return 0
    sleep 0.1
  done
  echo "$demo_name: the window \"$title\" is still open after $seconds seconds" >&2
  return 1
}

window_closed() {
  local id=$1 seconds=${2:-30}
  for _ in $(seq 1 $((seconds * 10))); do
    xdotool search --onlyvisible --name '' 2>/dev/null | grep -qx "$id" || return 0
    sleep 0.1
  done
  echo "$demo_name: the window $id is still shown after $seconds seconds" >&2
  return 1
}

window_focus() {
  xdotool windowactivate --sync "$1" >/dev/null 2>&1 || xdotool windowfocus --sync "$1"
}

# Each key waits a little for the program to take the one before, as a person's hand would;
# an Alt+letter longer, for a button pressed by its letter clicks only 100 ms later.
press() {
  local key
  for key in "$@"; do
    xdotool key --clearmodifiers "$key"
    case "$key" in alt+?) sleep 0.25 ;; *) sleep 0.06 ;; esac
  done
}
typed() { xdotool type --clearmodifiers --delay 15 -- "$1"; }

click_at() {
  # No --sync: it waits for ever when the pointer is already there.
  xdotool mousemove --window "$1" "$2" "$3" sleep 0.1 click 1
}

shot() {
  "$grab" "$1" || echo "$demo_name: no picture $1" >&2
}
