# Sourced by the benchmarks that set the node beside minidlna
# (dlna_vs_minidlna.sh, scan_vs_minidlna.sh), with $root set. minidlna is
# Debian's, unpacked into the build folder rather than installed: installing
# would start its service on this machine's network. It is never a
# dependency of the node, and runs only inside scripts/isolated.

# Where minidlnad is unpacked for BUILD_DIR.
minidlna_bin() { echo "$1/bench-tools/minidlna/usr/sbin/minidlnad"; }

# Unpacks minidlna for BUILD_DIR when it is not there, and installs the
# Debian libraries it links. Before entering the namespace, which has no
# network.
minidlna_fetch() {
    [[ -x "$(minidlna_bin "$1")" ]] && return 0
    mkdir -p "$1/bench-tools"
    (cd "$1/bench-tools" && apt-get download minidlna >/dev/null 2>&1 && dpkg-deb -x minidlna_*.deb minidlna)
    apt-get install -y libexif12 libid3tag0 libavformat59 libsqlite3-0 libflac12 libvorbis0a libjpeg62-turbo \
        >/dev/null
}

# A minidlna.conf in DIR serving the audio of TREE on loopback, port PORT,
# its database, album art cache and log in DIR; no folder watch.
minidlna_config() {
    local dir="$1" tree="$2" port="$3"
    mkdir -p "$dir"
    cat >"$dir/minidlna.conf" <<CONF
media_dir=A,$tree
port=$port
network_interface=lo
db_dir=$dir
log_dir=$dir
inotify=no
friendly_name=bench
CONF
}
