#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-2.0-or-later
# What can be checked here of the metadata for software centres and of the Flatpak extension: the AppStream
# metainfo validates (offline), names the version that CMake, debian/changelog and it agree on, and the
# Flatpak manifest is an extension of OBS Studio's Flatpak whose options our CMake accepts, installing where
# OBS Studio's Flatpak merges its plug-ins. Building it needs the Flatpak runtimes, which cannot be had here.
set -euo pipefail
repo=$(cd "$(dirname "$0")/../.." && pwd)
metainfo=$repo/data/com.obsproject.Studio.Plugin.Vantiro.metainfo.xml
manifest=$repo/packaging/flatpak/com.obsproject.Studio.Plugin.Vantiro.json

say() { printf '[metadata] %s\n' "$*"; }
fail() {
	say "FAILED: $*" >&2
	exit 1
}

# The only pedantic note is the upper-case letters of the identifier, which OBS Studio's Flatpak extension
# point (com.obsproject.Studio.Plugin.*) prescribes.
appstreamcli validate --no-net --pedantic "$metainfo"

cmake_version=$(sed -n 's/^project(vantiro VERSION \([0-9.]*\) .*/\1/p' "$repo/CMakeLists.txt")
changelog_version=$(dpkg-parsechangelog -l "$repo/debian/changelog" -S Version)
changelog_version=${changelog_version%-*}
metainfo_version=$(python3 -c 'import sys, xml.etree.ElementTree as t; print(t.parse(sys.argv[1]).find("releases/release").get("version"))' "$metainfo")
if [ "$cmake_version" != "$changelog_version" ] || [ "$cmake_version" != "$metainfo_version" ]; then
	fail "versions differ: CMakeLists.txt $cmake_version, debian/changelog $changelog_version, metainfo $metainfo_version"
fi
say "one version everywhere: $cmake_version"

# The manifest: read as flatpak-builder reads it; prints the prefix and the module's CMake options.
mapfile -t options < <(python3 - "$manifest" "$metainfo" <<'PY'
import json, os, re, sys
import xml.etree.ElementTree as tree
manifest = json.load(open(sys.argv[1]))
component = tree.parse(sys.argv[2]).getroot()
def expect(ok, what):
    if not ok:
        sys.exit(f"[metadata] FAILED: the Flatpak manifest: {what}")
ident = manifest["id"]
expect(ident.startswith("com.obsproject.Studio.Plugin."), f"{ident} is not an OBS Studio plug-in extension")
expect(ident == component.findtext("id"), "its id is not the metainfo's")
expect(component.get("type") == "addon" and component.findtext("extends") == "com.obsproject.Studio",
       "the metainfo is no addon of com.obsproject.Studio")
expect(manifest["runtime"] == "com.obsproject.Studio" and manifest.get("build-extension") is True,
       "not built as an extension of com.obsproject.Studio")
prefix = manifest["build-options"]["prefix"]
expect(re.fullmatch(r"/app/plugins/[^/]+", prefix), f"prefix {prefix} is not a folder of /app/plugins")
module = manifest["modules"][-1]
expect(module["name"] == "vantiro", "the last module is not the plug-in")
source = module["sources"][0]
expect(source["type"] == "dir" and os.path.isfile(os.path.join(os.path.dirname(sys.argv[1]), source["path"], "CMakeLists.txt")),
       "the plug-in's source is not this repository")
opts = module["config-opts"]
# OBS Studio's Flatpak merges lib/obs-plugins and share/obs/obs-plugins of each extension.
expect("-DCMAKE_INSTALL_LIBDIR=lib" in opts, "the module does not go to lib/obs-plugins")
expect("-DVANTIRO_SERVICE_URL=https://vantiro.com" in opts, "not built for the real service")
print(prefix)
print("\n".join(opts))
PY
)
[ ${#options[@]} -gt 1 ] || exit 1
say "the Flatpak manifest is an extension of com.obsproject.Studio installed in ${options[0]}"

# Our CMake takes the manifest's options (configured only: OBS Studio's own files stand in for the runtime's).
build=$(mktemp -d)
trap 'rm -rf "$build"' EXIT
cmake -S "$repo" -B "$build" -DCMAKE_INSTALL_PREFIX="${options[0]}" "${options[@]:1}" >"$build/configure.log" 2>&1 || {
	tail -n 20 "$build/configure.log" >&2
	fail "CMake refused the Flatpak manifest's options"
}
# shellcheck disable=SC2016 # CMake's own variable, as cmake_install.cmake spells it
for place in '${CMAKE_INSTALL_PREFIX}/lib/obs-plugins" TYPE MODULE' \
	'${CMAKE_INSTALL_PREFIX}/share/obs/obs-plugins/vantiro/locale" TYPE FILE' \
	'${CMAKE_INSTALL_PREFIX}/share/metainfo" TYPE FILE'; do
	grep -qF "$place" "$build/src/cmake_install.cmake" || fail "nothing installed to ${place%%\"*}"
done
say "CMake takes the Flatpak manifest's options"
