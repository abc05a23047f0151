#!/usr/bin/env bash
# The per-user installer under Wine: a silent install (/S), the installed
# files, the uninstall entry and the Start-menu shortcut with the install
# folder as its working folder; then a silent uninstall, which removes all
# of that and keeps tesora.ini and the data set.
#
#   tests/windows/check_installer.sh dist/tesora-VERSION-win64-setup.exe dist/tesora-VERSION-win64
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
link="$home_c/AppData/Roaming/Microsoft/Windows/Start Menu/Programs/Tesora/Tesora.lnk"
key='HKCU\Software\Microsoft\Windows\CurrentVersion\Uninstall\Tesora'
rm -rf "$dir"

tesora_wine "$(tesora_wine_dos_path "$setup")" /S </dev/null >/dev/null 2>&1 ||
  fail "the installer failed"
for f in "$stage"/*; do
  cmp -s "$f" "$dir/$(basename "$f")" || fail "$(basename "$f") is not installed as packed"
done
[ -f "$dir/uninstall.exe" ] || fail "no uninstaller"
[ -f "$link" ] || fail "no Start-menu shortcut"
# The shortcut's working folder is the install folder: a string of the link
# file, which holds its paths in UTF-16, each after its length.
win_dir='C:\users\'"$user"'\AppData\Local\Programs\Tesora'
found=""
while IFS= read -r s; do
  [[ ${s,,} == ?"${win_dir,,}" ]] && found=1
done < <(strings -el "$link")
[ -n "$found" ] || fail "the shortcut does not start in $win_dir"
tesora_wine reg query "$key" </dev/null >/dev/null 2>&1 || fail "no uninstall entry in HKCU"

# What the user adds: the settings file and a data set.
tesora_as_wine_user mkdir -p "$dir/2026"
tesora_as_wine_user sh -c "printf 'x\r\n' > '$dir/tesora.ini'; printf 'y\r\n' > '$dir/2026/13.dat'"

# The uninstaller runs a copy of itself from the temporary folder and returns
# at once: wait for it to finish.
tesora_wine "$(tesora_wine_dos_path "$dir/uninstall.exe")" /S </dev/null >/dev/null 2>&1 ||
  fail "the uninstaller failed"
for _ in $(seq 1 100); do
  [ -f "$dir/uninstall.exe" ] || break
  sleep 0.2
done
left=$(cd "$dir" && find . -type f | sort | tr '\n' ' ')
[ "$left" = "./2026/13.dat ./tesora.ini " ] || fail "after uninstalling the folder holds: $left"
[ ! -e "$link" ] || fail "the shortcut is still there"
! tesora_wine reg query "$key" </dev/null >/dev/null 2>&1 || fail "the uninstall entry is still there"
echo "check_installer: installed, shortcut in the install folder, uninstalled; tesora.ini and the data set kept"
