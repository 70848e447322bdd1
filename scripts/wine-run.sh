#!/bin/sh
# Runs a Windows program under Wine on a virtual X display, in a 32-bit prefix of its own
# (created on first use) with unmanaged windows, so dialogs open and close without delays.
# The Russian locale makes the ANSI code page 1251, the one the module's texts are in.
set -eu

program="$1"
shift
prefix="${VORN_WINEPREFIX:-$(cd "$(dirname "$program")" && pwd)/wineprefix}"

export WINEPREFIX="$prefix"
export WINEARCH=win32
export WINEDEBUG=-all
export LC_ALL=ru_RU.UTF-8

if [ ! -f "$prefix/.vorn-ready" ]; then
    mkdir -p "$prefix"
    wineboot -i >/dev/null 2>&1
    wine reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /d N /f >/dev/null 2>&1
    wineserver -w
    touch "$prefix/.vorn-ready"
fi

exec xvfb-run -a -s "-screen 0 1024x768x24" wine "$program" "$@"
