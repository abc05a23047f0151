#!/usr/bin/env bash
# The window as assistive technology reads it: over AT-SPI, the desktop's
# accessibility interface.
#
#   run_atspi_test.sh PROGRAM DATA_FOLDER ARTIFACT_DIR
#
# Starts Xvfb and a D-Bus session of its own, switches accessibility on as a
# screen reader does (org.a11y.Status IsEnabled on the session bus, which
# starts the accessibility bus of at-spi2-core), runs PROGRAM in a fresh
# folder with a settings file that ticks 大阪, and lets atspi_check.py read the
# window's accessible tree: every control's role, name and description in
# creation order, the states of the boxes, the restored tick; then it sets text
# into a word box as a screen reader can, which must meet the rule of typed
# text. The tree goes to ARTIFACT_DIR/atspi-tree.txt.
#
# Exit status: 0 pass, 1 fail, 77 when a tool the test needs is missing.
set -uo pipefail

program=${1:?usage: run_atspi_test.sh PROGRAM DATA_FOLDER ARTIFACT_DIR}
data_folder=${2:?data folder name}
art=${3:?artifact folder}
here=$(cd "$(dirname "$0")" && pwd)

export LC_ALL=C.UTF-8
unset DISPLAY XAUTHORITY WAYLAND_DISPLAY DBUS_SESSION_BUS_ADDRESS AT_SPI_BUS_ADDRESS
export LSAN_OPTIONS="suppressions=$here/lsan.supp${LSAN_OPTIONS:+:$LSAN_OPTIONS}"

# The system's Python, which has the Debian bindings (not one of a user's own).
python=/usr/bin/python3
[ -x "$python" ] || python=$(command -v python3 || true)
missing=()
for tool in Xvfb dbus-run-session dbus-send timeout; do
  command -v "$tool" >/dev/null || missing+=("$tool")
done
[ -x /usr/libexec/at-spi-bus-launcher ] || missing+=(at-spi-bus-launcher)
[ -n "$python" ] || missing+=(python3)
if [ ${#missing[@]} -gt 0 ]; then
  echo "SKIP: ${missing[*]} not installed (Debian: xvfb dbus-daemon dbus-bin at-spi2-core python3-gi gir1.2-atspi-2.0)" >&2
  exit 77
fi
if [ ! -x "$program" ]; then
  echo "FAIL: $program is not an executable" >&2
  exit 1
fi

mkdir -p "$art"
rm -f "$art"/atspi-*
work=$(mktemp -d)
xvfb_pid=''
cleanup() {
  if [ -n "$xvfb_pid" ] && kill -0 "$xvfb_pid" 2>/dev/null; then
    kill "$xvfb_pid"
    wait "$xvfb_pid" 2>/dev/null
  fi
  rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 1' INT TERM

app=$work/app
mkdir -p "$app/$data_folder" "$work/runtime" "$work/home"
chmod 700 "$work/runtime"
export HOME=$work/home XDG_RUNTIME_DIR=$work/runtime XDG_CONFIG_HOME=$work/home/.config
# Settings: six empty words, CHECK27 (大阪) ticked.
{
  printf '\r\n\r\n\r\n\r\n\r\n\r\n'
  for n in $(seq 48); do
    if [ "$n" = 27 ]; then printf ' 1 \r\n'; else printf ' 0 \r\n'; fi
  done
  printf '\x1a'
} >"$app/tesora.ini"

exec 5>"$work/display"
Xvfb -displayfd 5 -screen 0 1280x1024x24 -nolisten tcp -noreset >"$art/atspi-xvfb.log" 2>&1 &
xvfb_pid=$!
exec 5>&-
for _ in $(seq 150); do [ -s "$work/display" ] && break; sleep 0.1; done
[ -s "$work/display" ] || { echo "FAIL: Xvfb did not start (see atspi-xvfb.log)" >&2; exit 1; }
export DISPLAY=:$(head -n1 "$work/display")

# Inside the D-Bus session: accessibility on, the program, the check. The
# session (and the accessibility bus it started) ends with this shell.
export TESORA_PROGRAM=$program TESORA_APP=$app TESORA_PYTHON=$python TESORA_ART=$art
export TESORA_CHECK=$here/atspi_check.py TESORA_DATA_FOLDER=$data_folder
timeout 120 dbus-run-session -- bash -c '
  dbus-send --session --print-reply --dest=org.a11y.Bus /org/a11y/bus \
    org.freedesktop.DBus.Properties.Set string:org.a11y.Status string:IsEnabled \
    variant:boolean:true >/dev/null ||
    { echo "FAIL: cannot switch accessibility on (org.a11y.Bus)" >&2; exit 1; }
  (cd "$TESORA_APP" && exec env QT_QPA_PLATFORM=xcb "$TESORA_PROGRAM") \
    >"$TESORA_ART/atspi-program.log" 2>&1 &
  prog=$!
  "$TESORA_PYTHON" "$TESORA_CHECK" "$TESORA_DATA_FOLDER" "$TESORA_ART/atspi-tree.txt"
  status=$?
  kill "$prog" 2>/dev/null
  wait "$prog" 2>/dev/null
  exit $status
' 2>"$art/atspi-dbus.log"
status=$?
# The check speaks on stderr, which went to the log with the buses'.
grep -E '^(FAIL|SKIP|PASS)' "$art/atspi-dbus.log" >&2
exit $status
