#!/usr/bin/env bash
# Runs a program of the win32 test build under Wine, and only inside
# scripts/wine-isolated: Wine makes its sockets in the wineserver, so a run
# outside the sandbox would put the plug-in's node on the real network.
#
#   run-under-wine.sh [--desktop] PROGRAM.exe [ARGS...]
#
# --desktop: the program shows windows (menus, message boxes). It then runs
# in a Wine virtual desktop of its own on an X server: the sandbox's display
# when it has one (SELVIX_WINE_DESKTOP=1), else a private Xvfb started here.
set -euo pipefail

if [[ -z "${SELVIX_WINE_MNTNS:-}" || "$SELVIX_WINE_MNTNS" != "$(readlink /proc/self/ns/mnt)" ||
      "${SELVIX_NETNS:-}" != "$(readlink /proc/self/ns/net)" || "${SELVIX_ISOLATED:-}" != 1 ]]; then
    echo "run-under-wine: not inside scripts/wine-isolated; refusing to start Wine" >&2
    exit 1
fi

desktop=0
if [[ "${1:-}" == --desktop ]]; then
    desktop=1
    shift
fi
(($# > 0)) || { echo "usage: run-under-wine.sh [--desktop] PROGRAM.exe [ARGS...]" >&2; exit 2; }

if ((desktop == 0)); then
    exec wine "$@"
fi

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
