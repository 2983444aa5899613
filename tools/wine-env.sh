# Sourced: the environment in which the Windows programs of one build folder
# run under Wine. Everything Wine writes stays inside that folder: the prefix,
# a HOME with a Desktop (the prefix's Desktop links to it, so shortcuts made
# by tests land there) and the XDG folders. Menu entries are never written.
#
#   vx_wine_env BUILD
#
# Optional inputs, for tests that need another system:
#   VX_WINE_DLLOVERRIDES  appended to the fixed DLL overrides ("riched32=")
#   VX_WINE_LOCALE        a locale made by the session ("ja_JP.UTF-8")
# The display of the running session (wine-session.sh) is used when there is
# one; otherwise programs run without a display.

vx_wine_env() {
  local build=$1
  export WINEPREFIX=$build/wineprefix WINEARCH=win64
  export WINEDEBUG=${WINEDEBUG:--all}
  export HOME=$build/wine-home
  export XDG_CONFIG_HOME=$HOME/.config XDG_DATA_HOME=$HOME/.local/share XDG_CACHE_HOME=$HOME/.cache
  export WINEDLLOVERRIDES="mshtml=;mscoree=;winemenubuilder.exe=d${VX_WINE_DLLOVERRIDES:+;$VX_WINE_DLLOVERRIDES}"
  VX_WINE_SESSION=$build/wine-session
  VX_WINE_SCRATCH=$build/wine-scratch
  # A UTF-8 locale: Wine names Linux files in the locale's character set,
  # and only UTF-8 holds every name. C.UTF-8 gives the ANSI code page 1252.
  if [ -n "${VX_WINE_LOCALE:-}" ]; then
    export LOCPATH=$VX_WINE_SESSION/locale LC_ALL=$VX_WINE_LOCALE
  else
    unset LOCPATH
    export LC_ALL=C.UTF-8
  fi
  unset DISPLAY
  local xpid
  if [ -f "$VX_WINE_SESSION/display" ] && { read -r xpid < "$VX_WINE_SESSION/xvfb.pid"; } 2>/dev/null &&
     [ "$(cat "/proc/$xpid/comm" 2>/dev/null)" = Xvfb ]; then
    export DISPLAY=":$(cat "$VX_WINE_SESSION/display")"
  fi
}
