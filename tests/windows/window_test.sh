#!/usr/bin/env bash
# The window tests, under Wine in a virtual X server (Xvfb, no window
# manager: Wine draws the frame itself): first the Win32 window and front end
# in one process (tesora_win32_test.exe), then tesora.exe itself, inspected
# and driven from outside by tesora_window_driver.exe (window_driver.cc
# here, with the probe DLL window_probe.cc), which reads the window table, the
# list the search must give and the settings file the program must save.
#
#   tests/windows/window_test.sh LINUX_BUILD WINDOWS_BUILD WORK_FOLDER
#
# The data set is made by the Linux tesora-mkdata, and the list the search by
# clicks must give by the Linux tesora-search --raw, in WORK_FOLDER. Wine is
# the private one of scripts/wine-env.sh (TESORA_WINE_HOME); the X server is
# this script's own and ends with it.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
linux=$(cd "$1" && pwd)
windows=$(cd "$2" && pwd)
work=$3
mkdir -p "$work"
work=$(cd "$work" && pwd)
source "$root/scripts/wine-env.sh"

fail() {
  echo "window_test: $*" >&2
  exit 1
}
win32=$windows/src/frontend/win32
tests=$windows/tests/windows
for f in "$win32/tesora.exe" "$win32/tesora_win32_test.exe" "$tests/tesora_window_driver.exe" \
  "$tests/tesora_window_probe.dll"; do
  [ -f "$f" ] || fail "$f is missing"
done

# 鸚鵡 is made of characters the generator never uses: it is in exactly the
# five planted lines.
if [ ! -f "$work/2026/47.dat" ]; then
  "$linux/tools/mkdata/tesora-mkdata" --quiet --size 8M --seed 23 --plant 鸚鵡=5 "$work/2026"
fi
(cd "$work" && "$linux/src/cli/tesora-search" --raw --all "$(printf '鸚鵡' | iconv -f UTF-8 -t CP932)") \
  >"$work/list.txt"
rm -f "$work/tesora.ini"
# Wine writes tesora.ini into the folder (as root it runs without the
# permission overrides, so the folder must be writable by its owner).
chmod -R u+rwX "$work"

# The X server, on a display number of its own choosing.
rm -f "$work/display"
Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$work/display" 2>"$work/xvfb.log" &
xvfb=$!
app=""
cleanup() {
  [ -n "$app" ] && kill "$app" 2>/dev/null
  tesora_wine_stop
  kill "$xvfb" 2>/dev/null || true
  wait "$xvfb" 2>/dev/null || true
}
trap cleanup EXIT
for _ in $(seq 100); do
  [ -s "$work/display" ] && break
  sleep 0.1
done
[ -s "$work/display" ] || fail "Xvfb did not start: $(cat "$work/xvfb.log")"
export DISPLAY=:$(head -n 1 "$work/display")

dos() { tesora_wine_dos_path "$1"; }
started=$(date +%s%N)
# A wineserver still running from earlier programs started Wine's desktop
# without a display, and windows could not be made: a fresh one, with it.
tesora_wine_stop
tesora_wine_prepare
cd "$work"
# The window and the front end in one process first (win32_window_test.cc).
tesora_wine "$(dos "$win32/tesora_win32_test.exe")" --gtest_brief=1 </dev/null ||
  fail "tesora_win32_test failed"
tesora_wine "$(dos "$tests/tesora_window_driver.exe")" --write-ini "$(dos "$work")" ||
  fail "the driver could not write tesora.ini"
tesora_wine "$(dos "$win32/tesora.exe")" </dev/null >"$work/tesora.log" 2>&1 &
app=$!
rc=0
tesora_wine "$(dos "$tests/tesora_window_driver.exe")" "$(dos "$tests/tesora_window_probe.dll")" \
  "$(dos "$work/list.txt")" "$(dos "$work")" || rc=$?
# tesora.exe ends when the driver closes its window; after a failed check it
# may still be up (a box waiting for an answer), so the wait is bounded and
# Wine's processes of this prefix are ended then.
for _ in $(seq 300); do
  kill -0 "$app" 2>/dev/null || break
  sleep 0.1
done
if kill -0 "$app" 2>/dev/null; then
  echo "window_test: tesora.exe did not end within 30 s of the driver; ending it" >&2
  rc=1
  kill "$app" 2>/dev/null || true
  tesora_wine_stop
fi
wait "$app" || rc=1
app=""
echo "window_test: $((($(date +%s%N) - started) / 1000000)) ms"
[ "$rc" -eq 0 ] || fail "the window test failed (tesora.exe's output: $work/tesora.log)"
