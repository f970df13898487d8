#!/usr/bin/env bash
# Pictures of the installer's and the uninstaller's pages, for people to look
# at (docs/screenshots/installer-*.png). Under Xvfb, inside
# scripts/wine-isolated; pages are turned with xdotool:
#
#   SELVIX_WINE_DESKTOP=1 scripts/wine-isolated tests/win32/installer/screenshots.sh \
#       dist/selvix-vorov-setup.exe build-win32/tests/win32/player/winamp.exe docs/screenshots
set -euo pipefail
if [[ -z "${SELVIX_WINE_MNTNS:-}" || "$SELVIX_WINE_MNTNS" != "$(readlink /proc/self/ns/mnt)" ||
      "${SELVIX_ISOLATED:-}" != 1 || -z "${DISPLAY:-}" ]]; then
    echo "screenshots: run under SELVIX_WINE_DESKTOP=1 scripts/wine-isolated" >&2
    exit 1
fi
setup="$(realpath "$1")" player="$(realpath "$2")" out="$(realpath "$3")"
folder="$WINEPREFIX/drive_c/Apps/Winamp Player"
rm -rf "$folder"
mkdir -p "$folder"
cp "$player" "$folder/winamp.exe"
wine reg add 'HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\Winamp' /v UninstallString \
    /d '"C:\Apps\Winamp Player\UninstWA.exe"' /f >/dev/null 2>&1

# The desktop's picture, cut to what is drawn on its background.
shot() {  # name
    sleep 1.5
    import-im6.q16 -window root -display "$DISPLAY" "$out/$1.tmp.png"
    convert-im6.q16 "$out/$1.tmp.png" -crop 800x600+0+0 +repage -trim +repage -strip "$out/$1.png"
    rm -f "$out/$1.tmp.png"
    echo "$out/$1.png"
}
press() { xdotool key --clearmodifiers "$@"; }

wine explorer /desktop=setup,800x600 "$setup" </dev/null >/dev/null 2>&1 &
sleep 4
shot installer-welcome
press Return
shot installer-folder
press Return
sleep 2
shot installer-finish
press Return
wait || true

wine explorer /desktop=setup,800x600 "$folder/Plugins/uninstall-selvix-vorov.exe" </dev/null >/dev/null 2>&1 &
sleep 4
shot uninstaller-confirm
press Return
shot uninstaller-data
press n
sleep 2
press Return
wait || true
