#!/bin/sh
# Runs a Windows program under Wine on a virtual X display, in a prefix of its own (created on
# first use) with unmanaged windows, so dialogs open and close without delays. The program's
# own header says whether it is 32-bit or 64-bit; each width gets its own kind of prefix and
# loader, since a 32-bit prefix cannot run a 64-bit program.
# The Russian locale makes the ANSI code page 1251, the one the module's texts are in.
set -eu

program="$1"
shift
prefix="${VORN_WINEPREFIX:-$(cd "$(dirname "$program")" && pwd)/wineprefix}"

# The machine field of the PE header, whose offset stands at byte 60 of the file.
peOffset=$(od -An -tu4 -j60 -N4 "$program" | tr -d ' ')
machine=$(od -An -tx2 -j$((peOffset + 4)) -N2 "$program" | tr -d ' ')
case "$machine" in
    8664) export WINEARCH=win64; loader=/usr/lib/wine/wine64 ;;
    014c) export WINEARCH=win32; loader=/usr/lib/wine/wine ;;
    *) echo "wine-run.sh: $program is no x86 or x86-64 Windows program" >&2; exit 2 ;;
esac

export WINEPREFIX="$prefix"
export WINELOADER="$loader"
export WINEDEBUG=-all
export LC_ALL=ru_RU.UTF-8

if [ ! -f "$prefix/.vorn-ready" ]; then
    mkdir -p "$prefix"
    "$loader" wineboot -i >/dev/null 2>&1
    "$loader" reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /d N /f >/dev/null 2>&1
    wineserver -w
    touch "$prefix/.vorn-ready"
fi

exec xvfb-run -a -s "-screen 0 1024x768x24" "$loader" "$program" "$@"
