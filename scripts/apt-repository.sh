#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-2.0-or-later
# Builds or adds to the signed apt repository that releases are published in:
#   scripts/apt-repository.sh DIR --key KEY [--url URL] [SUITE=PACKAGE.deb]...
# Each SUITE=PACKAGE.deb puts the package into that suite's pool (bookworm for the Debian 12 package, trixie
# for the Debian 13 one); packages published earlier stay, so apt upgrades to the highest version. Then every
# suite's indexes are made with apt-ftparchive and its Release file is signed (InRelease, Release.gpg) with
# KEY, a key of the caller's gpg (GNUPGHOME). DIR also gets the key's public part
# (vantiro-archive-keyring.gpg, for /usr/share/keyrings/) and sources/SUITE.sources, the file a streamer puts
# in /etc/apt/sources.list.d/, naming URL: by default the release address of packaging/apt-repository.conf.
set -euo pipefail
repo=$(cd "$(dirname "$0")/.." && pwd)

say() { printf '[apt-repository] %s\n' "$*" >&2; }
fail() {
	say "$*"
	exit 1
}
usage() {
	sed -n '3,10p' "$0" | sed 's/^# \{0,1\}//' >&2
	exit 2
}

[ $# -ge 1 ] || usage
dir=$1
shift
key="" url=""
adds=()
while [ $# -gt 0 ]; do
	case "$1" in
	--key)
		[ $# -ge 2 ] || usage
		key=$2
		shift
		;;
	--url)
		[ $# -ge 2 ] || usage
		url=$2
		shift
		;;
	*=*) adds+=("$1") ;;
	*) usage ;;
	esac
	shift
done
[ -n "$key" ] || fail "no signing key: --key KEY"
if [ -z "$url" ]; then
	# shellcheck source=/dev/null
	url=$(. "$repo/packaging/apt-repository.conf" && echo "$VANTIRO_APT_REPOSITORY_URL")
fi
command -v apt-ftparchive >/dev/null || fail "apt-ftparchive is not installed (scripts/install-deps.sh checks)"
gpg --batch --list-secret-keys "$key" >/dev/null 2>&1 || fail "gpg has no secret key $key"

mkdir -p "$dir"
dir=$(realpath "$dir")
for add in "${adds[@]}"; do
	suite=${add%%=*} deb=${add#*=}
	case "$suite" in '' | *[!a-z]*) fail "not a Debian release name: '$suite'" ;; esac
	[ "$(dpkg-deb -f "$deb" Package 2>/dev/null)" = obs-vantiro ] || fail "not a package of obs-vantiro: $deb"
	mkdir -p "$dir/pool/main/$suite"
	cp "$deb" "$dir/pool/main/$suite/"
	say "$suite: $(basename "$deb")"
done

cd "$dir"
[ -d pool/main ] || fail "$dir holds no packages yet"
rm -rf dists
for pool in pool/main/*/; do
	suite=$(basename "$pool")
	archs=$(for deb in "$pool"*.deb; do dpkg-deb -f "$deb" Architecture; done | sort -u | tr '\n' ' ')
	for arch in $archs; do
		index=dists/$suite/main/binary-$arch
		mkdir -p "$index"
		apt-ftparchive --arch "$arch" packages "$pool" >"$index/Packages"
		xz -k -T1 "$index/Packages"
	done
	apt-ftparchive \
		-o APT::FTPArchive::Release::Origin=Vantiro \
		-o APT::FTPArchive::Release::Label="Vantiro for OBS Studio" \
		-o APT::FTPArchive::Release::Suite="$suite" \
		-o APT::FTPArchive::Release::Codename="$suite" \
		-o APT::FTPArchive::Release::Components=main \
		-o APT::FTPArchive::Release::Architectures="${archs% }" \
		release "dists/$suite" >"dists/$suite/Release.new"
	mv "dists/$suite/Release.new" "dists/$suite/Release"
	gpg --batch --yes --local-user "$key" --digest-algo SHA512 --clearsign \
		-o "dists/$suite/InRelease" "dists/$suite/Release"
	gpg --batch --yes --local-user "$key" --digest-algo SHA512 --armor --detach-sign \
		-o "dists/$suite/Release.gpg" "dists/$suite/Release"
	say "signed dists/$suite ($(grep -c '^Package:' dists/"$suite"/main/binary-*/Packages | awk -F: '{ n += $NF } END { print n }') packages)"
done
gpg --batch --yes --export "$key" >vantiro-archive-keyring.gpg
rm -rf sources
mkdir sources
suites=""
for pool in pool/main/*/; do
	suite=$(basename "$pool")
	suites+="$suite "
	cat >"sources/$suite.sources" <<EOF
Types: deb
URIs: $url
Suites: $suite
Components: main
Signed-By: /usr/share/keyrings/vantiro-archive-keyring.gpg
EOF
done
say "$dir: suites ${suites% }, signed by $key, for $url"
