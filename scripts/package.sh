#!/usr/bin/env bash
# Builds the packages into dist/: kestrune-cli_VERSION_amd64.deb (the
# command line and the virtual adapter, no Wine), kestrune_VERSION_amd64.deb
# (the form under Wine), Kestrune-VERSION-win64.zip and the installer
# Kestrune-VERSION-x64.msi (the zip's files, scripts/make-msi.sh), with their
# SHA256SUMS. The Debian package comes from an optimised host build (no
# sanitizers), the zip and the installer from the Windows build.
# KESTRUNE_PACKAGE_HOST_BUILD and KESTRUNE_WINDOWS_BUILD choose the build
# directories, KESTRUNE_BUILD_JOBS the compile jobs (default 2).
set -euo pipefail
cd "$(dirname "$0")/.."
top=$(pwd)
host_build=${KESTRUNE_PACKAGE_HOST_BUILD:-$top/build/host-release}
windows_build=${KESTRUNE_WINDOWS_BUILD:-$top/build/windows}
dist="$top/dist"
jobs=${KESTRUNE_BUILD_JOBS:-2}

scripts/setup.sh

# Targets that exist only once their code is there.
has_target() { ninja -C "$1" -t targets all 2>/dev/null | grep -q "^$2:"; }

cmake --preset windows -B "$windows_build" >/dev/null
windows_targets=(Kestrune TestEngine)
if has_target "$windows_build" kestrune-cli; then windows_targets+=(kestrune-cli); fi
cmake --build "$windows_build" -j"$jobs" --target "${windows_targets[@]}"

cmake --preset host-release -B "$host_build" -DKESTRUNE_WINDOWS_BUILD="$windows_build" >/dev/null
cmake --build "$host_build" -j"$jobs" --target kestrune_package_files

rm -rf "$dist"
mkdir -p "$dist"
(cd "$windows_build" && cpack -G ZIP -B "$windows_build/cpack" >/dev/null)
rm -f "$host_build"/cpack/*.deb
(cd "$host_build" && cpack -G DEB -B "$host_build/cpack" >/dev/null)
cp "$host_build"/cpack/kestrune-cli_*_amd64.deb "$host_build"/cpack/kestrune_*_amd64.deb \
    "$windows_build"/cpack/Kestrune-*-win64.zip "$dist/"
zip=$(echo "$dist"/Kestrune-*-win64.zip)
version=${zip##*/Kestrune-}
version=${version%-win64.zip}
scripts/make-msi.sh "$zip" "$version" "$dist/Kestrune-$version-x64.msi"
(cd "$dist" && sha256sum -- *.deb *.zip *.msi >SHA256SUMS)
echo "Packages in $dist:"
(cd "$dist" && ls -l -- *.deb *.zip *.msi SHA256SUMS)
