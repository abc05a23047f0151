#!/usr/bin/env bash
# The per-user installer under Wine: a silent install (/S), the installed
# files (the text on the data folder among them), the uninstall entry
# (version, publisher, icon, size), the Start-menu shortcut with the install
# folder as its working folder and the shortcut データフォルダーを開く to that
# folder; a
# second install into another folder (/D=, with a Japanese name), which
# gets an entry of its own, and an install into the first folder again,
# which gets none; then silent uninstalls, each of which removes its own
# folder's files and entry and keeps tesora.ini and the data set. With a
# third argument, the same installer built without compression (makensis
# -DUNCOMPRESSED), whose texts are checked: no half-width katakana, the
# uninstall button full-width.
#
#   tests/windows/check_installer.sh dist/tesora-VERSION-win64-setup.exe dist/tesora-VERSION-win64 \
#     [UNCOMPRESSED-SETUP]
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
setup=$(realpath "$1")
stage=$(realpath "$2")
source "$root/scripts/wine-env.sh"

fail() {
  echo "check_installer: $*" >&2
  exit 1
}

user=$(tesora_as_wine_user id -un)
home_c=$WINEPREFIX/drive_c/users/$user
dir=$home_c/AppData/Local/Programs/Tesora
other=$home_c/テソラ2
win_dir='C:\users\'"$user"'\AppData\Local\Programs\Tesora'
win_other='C:\users\'"$user"'\テソラ2'
menu="$home_c/AppData/Roaming/Microsoft/Windows/Start Menu/Programs/Tesora"
link=$menu/Tesora.lnk
folder_link=$menu/データフォルダーを開く.lnk
guide=データの置き方.txt
root_key='HKCU\Software\Microsoft\Windows\CurrentVersion\Uninstall'
version=$(sed -n 's/^project(tesora VERSION \([0-9.]*\).*/\1/p' "$root/CMakeLists.txt")
company=$(sed -n 's/^set(TESORA_COMPANY "\(.*\)")$/\1/p' "$root/CMakeLists.txt")
rm -rf "$dir" "$other"
tesora_wine reg delete "$root_key\\Tesora" /f </dev/null >/dev/null 2>&1 || true
tesora_wine reg delete "$root_key\\Tesora-2" /f </dev/null >/dev/null 2>&1 || true

if [ $# -ge 3 ]; then
  python3 - "$3" <<'PY' || fail "the installer's texts"
import re, sys
data = open(sys.argv[1], "rb").read()
# The texts are UTF-16: a run of three or more half-width katakana.
runs = [m.group().decode("utf-16-le") for m in re.finditer(rb"(?:[\x61-\x9f]\xff){3,}", data)
        if m.start() % 2 == 0]
if runs:
    sys.exit(f"half-width katakana in the installer's texts: {runs}")
if "アンインストール(&U)".encode("utf-16-le") not in data:
    sys.exit("no full-width uninstall button")
PY
fi

# The value of an entry (reg query prints "    NAME    TYPE    VALUE", in
# code page 932; /D= takes no quotes, so the second folder's name has no blank).
entry_value() {  # entry_value KEY NAME
  tesora_wine reg query "$root_key\\$1" /v "$2" </dev/null 2>/dev/null | iconv -f CP932 -t UTF-8 |
    tr -d '\r' |
    sed -n "s/^ *$2 *REG_[A-Z_]* *//p"
}
# Checks the entry KEY of the install folder WIN_DIR.
check_entry() {  # check_entry KEY WIN_DIR
  local got
  got=$(entry_value "$1" InstallLocation)
  [ "$got" = "$2" ] || fail "entry $1: InstallLocation is '$got', not '$2'"
  got=$(entry_value "$1" DisplayVersion)
  [ "$got" = "$version" ] || fail "entry $1: DisplayVersion is '$got'"
  got=$(entry_value "$1" Publisher)
  [ "$got" = "$company" ] || fail "entry $1: Publisher is '$got'"
  got=$(entry_value "$1" DisplayIcon)
  [[ ${got,,} == "${2,,}\\"*.exe,0 ]] || fail "entry $1: DisplayIcon is '$got'"
  got=$(entry_value "$1" EstimatedSize)
  [[ $got =~ ^0x[0-9a-f]+$ ]] && [ $((got)) -gt 1000 ] || fail "entry $1: EstimatedSize is '$got'"
  got=$(entry_value "$1" UninstallString)
  [ "$got" = "\"$2\\uninstall.exe\"" ] || fail "entry $1: UninstallString is '$got'"
}
has_entry() {
  tesora_wine reg query "$root_key\\$1" </dev/null >/dev/null 2>&1
}

# Runs an uninstaller by the name its entry gives (as the Apps list does;
# the uninstaller finds its entry by that folder), which runs a copy of
# itself from the temporary folder and returns at once: waits (a bounded
# time) until the entry KEY and the uninstaller's own file are gone.
uninstall() {  # uninstall FOLDER WIN_FOLDER KEY
  tesora_wine "$2\\uninstall.exe" /S </dev/null >/dev/null 2>&1 || fail "the uninstaller of $2 failed"
  for _ in $(seq 1 100); do
    [ -f "$1/uninstall.exe" ] || has_entry "$3" || break
    sleep 0.2
  done
}

tesora_wine "$(tesora_wine_dos_path "$setup")" /S </dev/null >/dev/null 2>&1 ||
  fail "the installer failed"
for f in "$stage"/*; do
  cmp -s "$f" "$dir/$(basename "$f")" || fail "$(basename "$f") is not installed as packed"
done
[ -f "$dir/uninstall.exe" ] || fail "no uninstaller"
[ -f "$link" ] || fail "no Start-menu shortcut"
# The shortcut's working folder is the install folder: a string of the link
# file, which holds its paths in UTF-16, each after its length.
found=""
while IFS= read -r s; do
  [[ ${s,,} == ?"${win_dir,,}" ]] && found=1
done < <(strings -el "$link")
[ -n "$found" ] || fail "the shortcut does not start in $win_dir"
# The shortcut to the folder names it as its target: a string in the ANSI
# code page (or in UTF-16, as the working folder).
[ -f "$folder_link" ] || fail "no Start-menu shortcut to the data folder"
found=""
while IFS= read -r s; do
  [[ ${s,,} == "${win_dir,,}" || ${s,,} == ?"${win_dir,,}" ]] && found=1
done < <(strings -a "$folder_link"; strings -el "$folder_link")
[ -n "$found" ] || fail "データフォルダーを開く does not lead to $win_dir"
# The text on the data folder: Notepad's UTF-8 with CR LF, and the line to
# run in the command prompt.
head -c 3 "$dir/$guide" | cmp -s - <(printf '\xef\xbb\xbf') || fail "$guide has no byte-order mark"
grep -q $'tesora-data import .* 2026\r$' "$dir/$guide" || fail "$guide names no import line"
[ -f "$dir/tesora-data.exe" ] || fail "tesora-data.exe is not installed"
check_entry Tesora "$win_dir"

# A second folder gets its own entry; the first folder again keeps its one.
tesora_wine "$(tesora_wine_dos_path "$setup")" /S "/D=$win_other" </dev/null >/dev/null 2>&1 ||
  fail "the installer failed for a second folder"
[ -f "$other/tesora-search.exe" ] || fail "nothing installed in $win_other"
check_entry Tesora "$win_dir"
check_entry Tesora-2 "$win_other"
tesora_wine "$(tesora_wine_dos_path "$setup")" /S "/D=$win_dir" </dev/null >/dev/null 2>&1 ||
  fail "the installer failed for the first folder again"
! has_entry Tesora-3 || fail "installing into the first folder again made another entry"
check_entry Tesora "$win_dir"

# What the user adds: the settings file and a data set.
tesora_as_wine_user mkdir -p "$dir/2026"
tesora_as_wine_user sh -c "printf 'x\r\n' > '$dir/tesora.ini'; printf 'y\r\n' > '$dir/2026/13.dat'"

uninstall "$dir" "$win_dir" Tesora
left=$(cd "$dir" && find . -type f | sort | tr '\n' ' ')
[ "$left" = "./2026/13.dat ./tesora.ini " ] || fail "after uninstalling the folder holds: $left"
! has_entry Tesora || fail "the first folder's uninstall entry is still there"
check_entry Tesora-2 "$win_other"
[ -f "$other/tesora-search.exe" ] || fail "uninstalling the first folder removed the second's files"

uninstall "$other" "$win_other" Tesora-2
[ ! -e "$other" ] || fail "the second folder is still there: $(ls -A "$other")"
! has_entry Tesora-2 || fail "the second folder's uninstall entry is still there"
[ ! -e "$link" ] || fail "the shortcut is still there"
[ ! -e "$folder_link" ] || fail "the shortcut to the data folder is still there"
echo "check_installer: two folders installed, each with its entry, shortcuts to the window and" \
  "its folder, the text on the data folder; both uninstalled; tesora.ini and the data set kept"
