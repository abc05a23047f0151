# Sourced by scripts/wine-run and the Windows leg of the tests: a private,
# quiet, Japanese Wine for Tesora's Windows programs.
#
#   TESORA_WINE_HOME=build-windows/wine source scripts/wine-env.sh
#   tesora_wine_prepare              # locale and prefix, once (safe in parallel)
#   tesora_wine program.exe args...  # runs under Wine, as an unprivileged user when root
#   tesora_wine_stop                 # ends this prefix's wineserver, and no other
#
# Everything lives below TESORA_WINE_HOME (default: build-windows/wine in the
# source tree): the prefix, a ja_JP.UTF-8 locale generated into a private
# LOCPATH (so that Wine's code page is 932 on any machine), and the home
# folder Wine uses as home. Run as root, Wine runs without the capabilities
# that let root override file permissions (CAP_DAC_OVERRIDE and
# CAP_DAC_READ_SEARCH): with them it would write read-only files, which the
# tests check are refused. It stays root, so it reaches the build wherever
# the tree lies, also below a folder only root may enter. Any other user
# runs Wine as themself.

tesora_wine_root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
TESORA_WINE_HOME=${TESORA_WINE_HOME:-$tesora_wine_root/build-windows/wine}
mkdir -p "$TESORA_WINE_HOME"
TESORA_WINE_HOME=$(cd "$TESORA_WINE_HOME" && pwd)

export WINEPREFIX=$TESORA_WINE_HOME/prefix
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml="
export WINEARCH=win64
export DBUS_SESSION_BUS_ADDRESS=disabled:
export LOCPATH=$TESORA_WINE_HOME/locale
export HOME=$TESORA_WINE_HOME/home
export XDG_CACHE_HOME=$HOME/.cache XDG_CONFIG_HOME=$HOME/.config XDG_DATA_HOME=$HOME/.local/share
unset DISPLAY WAYLAND_DISPLAY

TESORA_WINE_LOADER=/usr/lib/wine/wine64
[ -x "$TESORA_WINE_LOADER" ] || TESORA_WINE_LOADER=$(command -v wine64 || command -v wine)
export WINELOADER=$TESORA_WINE_LOADER
TESORA_WINESERVER=/usr/lib/wine/wineserver
[ -x "$TESORA_WINESERVER" ] || TESORA_WINESERVER=$(command -v wineserver)

# How Wine runs: as root without the permission overrides, or as ourselves.
if [ "$(id -u)" -eq 0 ]; then
  tesora_wine_user=(setpriv --bounding-set=-dac_override,-dac_read_search --)
else
  tesora_wine_user=()
fi

# Runs a command as the Wine user, with the environment above and the
# Japanese locale (set only for the command: the shell itself may not know it).
tesora_as_wine_user() {
  "${tesora_wine_user[@]}" env LANG=ja_JP.UTF-8 LC_ALL=ja_JP.UTF-8 "$@"
}

# Creates the locale and the prefix when they are missing. Several test
# processes may start at once: the first one prepares, the others wait.
# A prefix made earlier by another user (Wine refuses a prefix it does not
# own) is made again.
tesora_wine_ready() {
  [ -f "$TESORA_WINE_HOME/ready" ] && [ "$(stat -c %u "$WINEPREFIX" 2>/dev/null)" = "$(id -u)" ]
}

tesora_wine_prepare() {
  tesora_wine_ready && return 0
  (
    flock 9
    tesora_wine_ready && exit 0
    rm -f "$TESORA_WINE_HOME/ready"
    if [ ! -f "$LOCPATH/ja_JP.UTF-8/LC_CTYPE" ]; then
      mkdir -p "$LOCPATH"
      localedef -i ja_JP -f UTF-8 "$LOCPATH/ja_JP.UTF-8" >/dev/null 2>&1 ||
        [ -f "$LOCPATH/ja_JP.UTF-8/LC_CTYPE" ] || {
        echo "wine-env: cannot generate the ja_JP.UTF-8 locale (is the locales package installed?)" >&2
        exit 1
      }
    fi
    rm -rf "$HOME" && mkdir -p "$HOME"
    rm -rf "$WINEPREFIX"
    mkdir -p "$WINEPREFIX"
    # The window's fonts: the face names the window table asks for, resolved to the IPA
    # P Gothic that Debian ships; message boxes and menus use MS UI Gothic.
    # Without a window manager, Wine's windows take keys only unmanaged.
    local reg=$TESORA_WINE_HOME/tesora.reg
    {
      printf 'REGEDIT4\r\n\r\n'
      printf '[HKEY_CURRENT_USER\\Software\\Wine\\Fonts\\Replacements]\r\n'
      printf '"\xef\xbc\xad\xef\xbc\xb3 \xef\xbc\xb0\xe3\x82\xb4\xe3\x82\xb7\xe3\x83\x83\xe3\x82\xaf"="IPAPGothic"\r\n'
      printf '"MS UI Gothic"="IPAPGothic"\r\n'
      printf '"MS PGothic"="IPAPGothic"\r\n\r\n'
      printf '[HKEY_CURRENT_USER\\Software\\Wine\\X11 Driver]\r\n'
      printf '"Managed"="N"\r\n'
    } | iconv -f UTF-8 -t CP932 >"$reg"
    chmod a+r "$reg"
    tesora_as_wine_user "$TESORA_WINE_LOADER" wineboot -i </dev/null >/dev/null 2>&1 9>&- || true
    tesora_as_wine_user "$TESORA_WINE_LOADER" regedit /S "$(tesora_wine_dos_path "$reg")" \
      </dev/null >/dev/null 2>&1 9>&- || true
    tesora_as_wine_user "$TESORA_WINESERVER" -w </dev/null >/dev/null 2>&1 9>&- || true
    [ -f "$WINEPREFIX/system.reg" ] || { echo "wine-env: the Wine prefix was not created" >&2; exit 1; }
    touch "$TESORA_WINE_HOME/ready"
  ) 9>"$TESORA_WINE_HOME/.lock"
}

# The Windows name of a path below / (Wine's drive Z:).
tesora_wine_dos_path() {
  local p
  p=$(realpath -m "$1")
  echo "Z:${p//\//\\}"
}

# A wineserver for this prefix that keeps running between programs (for 30 s
# after the last one), with Wine's own background processes (services,
# devices, the desktop) started by a first program whose output goes
# nowhere: those processes inherit the output of the program that starts
# them and would hold CTest's pipes open until the server ends. The lock
# keeps every other program waiting until they run.
tesora_wine_start_server() {
  (
    flock 8
    # (Neither may keep the lock's descriptor: the server lives on.)
    if tesora_as_wine_user "$TESORA_WINESERVER" -p30 </dev/null >/dev/null 2>&1 8>&-; then
      tesora_as_wine_user "$TESORA_WINE_LOADER" cmd /c exit </dev/null >/dev/null 2>&1 8>&- || true
    fi
  ) 8>"$TESORA_WINE_HOME/.server-lock"
}

tesora_wine() {
  tesora_wine_prepare || return 1
  tesora_wine_start_server
  tesora_as_wine_user "$TESORA_WINE_LOADER" "$@"
}

# Ends the wineserver of this prefix only (and the programs it serves).
tesora_wine_stop() {
  [ -d "$WINEPREFIX" ] || return 0
  tesora_as_wine_user "$TESORA_WINESERVER" -k </dev/null >/dev/null 2>&1 || true
  tesora_as_wine_user "$TESORA_WINESERVER" -w </dev/null >/dev/null 2>&1 || true
}
