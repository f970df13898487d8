#!/usr/bin/env bash
# Runs a program of the win32 test build under Wine, and only inside
# scripts/wine-isolated: Wine makes its sockets in the wineserver, so a run
# outside the sandbox would put the plug-in's node on the real network.
#
#   run-under-wine.sh PROGRAM.exe [ARGS...]
#
# The host's windows need a display even when hidden (Wine loads no window
# driver without one), and menus and message boxes need a desktop: the
# program runs in a Wine virtual desktop of its own, on the sandbox's X
# server when it has one (SELVIX_WINE_DESKTOP=1), else on a private Xvfb.
set -euo pipefail

if [[ -z "${SELVIX_WINE_MNTNS:-}" || "$SELVIX_WINE_MNTNS" != "$(readlink /proc/self/ns/mnt)" ||
      "${SELVIX_NETNS:-}" != "$(readlink /proc/self/ns/net)" || "${SELVIX_ISOLATED:-}" != 1 ]]; then
    echo "run-under-wine: not inside scripts/wine-isolated; refusing to start Wine" >&2
    exit 1
fi

(($# > 0)) || { echo "usage: run-under-wine.sh PROGRAM.exe [ARGS...]" >&2; exit 2; }

# A desktop of its own, named per program, so that it is created with the X
# driver even when the sandbox's first Wine program ran without a display.
# The program is named here, not through explorer, so its exit status and
# output come back as they are.
name="$(basename "$1" .exe)"
wine reg add "HKCU\\Software\\Wine\\AppDefaults\\$(basename "$1")\\Explorer" /v Desktop /d "svx-$name" /f >/dev/null 2>&1
wine reg add "HKCU\\Software\\Wine\\Explorer\\Desktops" /v "svx-$name" /d 1024x768 /f >/dev/null 2>&1
if [[ -n "${DISPLAY:-}" ]]; then
    exec wine "$@"
fi
exec xvfb-run -a -s "-screen 0 1024x768x24" wine "$@"
