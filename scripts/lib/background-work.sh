# Sourced by scripts that start programs in the background: a scratch folder
# in $work, and the ids of those programs in the array pids; when the script
# ends, however it ends, the programs are killed and the folder removed.
work="$(mktemp -d)"
pids=()
cleanup() {
    for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
    wait 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT
