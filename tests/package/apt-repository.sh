#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-2.0-or-later
# The signed apt repository that scripts/apt-repository.sh makes, served from 127.0.0.1, in a fresh Debian 12
# root: apt installs obs-vantiro from it; once a higher version is published, apt-get upgrade brings it; with
# the root's sources switched to Debian 13, apt full-upgrade keeps obs-vantiro, now the Debian 13 package.
#   tests/package/apt-repository.sh    (VANTIRO_PACKAGE_DEB_debian12, _debian13: the packages to publish,
#                                       built with scripts/package.sh otherwise; logs in build/package-test/apt)
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
repo=$(cd "$here/../.." && pwd)
out=$repo/build/package-test/apt

say() { printf '[apt-repository] %s\n' "$*"; }
fail() {
	say "FAILED: $*" >&2
	exit 1
}

declare -A debs
for release in debian12 debian13; do
	var=VANTIRO_PACKAGE_DEB_$release
	debs[$release]=${!var:-}
	[ -n "${debs[$release]}" ] || debs[$release]=$(bash "$repo/scripts/package.sh" "$release" | tail -n 1)
done
bash "$repo/scripts/debian-root.sh" make bookworm --minimal >/dev/null

rm -rf "$out"
mkdir -p "$out/gnupg" "$out/served"
chmod 700 "$out/gnupg"
export GNUPGHOME=$out/gnupg
# shellcheck disable=SC2317 # run by the trap
cleanup() {
	[ -z "${server:-}" ] || kill "$server" 2>/dev/null || true
	gpgconf --kill all 2>/dev/null || true
}
trap cleanup EXIT

# A throw-away signing key, and an HTTP server on a port the system chooses.
gpg --batch --passphrase '' --quick-gen-key 'Vantiro test archive <archive@vantiro.invalid>' ed25519 sign 1d \
	>"$out/gpg.log" 2>&1
key=$(gpg --batch --with-colons --list-secret-keys 2>/dev/null | awk -F: '$1 == "fpr" { print $10; exit }')
exec 3< <(exec python3 -u -m http.server --bind 127.0.0.1 --directory "$out/served" 0 2>"$out/http.log")
server=$!
read -r -t 60 serving <&3 || fail "the HTTP server did not start: $(cat "$out/http.log")"
port=$(sed -n 's/^Serving HTTP on 127\.0\.0\.1 port \([0-9]*\) .*/\1/p' <<<"$serving")
[ -n "$port" ] || fail "the HTTP server named no port: $serving"
url=http://127.0.0.1:$port/current

# The first release in both suites; the next one, a higher version of the Debian 12 package, published into
# a copy, which the root's script puts in place of the first (what the address serves) when it is time.
publish() { bash "$repo/scripts/apt-repository.sh" "$1" --key "$key" --url "$url" "${@:2}" 2>>"$out/publish.log"; }
publish "$out/served/first" bookworm="${debs[debian12]}" trixie="${debs[debian13]}"
higher=$out/higher
rm -rf "$higher"
mkdir -p "$higher"
dpkg-deb -R "${debs[debian12]}" "$higher/tree"
version=$(dpkg-deb -f "${debs[debian12]}" Version)+repo1
sed -i "s/^Version: .*/Version: $version/" "$higher/tree/DEBIAN/control"
dpkg-deb --root-owner-group -b "$higher/tree" "$higher/obs-vantiro_${version}_amd64.deb" >/dev/null
cp -a "$out/served/first" "$out/served/second"
publish "$out/served/second" bookworm="$higher/obs-vantiro_${version}_amd64.deb"
# apt asks again with If-Modified-Since, which the server answers in whole seconds: indexes published in the
# first's second would be "not modified" and the upgrade never seen. A real repository's next release comes
# later; these are dated so.
later=$(($(stat -c %Y "$out/served/first/dists/bookworm/InRelease") + 60))
find "$out/served/second/dists" -type f -exec touch -d "@$later" {} +
ln -sfn first "$out/served/current"

say "a fresh Debian 12 root with the repository at $url"
started=$(date +%s)
result=0
bash "$repo/scripts/debian-root.sh" enter bookworm --minimal --net --bind "$repo" -- \
	bash "$here/in-root-upgrade.sh" "$out" "$(dpkg-deb -f "${debs[debian12]}" Version)" "$version" \
	"$(dpkg-deb -f "${debs[debian13]}" Version)" || result=$?
say "$([ $result -eq 0 ] && echo passed || echo FAILED) after $(($(date +%s) - started)) s (logs in $out)"
exit "$result"
