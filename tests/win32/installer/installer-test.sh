#!/usr/bin/env bash
# The plug-in's installer under Wine: a silent install into a stand-in
# player's folder, found through the player's uninstall entry; the stand-in
# player loads the installed DLL and shows the root item; the uninstaller
# leaves nothing of ours but the data files (and those too when asked); an
# install over an older copy gives the same result; a folder without the
# player is refused. Only inside scripts/wine-isolated:
#
#   scripts/wine-isolated tests/win32/installer/installer-test.sh \
#       dist/selvix-vorov-setup.exe build-win32/ui/win32/ml_vorov.dll \
#       build-win32/tests/win32/player/winamp.exe
set -euo pipefail
if [[ -z "${SELVIX_WINE_MNTNS:-}" || "$SELVIX_WINE_MNTNS" != "$(readlink /proc/self/ns/mnt)" ||
      "${SELVIX_ISOLATED:-}" != 1 ]]; then
    echo "installer-test: not inside scripts/wine-isolated; refusing to start Wine" >&2
    exit 1
fi
setup="$(realpath "$1")" dll="$(realpath "$2")" player="$(realpath "$3")"
here="$(cd "$(dirname "$0")" && pwd)"
run_under_wine="$here/../run-under-wine.sh"

drive_c="$WINEPREFIX/drive_c"
# The stand-in player's install folder: not the installer's default, so that
# an install without /D= shows the folder was found through the entry.
folder="$drive_c/Apps/Winamp Player"
win_folder='C:\Apps\Winamp Player'
plugins="$folder/Plugins"
uninstaller="$plugins/uninstall-selvix-vorov.exe"
entry='HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\SelvixVorov'
player_entry='HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\Winamp'
data_files=(musiccache allowedfiles svxshare.log)

fail=0
check() {  # description, command...
    local what="$1"; shift
    if "$@" >/dev/null 2>&1; then echo "ok   $what"; else echo "FAIL $what"; fail=1; fi
}
quiet_wine() { wine "$@" </dev/null >/dev/null 2>&1; }
registered() { wine reg query "$entry" /v "$1" 2>/dev/null | tr -d '\r' | grep -q "$2"; }

fresh_player() {
    rm -rf "$folder" "$drive_c/NoPlayer"
    mkdir -p "$folder" "$drive_c/NoPlayer"
    cp "$player" "$folder/winamp.exe"
    # Another plug-in, and the player's settings with ours among them.
    mkdir -p "$plugins"
    printf 'not ours' >"$plugins/gen_other.dll"
    printf '[Winamp]\r\nskin=Base\r\n[SelvixShare]\r\nfriendlyname=Den\r\n' >"$folder/winamp.ini"
    quiet_wine reg delete "$entry" /f || true
    # The player's own uninstall entry, as its installer writes it.
    quiet_wine reg add "$player_entry" /v UninstallString /d "\"$win_folder\\UninstWA.exe\"" /f
}

# The uninstaller copies itself away and returns at once: wait for its work.
uninstall() {  # [args...]
    quiet_wine "$uninstaller" /S "$@" || return 1
    for _ in $(seq 300); do
        [[ ! -e "$uninstaller" ]] && return 0
        sleep 0.1
    done
    return 1
}

# The stand-in player loads Plugins\ml_vorov.dll of its own folder, shows the
# root item and serves the library: one of its suites, run from there.
# (The suite's fixture empties Plugins of all but DLLs before it starts the
# node: the uninstaller waits aside meanwhile.)
player_shows_root_item() {
    local aside="$WINEPREFIX/../installer-uninstaller.exe" status=0
    cp "$uninstaller" "$aside"
    "$run_under_wine" "$folder/winamp.exe" --gtest_filter=PluginEntryTest.InitPublishesTheSharedItemsOfTheDatabase \
        </dev/null >"$WINEPREFIX/../installer-player.log" 2>&1 || status=$?
    mv "$aside" "$uninstaller"
    return "$status"
}

installed_as_built() {
    cmp "$dll" "$plugins/ml_vorov.dll" && test -e "$uninstaller" &&
        registered DisplayName "Selvix Vorov" && registered UninstallString "uninstall-selvix-vorov.exe" &&
        registered QuietUninstallString "/S" && registered InstallLocation 'Apps\\Winamp Player'
}

only_data_left() {  # the Plugins folder holds data files only, the registry nothing
    [[ ! -e "$plugins/ml_vorov.dll" && ! -e "$uninstaller" ]] || return 1
    ! quiet_wine reg query "$entry" || return 1
    local f
    for f in "$plugins"/*; do
        case "$(basename "$f")" in
            musiccache | allowedfiles | seedips.dat | playlists.dat | *.pl | passwords | svxshare.log*) ;;
            gen_other.dll) ;;
            *) echo "left: $f" >&2; return 1 ;;
        esac
    done
    [[ -e "$folder/winamp.exe" && -e "$plugins/gen_other.dll" ]] && grep -q SelvixShare "$folder/winamp.ini"
}

data_kept() {
    local f
    for f in "${data_files[@]}"; do [[ -s "$plugins/$f" ]] || return 1; done
}

echo "== a folder without the player is refused"
fresh_player
status=0; quiet_wine "$setup" /S '/D=C:\NoPlayer' || status=$?
check "exit status 2 (got $status)" test "$status" -eq 2
check "nothing written there" bash -c "[[ -z \$(ls -A '$drive_c/NoPlayer') ]]"
check "nothing registered" bash -c "! wine reg query '$entry' >/dev/null 2>&1"

echo "== a running player is not written over"
running="$WINEPREFIX/../running-player.exe"
i686-w64-mingw32-gcc -O2 -o "$running" "$here/running_player.c" -luser32
status=0; "$run_under_wine" "$running" "Z:${setup//\//\\}" /S </dev/null >/dev/null 2>&1 || status=$?
check "exit status 3 (got $status)" test "$status" -eq 3
check "no DLL written" test ! -e "$plugins/ml_vorov.dll"

echo "== silent install, the folder found through the player's uninstall entry"
check "setup /S succeeds" quiet_wine "$setup" /S
check "the DLL, the uninstaller and the Apps & features entry" installed_as_built
check "the stand-in player loads it and shows the root item" player_shows_root_item
check "the node wrote its data files" data_kept

echo "== uninstall keeps the data files"
check "uninstall /S succeeds" uninstall
check "nothing of ours but the data files" only_data_left
check "the data files are kept" data_kept

echo "== upgrade over an older copy"
check "a first install" quiet_wine "$setup" /S "/D=$win_folder"
printf 'an older ml_vorov.dll' >"$plugins/ml_vorov.dll"
check "setup /S over it succeeds" quiet_wine "$setup" /S "/D=$win_folder"
check "the DLL replaced, one entry" installed_as_built
check "the stand-in player loads it and shows the root item" player_shows_root_item
check "uninstall /S succeeds" uninstall
check "nothing of ours but the data files" only_data_left
check "the data files are kept" data_kept

echo "== uninstall asked to remove the data files"
check "install" quiet_wine "$setup" /S
for f in AbCd.pl seedips.dat seedips.dat.tmp passwords svxshare.log.1 musiccache.old12-1; do printf x >"$plugins/$f"; done
check "uninstall /S /REMOVEDATA succeeds" uninstall /REMOVEDATA
check "nothing of ours is left, the other plug-in is" bash -c "[[ \$(ls -A '$plugins') == gen_other.dll && -e '$folder/winamp.exe' ]]"
check "our settings are gone, the player's kept" bash -c \
    "! grep -q SelvixShare '$folder/winamp.ini' && grep -q 'skin=Base' '$folder/winamp.ini'"

if ((fail)); then
    echo "--- the stand-in player's last output"; tail -30 "$WINEPREFIX/../installer-player.log" || true
    echo "INSTALLER TEST FAILED"
else
    echo "INSTALLER TEST PASSED"
fi
exit "$fail"
