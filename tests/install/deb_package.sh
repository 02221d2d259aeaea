#!/usr/bin/env bash
# Builds the Debian package with CPack and inspects it: its files, its control data, and
# the unpacked program's check of its own files.
# Usage: deb_package.sh <build dir>
set -euo pipefail
build=$1
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

(cd "$build" && cpack -G DEB -B "$scratch/out" >"$scratch/cpack.log" 2>&1) || {
    cat "$scratch/cpack.log"
    exit 1
}
deb=$(ls "$scratch"/out/chronivo_*.deb)
echo "package: $(basename "$deb")"

dpkg-deb -c "$deb" >"$scratch/contents"
for f in ./usr/bin/chronivo ./usr/libexec/chronivo/chronivo-workbook-reader \
         ./usr/share/chronivo/manual/index.html ./usr/share/chronivo/manual/ueber.html \
         ./usr/share/chronivo/sounds/START.wav ./usr/share/chronivo/sounds/FERTIG.wav \
         ./usr/share/applications/chronivo.desktop \
         ./usr/share/icons/hicolor/scalable/apps/chronivo.svg \
         ./usr/share/metainfo/chronivo.metainfo.xml; do
    grep -q " $f\$" "$scratch/contents" || { echo "missing in package: $f"; cat "$scratch/contents"; exit 1; }
done
# Only the program's own files, nothing of the build or the tests.
if grep -E " \./usr/(lib|include)/| test_|bench_|\.a\$" "$scratch/contents"; then
    echo "the package carries build or test files"
    exit 1
fi
grep -q "^-rwxr-xr-x root/root .* ./usr/bin/chronivo$" "$scratch/contents" || {
    echo "the program is not an executable owned by root"
    exit 1
}

dpkg-deb -I "$deb" >"$scratch/info"
cat "$scratch/info"
field() { dpkg-deb -f "$deb" "$1"; }
[ "$(field Package)" = chronivo ]
[ "$(field Version)" = "$2" ]
[ "$(field Architecture)" = "$(dpkg --print-architecture)" ]
depends=$(field Depends)
for dep in libqt6widgets6 libqt6svg6 libqt6multimedia6 qt6-qpa-plugins qt6-translations-l10n libc6; do
    grep -q "\b$dep\b" <<<"$depends" || { echo "Depends lacks $dep: $depends"; exit 1; }
done
[ -n "$(field Maintainer)" ] && [ -n "$(field Description)" ]

# The unpacked program finds everything in its new place.
dpkg-deb -x "$deb" "$scratch/root"
QT_QPA_PLATFORM=offscreen "$scratch/root/usr/bin/chronivo" --check-install
echo "deb package: ok"
