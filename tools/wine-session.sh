#!/usr/bin/env bash
# The Wine session of a build folder, for the tests of the Windows build:
#
#   wine-session.sh prepare BUILD   the prefix only (made once, then reused)
#   wine-session.sh start BUILD     prefix, locales, Xvfb on a free display and
#                                   a persistent wineserver for the test run
#   wine-session.sh stop BUILD      ends the wineserver (and every program of
#                                   the prefix) and Xvfb; screenshots to PNG
#
# The prefix: fonts of fonts-wine (dialogs get their real "MS Sans Serif"
# metrics), no window manager behaviour (without a manager every hide costs
# seconds), 96 dpi, no crash dialog, drive D: on a scratch folder (folder
# pickers cannot reach Z:). See tools/wine-env.sh for the environment.
set -eu
command=${1:?prepare, start or stop}
build=$(cd "${2:?build folder}" && pwd)
here=$(cd "$(dirname "$0")" && pwd)
. "$here/wine-env.sh"
vx_wine_env "$build"
wine=/usr/lib/wine/wine64
server=/usr/lib/wine/wineserver
# Changing what the prefix holds: raise this, and old prefixes are remade.
recipe=1
stamp=$WINEPREFIX/.vx-recipe
screenshots=${VX_SCREENSHOTS:-$(dirname "$build")/screenshots}
mkdir -p "$VX_WINE_SESSION" "$VX_WINE_SCRATCH" "$HOME/Desktop"

prepare_prefix() {
  [ "$(cat "$stamp" 2>/dev/null)" = "$recipe" ] && return 0
  echo "preparing the Wine prefix $WINEPREFIX"
  "$server" -k >/dev/null 2>&1 9>&- || true
  rm -rf "$WINEPREFIX"
  (unset DISPLAY; "$wine" wineboot -i >/dev/null 2>&1 9>&-) || true
  "$server" -w
  [ -f "$WINEPREFIX/system.reg" ] || { echo "wineboot made no prefix"; return 1; }
  local fonts=$WINEPREFIX/drive_c/windows/Fonts
  if [ -d /usr/share/wine/fonts ]; then
    for f in /usr/share/wine/fonts/*; do ln -sfn "$f" "$fonts/$(basename "$f")"; done
  else
    echo "warning: fonts-wine is missing; dialogs will not have their real sizes"
  fi
  cat > "$VX_WINE_SESSION/prefix.reg" <<'REG'
REGEDIT4

[HKEY_CURRENT_USER\Software\Wine\X11 Driver]
"Managed"="N"

[HKEY_CURRENT_USER\Control Panel\Desktop]
"LogPixels"=dword:00000060

[HKEY_CURRENT_USER\Software\Wine\WineDbg]
"ShowCrashDialog"=dword:00000000

[HKEY_CURRENT_USER\Software\Wine\DllOverrides]
"winemenubuilder.exe"=""
REG
  (unset DISPLAY; "$wine" regedit /S "$(winepath_of "$VX_WINE_SESSION/prefix.reg")" 9>&-)
  "$server" -w
  ln -sfn "$VX_WINE_SCRATCH" "$WINEPREFIX/dosdevices/d:"
  echo "$recipe" > "$stamp"
}

# Z: is the root of the Linux file system in every prefix.
winepath_of() { printf 'Z:%s' "${1//\//\\}"; }

# Locales that tests ask for by VX_WINE_LOCALE, made inside the session
# folder (LOCPATH) so that the system's locale set stays untouched.
prepare_locales() {
  local dir=$VX_WINE_SESSION/locale
  mkdir -p "$dir"
  for l in ja_JP; do
    [ -d "$dir/$l.UTF-8" ] && continue
    localedef -i "$l" -f UTF-8 "$dir/$l.UTF-8" >/dev/null 2>&1 ||
      echo "warning: locale $l.UTF-8 could not be made (package locales)"
  done
}

stop_session() {
  "$server" -k >/dev/null 2>&1 || true
  local pid
  if { read -r pid < "$VX_WINE_SESSION/xvfb.pid"; } 2>/dev/null &&
     [ "$(cat "/proc/$pid/comm" 2>/dev/null)" = Xvfb ]; then
    kill "$pid" 2>/dev/null || true
  fi
  rm -f "$VX_WINE_SESSION/xvfb.pid" "$VX_WINE_SESSION/display"
  # The wineserver leaves once its programs are gone; wait for that.
  timeout 30 "$server" -w 2>/dev/null || true
}

start_session() {
  stop_session
  command -v Xvfb >/dev/null || { echo "Xvfb is missing (package xvfb)"; return 1; }
  # Xvfb picks a free display itself and writes its number when it is ready.
  local fifo=$VX_WINE_SESSION/displayfd
  rm -f "$fifo"; mkfifo "$fifo"
  setsid Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$fifo" 9>&- \
    </dev/null >"$VX_WINE_SESSION/xvfb.log" 2>&1 &
  echo $! > "$VX_WINE_SESSION/xvfb.pid"
  local display=""
  read -r -t 30 display < "$fifo" || true
  rm -f "$fifo"
  [ -n "$display" ] || { echo "Xvfb did not start:"; cat "$VX_WINE_SESSION/xvfb.log"; return 1; }
  echo "$display" > "$VX_WINE_SESSION/display"
  export DISPLAY=:$display
  # One server for the whole run: without -p it leaves 3 s after the last
  # program, and every test would pay for a new one.
  setsid "$server" -p 9>&- </dev/null >"$VX_WINE_SESSION/wineserver.log" 2>&1
  # Programs that Wine starts on demand (services, the desktop, the COM
  # service) stay until the session ends. Started here, they keep no test's
  # output open (ctest would wait for them) and no test waits for them.
  "$wine" net start rpcss </dev/null >/dev/null 2>&1 9>&- || true
  setsid "$wine" explorer.exe /desktop </dev/null >/dev/null 2>&1 9>&- &
  echo "Wine session: prefix $WINEPREFIX, display :$display"
}

convert_screenshots() {
  [ -d "$screenshots" ] || return 0
  local bmp n=0
  for bmp in "$screenshots"/*.bmp; do
    [ -e "$bmp" ] || continue
    /usr/bin/convert "$bmp" "${bmp%.bmp}.png" && rm -f "$bmp" && n=$((n + 1))
  done
  [ $n -eq 0 ] || echo "$n screenshots in $screenshots"
}

# One session command at a time per build folder. Nothing started here may
# keep the lock's descriptor (9) open, or the next command waits forever.
exec 9>"$VX_WINE_SESSION/lock"
flock 9
case $command in
  prepare) prepare_prefix ;;
  start) prepare_prefix; prepare_locales; start_session ;;
  stop) stop_session; convert_screenshots ;;
  *) echo "unknown command $command"; exit 2 ;;
esac
