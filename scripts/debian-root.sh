#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-2.0-or-later
# Root file systems of other Debian releases, for building and running against their OBS Studio:
#   debian-root.sh make SUITE [--minimal]            make the root (or reuse the cached one); prints its path
#   debian-root.sh enter SUITE [--minimal] [--net] [--bind DIR[:INSIDE]]... -- COMMAND...
#                                                     run COMMAND in it, in private mount and network namespaces
#   debian-root.sh archive                            print the Debian archive's address the roots come from
# SUITE is a Debian release name (bookworm, trixie, forky). The full root holds OBS Studio, its development
# files, Qt 6, the build tools and the headless session's tools; --minimal holds only apt, for package installs.
# The cached root is never changed: every enter runs on a throw-away overlay of it, so each enter starts fresh.
# --net keeps the host's network (for apt); without it loopback is the only network. Made with mmdebstrap from
# the Debian archive that apt on this machine is set up with. Cache: VANTIRO_ROOT_CACHE, or
# /var/cache/vantiro-roots as root, ~/.cache/vantiro-roots otherwise.
set -euo pipefail

# debhelper: scripts/package.sh builds the Debian 13 package in the trixie root.
full_pkgs=(obs-studio libobs-dev qt6-base-dev qtkeychain-qt6-dev libsecret-1-0 cmake g++ ninja-build pkg-config
  xvfb xauth libgl1-mesa-dri dbus-daemon dbus-bin gnome-keyring libsecret-tools nginx libnginx-mod-rtmp
  python3 python3-gi gir1.2-atspi-2.0 at-spi2-core fonts-dejavu-core iproute2 imagemagick xdotool ca-certificates
  x11-utils dpkg-dev file weston debhelper openbox wmctrl fonts-noto-cjk)
minimal_pkgs=(ca-certificates iproute2)

say() { printf '[debian-root] %s\n' "$*" >&2; }
fail() {
	say "$*"
	exit 1
}

if [ "$(id -u)" -eq 0 ]; then
	cache=${VANTIRO_ROOT_CACHE:-/var/cache/vantiro-roots}
	mode=root
	userns=()
else
	cache=${VANTIRO_ROOT_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/vantiro-roots}
	mode=unshare
	userns=(--map-root-user)
fi

# The main archive's address from apt's own sources (deb822 or one-line form), never written down here.
archive_uri() {
	local uri=""
	if compgen -G '/etc/apt/sources.list.d/*.sources' >/dev/null; then
		uri=$(awk '
			/^[ \t]*$/ { if (uris != "" && suites !~ /-security/ && uris !~ /security/) { print uris; exit } uris = ""; suites = ""; next }
			tolower($1) == "uris:" { uris = $2 }
			tolower($1) == "suites:" { $1 = ""; suites = $0 }
			END { if (uris != "" && suites !~ /-security/ && uris !~ /security/) print uris }
		' /etc/apt/sources.list.d/*.sources | head -n 1)
	fi
	if [ -z "$uri" ] && [ -f /etc/apt/sources.list ]; then
		uri=$(awk '$1 == "deb" && $0 !~ /security/ { for (i = 2; i <= NF; i++) if ($i ~ /^[a-z]+:\/\//) { print $i; exit } }' \
			/etc/apt/sources.list)
	fi
	[ -n "$uri" ] || fail "no Debian archive in apt's sources"
	printf '%s\n' "${uri%/}"
}

root_name() { # suite, minimal (0/1)
	if [ "$2" = 1 ]; then echo "$1-minimal"; else echo "$1"; fi
}

# A stamp of what the root was made from.
root_stamp() { # suite, minimal
	local pkgs
	if [ "$2" = 1 ]; then pkgs="${minimal_pkgs[*]}"; else pkgs="${full_pkgs[*]}"; fi
	printf 'suite=%s packages=%s\n' "$1" "$pkgs"
}

make_root() { # suite, minimal
	local suite=$1 minimal=$2 name dir stamp pkgs tmp
	stamp=$(root_stamp "$suite" "$minimal")
	# Named after what it is made from: a tree with another package list makes a root of its own beside this
	# one instead of remaking a root that other runs may have under them.
	name=$(root_name "$suite" "$minimal")-$(printf '%s' "$stamp" | sha256sum | cut -c1-8)
	dir=$cache/$name
	mkdir -p "$cache"
	exec 8>"$cache/$name.lock"
	flock 8
	if [ -f "$dir.stamp" ] && [ "$(cat "$dir.stamp")" = "$stamp" ] && [ -d "$dir/usr" ]; then
		echo "$dir"
		return 0
	fi
	command -v mmdebstrap >/dev/null || fail "mmdebstrap is not installed (apt-get install mmdebstrap)"
	if [ "$minimal" = 1 ]; then pkgs="${minimal_pkgs[*]}"; else pkgs="${full_pkgs[*]}"; fi
	rm -rf "$dir" "$dir.stamp"
	tmp=$(mktemp -d "$cache/.$name.XXXXXX")
	say "making the $name root in $dir (a few minutes)"
	# The testing suite's Release file can be past its validity date on a mirror; its signature still counts.
	mmdebstrap --quiet --variant=apt --mode="$mode" --include="${pkgs// /,}" \
		--aptopt='Acquire::Check-Valid-Until "false"' --dpkgopt='path-exclude=/usr/share/doc/*' \
		--dpkgopt='path-include=/usr/share/doc/*/copyright' --dpkgopt='path-exclude=/usr/share/man/*' \
		"$suite" "$tmp/root" "$(archive_uri)" >&2
	mv "$tmp/root" "$dir"
	rmdir "$tmp"
	printf '%s' "$stamp" >"$dir.stamp"
	echo "$dir"
}

enter_root() { # suite, minimal, net, binds (array name), command...
	local suite=$1 minimal=$2 net=$3
	local -n bind_list=$4
	shift 4
	local lower scratch unshare_opts=(-m)
	lower=$(make_root "$suite" "$minimal")
	[ "$net" = 1 ] || unshare_opts+=(-n)
	scratch=$(mktemp -d "${TMPDIR:-/tmp}/vantiro-root.XXXXXX")
	local status=0
	VANTIRO_ROOT_LOWER=$lower VANTIRO_ROOT_SCRATCH=$scratch VANTIRO_ROOT_NET=$net \
		VANTIRO_ROOT_BINDS="$(printf '%s\n' "${bind_list[@]}")" \
		unshare "${userns[@]}" "${unshare_opts[@]}" -- bash -c "$inside" bash "$@" || status=$?
	rm -rf "$scratch"
	return "$status"
}

# Run inside the new namespaces: the overlay, the kernel's file systems, the binds, then chroot.
# shellcheck disable=SC2016 # expanded inside
inside='
set -euo pipefail
s=$VANTIRO_ROOT_SCRATCH
mount -t tmpfs tmpfs "$s"
mkdir -p "$s/upper" "$s/work" "$s/root"
mount -t overlay overlay -o "lowerdir=$VANTIRO_ROOT_LOWER,upperdir=$s/upper,workdir=$s/work" "$s/root"
r=$s/root
mount --rbind /proc "$r/proc"
mount --rbind /dev "$r/dev"
mount --rbind /sys "$r/sys"
mount -t tmpfs tmpfs "$r/tmp"
[ "$VANTIRO_ROOT_NET" = 1 ] && cp -L /etc/resolv.conf "$r/etc/resolv.conf" 2>/dev/null || true
while IFS= read -r b; do
	[ -n "$b" ] || continue
	src=${b%%:*}; dst=${b#*:}
	[ "$b" = "$src" ] && dst=$src
	if [ -d "$src" ]; then mkdir -p "$r$dst"; else mkdir -p "$(dirname "$r$dst")"; touch "$r$dst"; fi
	mount --rbind "$src" "$r$dst"
done <<<"$VANTIRO_ROOT_BINDS"
[ "$VANTIRO_ROOT_NET" = 1 ] || chroot "$r" ip link set lo up
exec chroot "$r" /usr/bin/env -i PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin \
	HOME=/root LANG=C.UTF-8 TERM="${TERM:-dumb}" ${CI:+CI=$CI} "$@"
'

usage() {
	sed -n '2,12p' "$0" | sed 's/^# \{0,1\}//' >&2
	exit 2
}

[ "${1:-}" = archive ] && {
	archive_uri
	exit 0
}
[ $# -ge 2 ] || usage
action=$1 suite=$2
shift 2
case "$suite" in *[!a-z]*) fail "not a Debian release name: $suite" ;; esac
minimal=0 net=0 binds=()
while [ $# -gt 0 ]; do
	case "$1" in
	--minimal) minimal=1 ;;
	--net) net=1 ;;
	--bind)
		[ $# -ge 2 ] || usage
		binds+=("$(realpath -m "${2%%:*}")${2#"${2%%:*}"}")
		shift
		;;
	--)
		shift
		break
		;;
	*) usage ;;
	esac
	shift
done
case "$action" in
make) make_root "$suite" "$minimal" ;;
enter)
	[ $# -gt 0 ] || usage
	enter_root "$suite" "$minimal" "$net" binds "$@"
	;;
*) usage ;;
esac
