#!/usr/bin/env bash
# Installs the .deb into a fresh root, boots systemd in it to run the
# service, then purges the package and checks that nothing is left.
#
#   scripts/isolated tests/package/deb-install.sh dist/selvix-node_VERSION_ARCH.deb
#
# The root is a copy-on-write overlay of this machine's own system (tmpfs on
# top), so no network is needed: the package's dependencies are there, and
# the package, its user and its service are not. An arm64 package installs
# the same way: its dependencies are the arm64 libraries installed here
# beside the native ones (multiarch), and its program runs under qemu-user. systemd-nspawn boots it with
# a private network (loopback only) and a check service that reports on the
# running node and powers the container off.
set -euo pipefail
[[ "${SELVIX_ISOLATED:-}" == 1 ]] || { echo "run inside scripts/isolated" >&2; exit 2; }
deb="$(realpath "$1")"
if [[ "${2:-}" != __in-mount-ns ]]; then
    exec unshare --mount --propagation private -- "$0" "$deb" __in-mount-ns
fi

fail=0
check() {  # description, command...
    local what="$1"; shift
    if "$@" >/dev/null 2>&1; then echo "ok   $what"; else echo "FAIL $what"; fail=1; fi
}

area="$(mktemp -d /tmp/selvix-deb.XXXXXX)"
mount -t tmpfs -o size=2g tmpfs "$area"
mkdir -p "$area/upper" "$area/work" "$area/root"
mount -t overlay overlay -o "lowerdir=/,upperdir=$area/upper,workdir=$area/work" "$area/root"
root="$area/root"
in_root() { chroot "$root" "$@"; }
mount -t proc proc "$root/proc"
mount --rbind /dev "$root/dev"

echo "== install"
if in_root dpkg -s selvix-node >/dev/null 2>&1; then echo "selvix-node is installed on this machine"; exit 1; fi
cp "$deb" "$root/selvix-node.deb"
check "dpkg -i installs it" in_root dpkg -i /selvix-node.deb
rm -f "$root/selvix-node.deb"
check "the binary runs" in_root /usr/bin/selvix-node --version
check "the binary is stripped" bash -c "! readelf -S '$root/usr/bin/selvix-node' | grep -q '\.debug_info\|\.symtab'"
check "the man page reads without a warning" bash -c \
    "[[ -z \$(zcat '$root/usr/share/man/man1/selvix-node.1.gz' | nroff -man -ww 2>&1 >/dev/null) ]]"
# Completes commands, options of the command, and host names.
completes() {  # expected, words...
    local expected="$1"; shift
    in_root bash -c 'source /usr/share/bash-completion/bash_completion
        source /usr/share/bash-completion/completions/selvix-node
        COMP_WORDS=("$@"); COMP_CWORD=$(($# - 1)); COMP_LINE="$*"; COMP_POINT=${#COMP_LINE}
        _selvix_node; echo "${COMPREPLY[*]}"' completes "$@" | grep -qx -- "$expected"
}
check "completion: commands" completes browse selvix-node br
check "completion: the command's options" completes "--json" selvix-node browse --j
check "completion: options of the node" completes "--share --settings --server" selvix-node --s
check "completion: hosts" completes localhost selvix-node peers localh
check "user selvix-vorov, system, no shell" in_root bash -c \
    "getent passwd selvix-vorov | awk -F: '\$3 < 1000 && \$6 == \"/var/lib/selvix-vorov\" && \$7 ~ /nologin/' | grep -q ."
check "settings in /etc, not for others" bash -c \
    "[[ \$(chroot '$root' stat -c '%U:%G %a' /etc/selvix-vorov/selvix.ini) == 'selvix-vorov:selvix-vorov 640' ]] &&
     [[ \$(chroot '$root' stat -c '%U:%G %a' /etc/selvix-vorov) == 'root:selvix-vorov 770' ]]"
check "state folder owned by the user" bash -c \
    "[[ \$(chroot '$root' stat -c '%U %a' /var/lib/selvix-vorov) == 'selvix-vorov 750' ]]"
check "the unit is enabled" test -L "$root/etc/systemd/system/multi-user.target.wants/selvix-node.service"
check "systemd-analyze verify passes" in_root systemd-analyze verify /usr/lib/systemd/system/selvix-node.service
security="$(in_root systemd-analyze security --offline=true /usr/lib/systemd/system/selvix-node.service 2>&1 | tail -1)"
echo "     ${security}"
check "the sandbox rates OK or better" grep -Eq 'OK|SAFE|PERFECT' <<<"$security"

echo "== the service"
umount -R "$root/dev" "$root/proc"
# A package of another architecture (arm64 here) runs under qemu-user through
# binfmt. qemu translates the program's code into code it writes and then
# runs, which MemoryDenyWriteExecute forbids; on the board itself it stays on.
if [[ "$(dpkg-deb -f "$deb" Architecture)" != "$(dpkg --print-architecture)" ]]; then
    mkdir -p "$root/etc/systemd/system/selvix-node.service.d"
    printf '[Service]\nMemoryDenyWriteExecute=no\n' >"$root/etc/systemd/system/selvix-node.service.d/emulated.conf"
fi
mkdir -p "$root/srv/music/Band"
cp "$(find "$(dirname "$0")/../../samples" -name '*.wav' | head -1)" "$root/srv/music/Band/tone.wav"
chmod -R a+rX "$root/srv/music"
printf 'share=/srv/music\r\n' >>"$root/etc/selvix-vorov/selvix.ini"
cat >"$root/etc/systemd/system/selvix-check.service" <<'UNIT'
[Unit]
Description=Checks the running selvix-node, then powers off
After=selvix-node.service
[Service]
Type=oneshot
ExecStart=/bin/sh /selvix-check.sh
ExecStopPost=/bin/systemctl --no-block poweroff
UNIT
cat >"$root/etc/systemd/system/selvix-check.target" <<'UNIT'
[Unit]
Description=The service under test and its check, without the rest of the machine
Requires=basic.target selvix-check.service
Wants=selvix-node.service
After=basic.target
AllowIsolate=yes
UNIT
cat >"$root/selvix-check.sh" <<'CHECK'
out=/selvix-check.out
say() { echo "$1" >>"$out"; }
listening() { journalctl -u selvix-node -o cat | grep -q "Listening on port 9005"; }
for i in $(seq 100); do listening && break; sleep 0.1; done
listening && say "ok   the service logs Listening on port 9005 to the journal" || say "FAIL not listening"
[ "$(systemctl is-active selvix-node)" = active ] && say "ok   active" || say "FAIL not active"
[ "$(systemctl is-enabled selvix-node)" = enabled ] && say "ok   enabled" || say "FAIL not enabled"
user="$(ps -o user= -p "$(systemctl show -p MainPID --value selvix-node)")"
[ "$user" = selvix-vorov ] && say "ok   runs as selvix-vorov" || say "FAIL runs as $user"
curl -s http://127.0.0.1:9005/details | grep -q ':1:' && say "ok   shares the folder named in the settings" ||
    say "FAIL details: $(curl -s http://127.0.0.1:9005/details)"
cp /srv/music/Band/*.wav /srv/music/Band/copy.wav
systemctl reload selvix-node
for i in $(seq 50); do journalctl -u selvix-node -o cat | grep -q "Rescanned: sharing 2 tracks" && break; sleep 0.1; done
journalctl -u selvix-node -o cat | grep -q "Rescanned: sharing 2 tracks" &&
    say "ok   reload rescans, and its line reaches the journal at once" || say "FAIL no rescan line"
[ -s /var/lib/selvix-vorov/musiccache ] && say "ok   state in /var/lib/selvix-vorov" || say "FAIL no state"
systemctl stop selvix-node && say "ok   stops" || say "FAIL stop"
journalctl -u selvix-node -o cat | sed 's/^/     journal: /' >>"$out"
CHECK
timeout 300 systemd-nspawn -q -D "$root" --boot --register=no --private-network --keep-unit \
    -- systemd.unit=selvix-check.target >"$area/boot.log" 2>&1 || true
if [[ -s "$root/selvix-check.out" ]]; then
    cat "$root/selvix-check.out"
    grep -q '^FAIL' "$root/selvix-check.out" && fail=1
else
    echo "FAIL the container reported nothing"; tail -30 "$area/boot.log"; fail=1
fi
rm -f "$root/selvix-check.out" "$root/selvix-check.sh" "$root/etc/systemd/system/selvix-check."*
rm -rf "$root/etc/systemd/system/selvix-node.service.d"
rm -rf "$root/srv/music"
mount -t proc proc "$root/proc"
mount --rbind /dev "$root/dev"

echo "== purge"
files="$(in_root dpkg -L selvix-node | grep -v '^/\.$')"
uid="$(in_root id -u selvix-vorov)"
check "dpkg --purge removes it" in_root dpkg --purge selvix-node
left=()
while IFS= read -r f; do
    [[ -f "$root$f" || -L "$root$f" ]] && left+=("$f")
done <<<"$files"
check "no file of the package is left (${left[*]:-none})" test ${#left[@]} -eq 0
check "no settings or state left" bash -c "! test -e '$root/etc/selvix-vorov' && ! test -e '$root/var/lib/selvix-vorov'"
check "no user or group left" in_root bash -c "! getent passwd selvix-vorov && ! getent group selvix-vorov"
for f in passwd group shadow gshadow; do
    check "/etc/$f as it was" cmp "/etc/$f" "$root/etc/$f"
done
check "no file owned by its uid $uid" bash -c "[[ -z \$(find '$root' -xdev -uid '$uid' -print -quit) ]]"
# (systemd-analyze verify opened the man page of Documentation=, which man
# keeps formatted in its cache: that one is the test's own.)
stray="$(cd "$area/upper" && find . -iname '*selvix*' ! -path './var/log/*' ! -path './var/cache/man/*' | head)"
check "nothing named after it is left (${stray:-none})" test -z "$stray"

umount -R "$root/dev" "$root/proc" 2>/dev/null || true
((fail)) && echo "DEB INSTALL TEST FAILED" || echo "DEB INSTALL TEST PASSED"
exit "$fail"
