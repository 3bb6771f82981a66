#!/usr/bin/env bash
# Source this file to run Windows programs under a private Wine prefix:
#   WINE_ROOT=<folder> . cmake/wine-env.sh [936|1252]
# It creates (once) a 32-bit prefix in $WINE_ROOT/prefix with a scratch HOME in $WINE_ROOT/home,
# real Documents/Desktop folders instead of links into a home, unmanaged windows (no 2 s delay
# per close without a window manager) and a font link that shows Chinese at code page 1252.
# With 936 it builds a zh_CN locale in $WINE_ROOT/locale so Wine runs at code page 936.

: "${WINE_ROOT:?WINE_ROOT must name a folder}"
mkdir -p "$WINE_ROOT/home"
export HOME="$WINE_ROOT/home"
export WINEPREFIX="$WINE_ROOT/prefix"
export WINEARCH=win32
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"

case "${1:-1252}" in
  936)
    if [ ! -d "$WINE_ROOT/locale/zh_CN.UTF-8" ]; then
      mkdir -p "$WINE_ROOT/locale"
      localedef -i zh_CN -f UTF-8 "$WINE_ROOT/locale/zh_CN.UTF-8" 2>/dev/null || true
    fi
    # (bash itself warns that it cannot switch to the new locale; Wine can.)
    { export LOCPATH="$WINE_ROOT/locale" LANG=zh_CN.UTF-8 LC_ALL=zh_CN.UTF-8; } 2>/dev/null
    ;;
  *)
    export LANG=C.UTF-8 LC_ALL=C.UTF-8
    unset LOCPATH
    ;;
esac

if [ ! -f "$WINEPREFIX/.quillmere-ready" ]; then
  wineboot -i >/dev/null 2>&1
  wineserver -w
  # Documents, Desktop and the like link into $HOME; make them folders of the prefix.
  for link in "$WINEPREFIX"/drive_c/users/*/*; do
    if [ -L "$link" ]; then rm -f "$link" && mkdir -p "$link"; fi
  done
  wine reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /d N /f >/dev/null 2>&1
  wine reg add 'HKLM\Software\Microsoft\Windows NT\CurrentVersion\FontLink\SystemLink' \
    /v Tahoma /t REG_MULTI_SZ /d 'wqy-microhei.ttc,WenQuanYi Micro Hei' /f >/dev/null 2>&1
  wineserver -w
  touch "$WINEPREFIX/.quillmere-ready"
fi
