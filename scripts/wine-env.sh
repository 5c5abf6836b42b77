# Sourced, with the build folder as its one argument: puts this shell into the
# build tree's own Wine environment and makes the prefix on first use.
#
# The prefix is private and throw-away. Wine runs with the null graphics driver
# (hidden top-level windows work without a display) and under a Korean locale,
# so the ANSI code page is 949 and the program's Korean texts survive the
# conversions of the debugger output and of the packager library's 8-bit text.

dvk_build=$(cd "$1" && pwd)
export WINEPREFIX="$dvk_build/wineprefix"
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml="   # no Mono or Gecko installer at boot
export LOCPATH="$dvk_build/locale"
unset DISPLAY WAYLAND_DISPLAY
DVK_WINE=/usr/lib/wine/wine64      # never /usr/bin/wine: it picks the 32-bit loader
DVK_WINESERVER=/usr/lib/wine/wineserver

dvk_make_prefix() {
  # The locale is generated privately: nothing on the machine changes.
  mkdir -p "$LOCPATH"
  localedef -i ko_KR -f UTF-8 "$LOCPATH/ko_KR.UTF-8" >/dev/null 2>&1 || true
  export LC_ALL=ko_KR.UTF-8 2>/dev/null
  # The lock descriptor (9) must not reach wineserver, or the lock outlives us.
  "$DVK_WINE" wineboot --init >/dev/null 2>&1 9>&- || true
  "$DVK_WINE" reg add 'HKCU\Software\Wine\Drivers' /v Graphics /d null /f >/dev/null 2>&1 9>&-
  "$DVK_WINESERVER" -w 9>&-
  touch "$WINEPREFIX/.dvardek-ready"
}

if [ ! -f "$WINEPREFIX/.dvardek-ready" ]; then
  (
    flock 9
    [ -f "$WINEPREFIX/.dvardek-ready" ] || dvk_make_prefix
  ) 9>"$dvk_build/.wineprefix.lock"
fi
export LC_ALL=ko_KR.UTF-8 2>/dev/null  # bash itself may not find the private locale; Wine does

# One wineserver kept alive for a whole run (until dvk_stop_server): without it every test pays about
# three seconds for Wine's system processes. The warm-up run is needed, or the
# first test's output pipe is held until its time-out.
dvk_keep_server() {
  "$DVK_WINESERVER" -p </dev/null >/dev/null 2>&1 || true
  "$DVK_WINE" cmd.exe /c exit </dev/null >/dev/null 2>&1 || true
}

dvk_stop_server() {
  "$DVK_WINESERVER" -k >/dev/null 2>&1 || true
}
