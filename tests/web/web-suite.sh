#!/usr/bin/env bash
# The web page in a real browser: Debian's chromium, driven by puppeteer-core,
# against three real nodes on the isolated loopback: "Home" (whose page is
# tested, sharing a few tracks), "Nadia" (tracks in Cyrillic and with
# accents) and "Locked" (password "sesame"); and two stand-in peers
# (bench/album_peers): "Discs", a peer of ours with albums, track numbers,
# lengths and covers, "Oldie", an older peer without them, and "Shelf", a
# peer of ours with 400 albums whose covers come slowly (half a second each). The generated
# tracks carry track numbers and covers. Puts itself inside scripts/isolated.
#   tests/web/web-suite.sh [NODE_BINARY [ALBUM_PEERS_BINARY]]
# SELVIX_SCREENSHOT_DIR=DIR also saves pictures of the page there.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
root="$(cd "$here/../.." && pwd)"
if [[ "${SELVIX_ISOLATED:-}" != 1 ]]; then exec "$root/scripts/isolated" "$0" "$@"; fi
node_bin="${1:-$root/build/cli/selvix-node}"
[[ -x "$node_bin" ]] || { echo "web-suite: no $node_bin (scripts/build first)" >&2; exit 1; }
peers_bin="${2:-$(dirname "$(dirname "$node_bin")")/bench/album_peers}"
[[ -x "$peers_bin" ]] || { echo "web-suite: no $peers_bin (scripts/build \"\" album_peers)" >&2; exit 1; }
[[ -d "$here/node_modules/puppeteer-core" ]] || { echo "web-suite: run scripts/install-deps (npm ci in tests/web)" >&2; exit 1; }

# shellcheck source=../../scripts/lib/background-work.sh
source "$root/scripts/lib/background-work.sh"

# Listed (and titled) in the other order than their track numbers.
python3 "$here/make-library.py" "$work/home-music" 3 \
    "Selvix Test Ensemble|Concert A|Tuning Forks|2|1|2024" "Selvix Test Ensemble|Middle C|Tuning Forks|1|1|2024"
python3 "$here/make-library.py" "$work/nadia-music" 30 \
    "Кино|Группа крови|Группа крови|1||1988" "Кино|Звезда по имени Солнце|Звезда по имени Солнце|1||1989" \
    "Björk|Jóga|Homogenic|2||1997" "Björk|Hunter|Homogenic|1||1997" "Miles Davis|So What|Kind of Blue|1||1959" \
    "Miles Davis|Blue in Green|Kind of Blue|3||1959" "Αλκίνοος|Ρεμπέτικο|Δρόμοι|1"
python3 "$here/make-library.py" "$work/locked-music" 5 "Secret Band|Hidden Track|Vault"

settings() {  # dir name [extra lines]
    mkdir -p "$1"
    printf '[SelvixShare]\nfriendlyname=%s\n%s' "$2" "${3:-}" > "$1/selvix.ini"
}
settings "$work/home" Home $'selfInSuperList=1\nignoreDuplicateRemoteItems=1\n'
settings "$work/nadia" Nadia
settings "$work/locked" Locked $'passwordEnabled=1\npassword=sesame\n'

"$node_bin" --share "$work/home-music" --node-dir "$work/home" --web 127.0.0.1:9080 > "$work/home.out" 2>&1 &
pids+=($!)
"$node_bin" --share "$work/nadia-music" --node-dir "$work/nadia" --no-web > "$work/nadia.out" 2>&1 &
nadia=$!
pids+=($!)
"$node_bin" --share "$work/locked-music" --node-dir "$work/locked" --no-web > "$work/locked.out" 2>&1 &
pids+=($!)
# Covers of our own making for the stand-in peer of ours.
mkdir -p "$work/covers"
for i in 0 1 2; do
    convert -size 512x512 -seed "$i" "plasma:hsl($((i * 120)),60%,50%)-hsl($((i * 120 + 40)),60%,40%)" -blur 0x6 \
        -quality 85 "$work/covers/cover$i.jpg"
done
"$peers_bin" --max-seconds 600 --covers "$work/covers" --tone 4 Discs:3:4 Oldie:2:3:old > "$work/peers.out" 2>&1 &
pids+=($!)
"$peers_bin" --max-seconds 600 --covers "$work/covers" --art-delay-ms 500 Shelf:400:1 > "$work/shelf.out" 2>&1 &
pids+=($!)

# Home knows every peer, with their names.
for _ in $(seq 1 150); do
    nodes="$(curl -s -H 'Host: 127.0.0.1:9080' http://127.0.0.1:9080/api/nodes || true)"
    if [[ "$nodes" == *'"name":"Nadia"'* && "$nodes" == *'"name":"Locked"'* && "$nodes" == *'"name":"Discs"'* &&
          "$nodes" == *'"name":"Oldie"'* && "$nodes" == *'"name":"Shelf"'* ]]; then break; fi
    sleep 0.2
done
if [[ "$nodes" != *'"name":"Nadia"'* || "$nodes" != *'"name":"Locked"'* || "$nodes" != *'"name":"Discs"'* ||
      "$nodes" != *'"name":"Oldie"'* || "$nodes" != *'"name":"Shelf"'* ]]; then
    echo "web-suite: the nodes did not find each other" >&2
    cat "$work"/*.out >&2
    exit 1
fi

status=0
WEB_URL=http://127.0.0.1:9080/ NADIA_PID="$nadia" HOME_MUSIC="$work/home-music" \
    timeout 300 node "$here/suite.mjs" || status=$?
if ((status)); then echo "== node output" >&2; cat "$work"/*.out >&2; fi
exit $status
