#!/usr/bin/env bash
# Installs the build into a scratch root and starts the installed program there: it must
# find its manual, sounds and pictures beside itself, from any working directory, and say
# so; a removed file must fail the check. Also checks the desktop files' places.
# Usage: install_tree.sh <build dir>
set -euo pipefail
build=$1
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

cmake --install "$build" --prefix "$scratch/usr" >"$scratch/install.log"
root=$scratch/usr

for f in bin/chronivo libexec/chronivo/chronivo-workbook-reader \
         share/chronivo/manual/index.html share/chronivo/manual/ueber.html \
         share/chronivo/manual/style.css share/chronivo/manual/bilder/stecker.svg \
         share/chronivo/manual/symbole/help.svg \
         share/applications/chronivo.desktop \
         share/icons/hicolor/scalable/apps/chronivo.svg \
         share/metainfo/chronivo.metainfo.xml; do
    [ -f "$root/$f" ] || { echo "not installed: $f"; cat "$scratch/install.log"; exit 1; }
done

# Every page of the manual links only to pages and pictures that were installed.
for page in "$root"/share/chronivo/manual/*.html; do
    for ref in $(grep -o '\(href\|src\)="[^"#:]*"' "$page" | sed 's/^[a-z]*="//; s/"$//'); do
        [ -e "$(dirname "$page")/$ref" ] || { echo "$(basename "$page"): broken link $ref"; exit 1; }
    done
done

# Started from an unrelated working directory, as the desktop starts it.
mkdir "$scratch/elsewhere"
set +e
out=$(cd "$scratch/elsewhere" && QT_QPA_PLATFORM=offscreen "$root/bin/chronivo" --check-install 2>&1)
rc=$?
set -e
echo "$out"
if [ $rc -ne 0 ]; then
    echo "the installed program misses some of its files (exit $rc)"
    exit 1
fi
grep -q "^gefunden  Handbuch  $root/share/chronivo/manual/index.html$" <<<"$out"
grep -q "^gefunden  Klang     $root/share/chronivo/sounds/START.wav$" <<<"$out"
grep -q "^gefunden  Klang     $root/share/chronivo/sounds/FERTIG.wav$" <<<"$out"
grep -q "^gefunden  Bild      :/icons/barrier-armed.svg$" <<<"$out"
grep -q "^gefunden  Programm  $root/libexec/chronivo/chronivo-workbook-reader$" <<<"$out"
# It did not look into the build tree or write into the working directory.
if grep -q "$build" <<<"$out"; then
    echo "the installed program looked into the build tree"
    exit 1
fi
[ -z "$(ls -A "$scratch/elsewhere")" ] || { echo "files appeared in the working directory"; exit 1; }

# A relocated installation (the whole tree moved) still finds everything.
mv "$scratch/usr" "$scratch/moved"
QT_QPA_PLATFORM=offscreen "$scratch/moved/bin/chronivo" --check-install >/dev/null

# A missing page is reported and fails the check.
rm "$scratch/moved/share/chronivo/manual/ueber.html"
set +e
out=$(QT_QPA_PLATFORM=offscreen "$scratch/moved/bin/chronivo" --check-install 2>&1)
rc=$?
set -e
[ $rc -eq 1 ] || { echo "a missing page gave exit $rc"; exit 1; }
grep -q "^FEHLT     Handbuch  $scratch/moved/share/chronivo/manual/ueber.html$" <<<"$out"
echo "install tree: ok"
