#!/usr/bin/env bash
# The media server with clients no one here wrote: GUPnP's control point
# (through Python's GObject bindings) finds it by SSDP on the isolated
# loopback, browses a node with three peers down to a track, pages through
# a 10,000-track "All tracks", searches, and hands every answer to
# GUPnP-AV's DIDL-Lite parser; ffmpeg plays a track whole and from a seek
# point; curl asks exact ranges of /media and of the page's /stream.
# Puts itself inside scripts/isolated.
#   tests/dlna/gupnp-suite.sh NODE_BINARY WEB_PEERS_BINARY
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
root="$(cd "$here/../.." && pwd)"
if [[ "${SELVIX_ISOLATED:-}" != 1 ]]; then exec "$root/scripts/isolated" "$0" "$@"; fi
node_bin="${1:-$root/build/cli/selvix-node}"
peers_bin="${2:-$root/build/bench/web_peers}"
for b in "$node_bin" "$peers_bin"; do
    [[ -x "$b" ]] || { echo "gupnp-suite: no $b (scripts/build first)" >&2; exit 1; }
done
/usr/bin/python3 -c 'import gi; gi.require_version("GUPnP", "1.6"); gi.require_version("GUPnPAV", "1.0")' 2>/dev/null ||
    { echo "gupnp-suite: run scripts/install-deps (python3-gi, gir1.2-gupnp-1.6, gir1.2-gupnp-av-1.0)" >&2; exit 1; }

# shellcheck source=../../scripts/lib/background-work.sh
source "$root/scripts/lib/background-work.sh"

# This node shares real tones (ffmpeg plays them) with hostile tags; three
# peers share generated lists, one of them 10,000 tracks, one with a
# hostile name (an invalid UTF-8 byte, read as Latin-1).
python3 "$root/tests/web/make-library.py" "$work/music" 4 "Björk|Jóga|Homogenic" "<|&|]]>"
mkdir -p "$work/home"
printf '[SelvixShare]\nfriendlyname=Home\nselfInSuperList=1\nignoreDuplicateRemoteItems=1\n' > "$work/home/selvix.ini"
"$peers_bin" --max-seconds 600 "Kitchen:10000" "Study:30" $'<&]]>\xff:20' > "$work/peers.out" 2>&1 &
pids+=($!)
"$node_bin" --share "$work/music" --node-dir "$work/home" --web 127.0.0.1:9080 > "$work/home.out" 2>&1 &
pids+=($!)

status=0
timeout 300 /usr/bin/python3 "$here/gupnp_client.py" --web http://127.0.0.1:9080 || status=$?
if ((status)); then echo "== node output" >&2; cat "$work"/*.out >&2; fi
exit $status
