#!/usr/bin/env bash
# Builds the Debian package from this build's binaries with cpack and checks it with dpkg-deb,
# without installing it: the files it holds and the Depends line the shared libraries gave.
#   deb_test.sh BUILD_DIR
set -uo pipefail

BUILD=$1
OUT=$(mktemp -d)
trap 'rm -rf "$OUT"' EXIT

fail() {
  echo "FAIL: $*"
  exit 1
}

cpack -G DEB --config "$BUILD/CPackConfig.cmake" -B "$OUT" >"$OUT/cpack.log" 2>&1 ||
  { cat "$OUT/cpack.log"; fail "cpack -G DEB failed"; }
version=$("$BUILD/app/tulvor" --version | head -1 | awk '{print $NF}')
deb=$OUT/tulvor_${version}_$(dpkg --print-architecture).deb
[ -f "$deb" ] || fail "no package $(basename "$deb"); made: $(ls "$OUT")"

info=$(dpkg-deb --info "$deb") || fail "dpkg-deb --info"
field() { sed -n "s/^ $1: //p" <<<"$info"; }
[ "$(field Package)" = tulvor ] || fail "Package: $(field Package)"
[ "$(field Version)" = "$version" ] || fail "Version: $(field Version)"
depends=$(field Depends)
# The package names of the Depends line, without their versions.
names=$(tr ',' '\n' <<<"$depends" | awk '{print $1}')
expected="libc6 libstdc++6 libcurl4 libsqlite3-0 libfreetype6 libssl3 fonts-dejavu-core"
# The engine modules' libraries, which the programs themselves do not link.
expected+=" libtesseract5 libpoppler-cpp0v5 libespeak-ng1 libpocketsphinx3"
# The window and its sound come with SDL2 in builds that have them.
"$BUILD/app/tulvor" --help | grep -q '^  screenshot ' && expected+=" libsdl2-2.0-0 libsdl2-mixer-2.0-0"
for library in $expected; do
  grep -qxF "$library" <<<"$names" || fail "Depends lacks $library: $depends"
done

contents=$(dpkg-deb --contents "$deb" | awk '{print $6}') || fail "dpkg-deb --contents"
for file in usr/bin/tulvor usr/bin/tulvor-backend usr/share/applications/tulvor.desktop \
  usr/share/icons/hicolor/48x48/apps/tulvor.png usr/share/icons/hicolor/128x128/apps/tulvor.png \
  usr/share/icons/hicolor/256x256/apps/tulvor.png usr/share/icons/hicolor/scalable/apps/tulvor.svg \
  usr/share/metainfo/ai.tulvor.Tulvor.metainfo.xml usr/share/man/man1/tulvor.1.gz \
  usr/share/man/man1/tulvor-backend.1.gz usr/share/doc/tulvor/copyright \
  usr/share/doc/tulvor/examples/tulvor-backend.service usr/lib/tulvor/libtulvor-pdf.so \
  usr/lib/tulvor/libtulvor-text-recognition.so usr/lib/tulvor/libtulvor-speech-recognition.so \
  usr/lib/tulvor/libtulvor-speech-synthesis.so; do
  grep -qx "\./$file" <<<"$contents" || fail "the package lacks /$file"
done
# Every resource, whatever its folder.
missing=$(cd "$(dirname "$0")/../../resources" && find . -type f | while read -r f; do
  grep -qxF "./usr/share/tulvor/${f#./}" <<<"$contents" || echo "$f"
done)
[ -z "$missing" ] || fail "resources missing from the package: $missing"
echo "ok: Depends: $depends"
