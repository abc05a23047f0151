#!/usr/bin/env bash
# End-to-end test of the window program on a real X server.
#
#   run_x11_test.sh PROGRAM DATA_FOLDER ARTIFACT_DIR
#
# Starts Xvfb and the openbox window manager (without a window manager the
# window has no frame and focus does not follow clicks as on a desktop), then
# runs PROGRAM in a fresh folder that holds a small Shift-JIS data set below
# DATA_FOLDER and a settings file. Like a user it clicks into the first word
# box and types a Japanese word, pastes a word with a line break from the
# clipboard into the third box, ticks 全国 and answers the confirmation No,
# ticks 東京, presses 検索実行, answers the message box and closes the window with the window manager's Alt+F4. It checks
#   - the outer top-left corner of the window's frame is at (100, 100), its
#     outer size is 648 x 459, and the window carries the program's 128 x 128
#     icon;
#   - the result list shows its first text, and the words and ticks of the
#     settings file were restored at start;
#   - the typed word arrived in the box, the pasted one without its line
#     break, and the result list holds exactly the matching lines and the
#     summary line;
#   - a message box titled 確認ボックス appeared after the search;
#   - the window takes part in the close protocol, the close ends the program
#     with status 0, and the settings file it saved is byte for byte the
#     expected 54 Shift-JIS lines with CR LF and the closing 0x1A.
# Screenshots, the saved settings file and the logs go to ARTIFACT_DIR.
#
# Exit status: 0 pass, 1 fail (with the reason on stderr), 77 when a tool the
# test needs is missing. TESORA_X11_KEEP=1 keeps the temporary folder.
set -uo pipefail

program=${1:?usage: run_x11_test.sh PROGRAM DATA_FOLDER ARTIFACT_DIR}
data_folder=${2:?data folder name}
art=${3:?artifact folder}

export LC_ALL=C.UTF-8
unset DISPLAY XAUTHORITY WAYLAND_DISPLAY
# For a sanitizer build: leaks inside system libraries are not the program's.
here=$(cd "$(dirname "$0")" && pwd)
export LSAN_OPTIONS="suppressions=$here/lsan.supp${LSAN_OPTIONS:+:$LSAN_OPTIONS}"

title='電話帳検索「テソラ：ライセンス版」'
box_title='確認ボックス'

# --- tools ---------------------------------------------------------------
for tool in Xvfb openbox xdotool xwininfo xprop xmodmap xclip import convert iconv cmp od timeout; do
  if ! command -v "$tool" >/dev/null; then
    echo "SKIP: $tool is not installed (Debian: xvfb openbox xdotool x11-utils x11-xserver-utils xclip imagemagick)" >&2
    exit 77
  fi
done
if [ ! -x "$program" ]; then
  echo "FAIL: $program is not an executable" >&2
  exit 1
fi

mkdir -p "$art"
rm -f "$art"/*.png "$art"/*.log "$art"/*.ini "$art"/*.txt
log=$art/test.log
: >"$log"
step() { echo "== $*" | tee -a "$log"; }
note() { echo "   $*" | tee -a "$log"; }
fail() {
  echo "FAIL: $*" | tee -a "$log" >&2
  screenshot failure.png
  exit 1
}
# A failed check that the later steps do not depend on is noted here, the
# test goes on, and it fails at the end with all of them.
failures=()
fail_later() {
  echo "FAIL: $*" | tee -a "$log" >&2
  failures+=("$*")
}

work=$(mktemp -d)
xvfb_pid='' wm_pid='' prog_pid='' clip_pid=''
stop() { # pid: TERM, then KILL if it is still there after 3 s
  local pid=$1 i
  [ -n "$pid" ] && kill -0 "$pid" 2>/dev/null || return 0
  kill "$pid" 2>/dev/null
  for i in $(seq 30); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
  kill -9 "$pid" 2>/dev/null
  wait "$pid" 2>/dev/null
}
cleanup() {
  stop "$clip_pid"
  stop "$prog_pid"
  stop "$wm_pid"
  stop "$xvfb_pid"
  if [ "${TESORA_X11_KEEP:-0}" = 1 ]; then echo "kept $work"; else rm -rf "$work"; fi
}
trap cleanup EXIT
trap 'exit 1' INT TERM

# x11 CMD...: an X client call that cannot hang the test; its complaints
# (such as a window that went away while it was being looked at) go to x11.log.
x11() { timeout 10 "$@" 2>>"$art/x11.log"; }

screenshot() { # name: the whole screen, when the server is up
  [ -n "${DISPLAY:-}" ] && x11 import -window root "$art/$1" || true
}

# wait_until SECONDS CMD...: polls CMD every 0.1 s until it succeeds.
wait_until() {
  local limit=$(($1 * 10)) i
  shift
  for ((i = 0; i < limit; i++)); do
    "$@" && return 0
    sleep 0.1
  done
  return 1
}

# --- the folder the program starts in ---------------------------------------
app=$work/app
mkdir -p "$app/$data_folder" "$work/runtime"
chmod 700 "$work/runtime"

# sjis_lines FILE LINE...: writes the lines as Shift-JIS with CR LF ends.
sjis_lines() {
  local file=$1
  shift
  printf '%s\r\n' "$@" | iconv -f UTF-8 -t CP932 >"$file" || fail "iconv cannot write CP932"
}
# Two words must both occur: 新宿 (typed) and 佐藤 (restored from the settings
# file). The second line of each file has only one of them. ソ ends in the
# byte 0x5C, which must not be taken for a path separator or an escape.
hit13='東京都新宿区西新宿２－８－１　佐藤商会　０３－１１１１－２２２２'
hit27='大阪府大阪市北区梅田１－１　新宿屋佐藤ソース店　０６－１２３４－５６７８'
sjis_lines "$app/$data_folder/13.dat" "$hit13" \
  '東京都新宿区歌舞伎町１－１　鈴木書店　０３－３３３３－４４４４' \
  '東京都千代田区丸の内１－１　佐藤医院　０３－５５５５－６６６６'
sjis_lines "$app/$data_folder/27.dat" \
  '大阪府大阪市中央区難波１－１　田中商店　０６－８７６５－４３２１' "$hit27"

# check_lines TICKED...: the 48 check lines, " 1 " for the given numbers.
check_lines() {
  local n t v
  for n in $(seq 48); do
    v=0
    for t in "$@"; do [ "$n" = "$t" ] && v=1; done
    printf ' %d \r\n' "$v"
  done
}
# Settings at start: Edit02 = 佐藤, CHECK27 (大阪) ticked.
{
  printf '\r\n\x8d\xb2\x93\xa1\r\n\r\n\r\n\r\n\r\n'
  check_lines 27
  printf '\x1a'
} >"$app/tesora.ini"
# Expected after the run: Edit01 = 新宿 (0x90 0x56 0x8F 0x68), Edit02 = 佐藤
# (0x8D 0xB2 0x93 0xA1), Edit03 = 佐藤 again, pasted with a line break after
# it that the box does not take, CHECK13 and CHECK27 ticked.
{
  printf '\x90\x56\x8f\x68\r\n\x8d\xb2\x93\xa1\r\n\x8d\xb2\x93\xa1\r\n\r\n\r\n\r\n'
  check_lines 13 27
  printf '\x1a'
} >"$art/expected-tesora.ini"
word='新宿'

# --- X server and window manager ------------------------------------------
step "starting Xvfb"
exec 5>"$work/display"
Xvfb -displayfd 5 -screen 0 1280x1024x24 -nolisten tcp -noreset >"$art/xvfb.log" 2>&1 &
xvfb_pid=$!
exec 5>&-
wait_until 15 test -s "$work/display" || fail "Xvfb did not start (see xvfb.log)"
DISPLAY=:$(head -n1 "$work/display")
export DISPLAY
server_up() { x11 xwininfo -root >/dev/null; }
wait_until 10 server_up || fail "Xvfb on $DISPLAY takes no connections (see xvfb.log)"
note "DISPLAY=$DISPLAY"

step "starting openbox"
export XDG_CONFIG_HOME=$work/config XDG_RUNTIME_DIR=$work/runtime HOME=$work
wm_args=(--sm-disable)
[ -f /etc/xdg/openbox/rc.xml ] && wm_args+=(--config-file /etc/xdg/openbox/rc.xml)
openbox "${wm_args[@]}" >"$art/openbox.log" 2>&1 &
wm_pid=$!
# (X client output is taken whole before it is searched: with pipefail, a
# grep -q that stops reading early would fail the pipeline.)
has() { [[ $1 == *"$2"* ]]; }
wm_up() { has "$(x11 xprop -root _NET_SUPPORTING_WM_CHECK)" 'window id'; }
wait_until 15 wm_up || fail "openbox did not start (see openbox.log)"

# --- the program -----------------------------------------------------------
step "starting $program in $app"
# As outside a desktop login: no runtime folder is given (the program makes its
# own in TMPDIR and removes it at the end; Qt says nothing about it).
mkdir "$work/tmp"
(cd "$app" && exec env -u XDG_RUNTIME_DIR TMPDIR="$work/tmp" QT_QPA_PLATFORM=xcb NO_AT_BRIDGE=1 \
  "$program") >"$art/program.log" 2>&1 &
prog_pid=$!

# find_window TITLE: the viewable managed window whose _NET_WM_NAME is TITLE.
# (The window manager's client list and the UTF-8 name are read directly:
# xdotool's name search matches the legacy WM_NAME, whose encoding differs
# between toolkits.)
find_window() {
  local id name
  for id in $(x11 xprop -root _NET_CLIENT_LIST | sed -n 's/.*# //p' | tr ',' ' '); do
    name=$(x11 xprop -id "$id" _NET_WM_NAME | sed -n 's/^_NET_WM_NAME(UTF8_STRING) = "\(.*\)"$/\1/p')
    if [ "$name" = "$1" ] && has "$(x11 xwininfo -id "$id")" 'Map State: IsViewable'; then
      echo "$id"
      return 0
    fi
  done
  return 1
}
wid=''
window_up() {
  kill -0 "$prog_pid" 2>/dev/null || fail "the program ended before its window appeared (see program.log)"
  wid=$(find_window "$title")
}
wait_until 30 window_up || fail "no window titled $title within 30 s (see program.log)"
note "window $wid"
root_id=$(x11 xwininfo -root | awk '/Window id:/ {print $4}')

# geometry ID: "X Y W H B" of a window, X and Y its inside top-left corner on
# the screen, B its X border width.
geometry() {
  x11 xwininfo -id "$1" | awk '
    /Absolute upper-left X:/ {x = $NF} /Absolute upper-left Y:/ {y = $NF}
    /Width:/ {w = $NF} /Height:/ {h = $NF} /Border width:/ {b = $NF}
    END {print x, y, w, h, b}'
}
# frame_of ID: the window manager's frame, the ancestor that is a child of the root.
frame_of() {
  local w=$1 p i
  for i in $(seq 10); do
    p=$(x11 xwininfo -children -id "$w" | awk '/Parent window id:/ {print $4}')
    [ -z "$p" ] && return 1
    [ "$p" = "$root_id" ] && { echo "$w"; return 0; }
    w=$p
  done
  return 1
}
frame=$(frame_of "$wid") || fail "cannot find the frame of window $wid"
[ "$frame" != "$wid" ] || fail "the window has no frame: openbox did not manage it"
note "frame $frame"

# The outer top-left corner, measured two ways that must agree:
#   a) the frame window's position less its X border;
#   b) the client area's position less the left and top frame extents that
#      the window manager announces in _NET_FRAME_EXTENTS.
outer_corner() {
  local fx fy fb cx cy ext l t
  read -r fx fy _ _ fb < <(geometry "$frame")
  read -r cx cy _ _ _ < <(geometry "$wid")
  ext=$(x11 xprop -id "$wid" _NET_FRAME_EXTENTS | sed -n 's/.*= *//p' | tr -d ' ')
  [ -n "$ext" ] || return 1
  IFS=, read -r l _ t _ <<<"$ext"
  echo "$((fx - fb)) $((fy - fb)) $((cx - l)) $((cy - t))"
}
at_100() { [ "$(outer_corner)" = "100 100 100 100" ]; }
# The program moves itself once it has started; give it time to get there.
if ! wait_until 10 at_100; then
  read -r ox oy ex ey <<<"$(outer_corner)"
  fail_later "the outer top-left corner is at ($ox, $oy), not (100, 100)" \
    "(from the client area and the frame extents: ($ex, $ey))"
fi
read -r cx cy cw ch _ < <(geometry "$wid")
note "client area at ($cx, $cy), ${cw}x${ch};" \
  "frame extents $(x11 xprop -id "$wid" _NET_FRAME_EXTENTS | sed 's/.*= *//')"
# The outer size is the defined 648 x 459, frame and title bar included: the
# client area is what the window manager's frame leaves of it. Measured on the
# frame window and from the client area with the frame extents.
outer_size() {
  local fw fh fb ext l r t b
  read -r _ _ fw fh fb < <(geometry "$frame")
  read -r _ _ cw ch _ < <(geometry "$wid")
  ext=$(x11 xprop -id "$wid" _NET_FRAME_EXTENTS | sed -n 's/.*= *//p' | tr -d ' ')
  IFS=, read -r l r t b <<<"$ext"
  echo "$((fw + 2 * fb)) $((fh + 2 * fb)) $((cw + l + r)) $((ch + t + b))"
}
size_ok() { [ "$(outer_size)" = "648 459 648 459" ]; }
wait_until 5 size_ok || fail_later "the outer size (frame; client with extents) is $(outer_size), not 648 459"
read -r cx cy cw ch _ < <(geometry "$wid")
# The result area ends at (630, 420) of the client area.
[ "$cw" -ge 630 ] && [ "$ch" -ge 420 ] || fail "client area ${cw}x${ch} cannot hold the controls"
# The program's own icon, 128 x 128 pixels, is among the window's icons.
has "$(x11 xprop -notype -id "$wid" _NET_WM_ICON)" 'Icon (128 x 128)' ||
  fail_later "the window has no 128x128 icon in _NET_WM_ICON"
has "$(x11 xprop -id "$wid" WM_PROTOCOLS)" WM_DELETE_WINDOW ||
  fail "the window does not take part in the WM_DELETE_WINDOW close protocol"
screenshot start.png

# at X Y: the screen point of client-area point (X, Y).
at() { echo "$((cx + $1)) $((cy + $2))"; }
click() { # client-area X Y
  local p
  p=$(at "$1" "$2")
  # (mousemove --sync would wait for ever when the pointer is there already)
  x11 xdotool mousemove ${p} || fail "xdotool cannot move the pointer to $p"
  sleep 0.1
  x11 xdotool click 1 || fail "xdotool cannot click at $p"
  sleep 0.3
}
key() { x11 xdotool key --clearmodifiers "$@" || fail "xdotool key $* failed"; sleep 0.3; }
clipboard() { x11 xclip -o -selection clipboard; }
# copy_all X Y: the whole text of the edit box at client-area point (X, Y),
# read through the clipboard.
copy_all() {
  click "$1" "$2"
  key ctrl+a
  key ctrl+c
  clipboard
}

x11 xdotool windowactivate --sync "$wid" >/dev/null 2>&1 || true

step "first text of the result list"
# ADDLIST: 18, 210, 612x210.
first=$(copy_all 324 315)
[ "$first" = 'ここに検索結果が表示されます・・・　検索限度は、最大1000件です' ] ||
  fail "the result list holds '$first' after start"

step "restored settings"
# Edit02 (180, 12, 72x20) holds the word of the settings file.
restored=$(copy_all 216 22)
[ "$restored" = '佐藤' ] || fail "Edit02 holds '$restored' after start, expected '佐藤' from tesora.ini"
note "Edit02 = $restored"

step "typing $word into Edit01"
# The keyboard map has no keys for kanji. xdotool would bind a spare key code
# to each character only for the moment of its key press, and a program that
# reads the key event after the binding is undone gets nothing. So the word's
# characters get keys of their own first, as on a keyboard that has them, and
# xdotool then presses those keys.
mapfile -t free_codes < <(x11 xmodmap -pke | awk 'NF == 3 && $2 >= 150 {print $2}')
map=()
for ((i = 0; i < ${#word}; i++)); do
  [ $i -lt ${#free_codes[@]} ] || fail "the keyboard map has no spare key codes"
  map+=(-e "keycode ${free_codes[i]} = $(printf 'U%04X' "'${word:i:1}")")
done
x11 xmodmap "${map[@]}" || fail "xmodmap cannot bind keys to the characters of $word"
sleep 1
# Edit01: 102, 12, 72x20; the click puts the caret into it.
click 138 22
x11 xdotool type --delay 150 "$word" || fail "xdotool type failed"
sleep 0.5
typed=$(copy_all 138 22)
[ "$typed" = "$word" ] || fail "Edit01 holds '$typed' after typing '$word'"
note "Edit01 = $typed"

step "pasting 佐藤 with a line break into Edit03"
# A line copied with its line end, as from a text editor: the clipboard holds
# 佐藤 CR LF. xclip serves it in the foreground until the program takes the
# clipboard over (the copy below).
printf '佐藤\r\n' | xclip -quiet -selection clipboard -i >>"$art/x11.log" 2>&1 &
clip_pid=$!
sleep 0.3
# Edit03: 258, 12, 72x20.
click 294 22
key ctrl+v
pasted=$(copy_all 294 22 | od -An -tx1 | tr -d ' \n')
[ "$pasted" = "$(printf '佐藤' | od -An -tx1 | tr -d ' \n')" ] ||
  fail "Edit03 holds the bytes $pasted after pasting 佐藤 CR LF"
note "Edit03 = 佐藤, no line break"
stop "$clip_pid"
clip_pid=''

step "asking before a nationwide search"
# CHECK48 (全国): 552, 156, 60x18. The confirmation box shows its whole text
# and Japanese buttons (confirmation.png); Escape answers No.
click 560 165
click 59 190
box=''
box_up() { box=$(find_window "$box_title"); }
wait_until 15 box_up || fail "no confirmation box after 検索実行 with 全国 ticked"
sleep 0.5
screenshot confirmation.png
x11 xdotool windowactivate --sync "$box" >/dev/null 2>&1 || true
key Escape
box_gone() { ! find_window "$box_title" >/dev/null; }
wait_until 10 box_gone || fail "the confirmation box did not close on Escape"
click 560 165
note "answered No; 全国 unticked again"

step "ticking 東京 (CHECK13)"
# CHECK13: 24, 84, 60x18; the click goes to its check mark at the left.
click 32 93

step "pressing 検索実行"
# BUTTON_EXEC: 24, 180, 70x20.
click 59 190
wait_until 30 box_up || fail "no message box titled $box_title within 30 s after the search"
note "message box $box"
sleep 0.5
screenshot message-box.png
x11 xdotool windowactivate --sync "$box" >/dev/null 2>&1 || true
key Return
wait_until 10 box_gone || fail "the message box did not close on Return"

# The window after the search, before the list is selected for copying.
sleep 0.3
screenshot screen.png
read -r fx fy fw fh fb < <(geometry "$frame")
x11 convert "$art/screen.png" -crop "$((fw + 2 * fb))x$((fh + 2 * fb))+$((fx - fb))+$((fy - fb))" \
  +repage "$art/window.png" || note "could not crop the window from the screenshot"

step "result list"
# Its copied text has LF line ends.
expected_list=$(printf '%s\n%s\n\n%s' "$hit13" "$hit27" '***** 検索完了（ 2件）')
list=$(copy_all 324 315 | tr -d '\r')
printf '%s\n' "$list" >"$art/result-list.txt"
[ "$list" = "$expected_list" ] || fail "the result list differs (see result-list.txt): '$list'"
note "2 hits and the summary line"

step "closing with Alt+F4"
# openbox binds Alt+F4 to its Close action, the same as the close button: it
# sends WM_DELETE_WINDOW to the client, which then closes itself.
x11 xdotool windowactivate --sync "$wid" >/dev/null 2>&1 || true
key alt+F4
prog_gone() { ! kill -0 "$prog_pid" 2>/dev/null; }
wait_until 15 prog_gone || fail "the program did not end within 15 s of the close"
wait "$prog_pid"
status=$?
prog_pid=''
[ "$status" = 0 ] || fail "the program ended with status $status (see program.log)"
if grep -q 'XDG_RUNTIME_DIR' "$art/program.log"; then
  fail_later "the program warned of its runtime folder: $(grep XDG_RUNTIME_DIR "$art/program.log")"
fi
[ -z "$(ls -A "$work/tmp")" ] || fail_later "the program left in TMPDIR: $(ls -A "$work/tmp")"

step "saved settings"
cp "$app/tesora.ini" "$art/tesora.ini" 2>/dev/null || fail "no tesora.ini after the close"
if ! cmp -s "$art/tesora.ini" "$art/expected-tesora.ini"; then
  od -An -c "$art/expected-tesora.ini" >"$art/expected-tesora.txt"
  od -An -c "$art/tesora.ini" >"$art/saved-tesora.txt"
  fail "tesora.ini differs from expected-tesora.ini: $(cmp "$art/tesora.ini" "$art/expected-tesora.ini")"
fi
note "tesora.ini: $(wc -c <"$art/tesora.ini") bytes as expected"
if [ ${#failures[@]} -gt 0 ]; then
  echo "FAIL: ${#failures[@]} check(s) failed:" | tee -a "$log" >&2
  printf '  - %s\n' "${failures[@]}" | tee -a "$log" >&2
  exit 1
fi
echo "PASS: artifacts in $art" | tee -a "$log"
