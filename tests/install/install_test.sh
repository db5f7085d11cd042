#!/usr/bin/env bash
# Installs the build into a staging folder (DESTDIR) and runs the installed app from there:
# the offline answer to a question through the console, on the installed resources; a clear
# error when they are gone; both manual pages rendered.
#   install_test.sh BUILD_DIR
set -uo pipefail

BUILD=$1
STAGE=$(mktemp -d)
trap 'rm -rf "$STAGE"' EXIT
PREFIX=/usr
ROOT=$STAGE/root

fail() {
  echo "FAIL: $*"
  exit 1
}

# WIDTHxHEIGHT of a PNG file, from its header.
png_size() {
  python3 -c 'import struct, sys; d = open(sys.argv[1], "rb").read(24); print("%dx%d" % struct.unpack(">II", d[16:24]))' "$1"
}

DESTDIR=$ROOT cmake --install "$BUILD" --prefix "$PREFIX" >"$STAGE/install.log" 2>&1 ||
  { cat "$STAGE/install.log"; fail "cmake --install failed"; }

for file in bin/tulvor bin/tulvor-backend share/tulvor/sounds/click.wav \
  lib/tulvor/libtulvor-text-recognition.so lib/tulvor/libtulvor-speech-recognition.so \
  lib/tulvor/libtulvor-speech-synthesis.so lib/tulvor/libtulvor-pdf.so \
  share/tulvor/pictures/send.png share/man/man1/tulvor.1.gz share/man/man1/tulvor-backend.1.gz; do
  [ -e "$ROOT$PREFIX/$file" ] || fail "$PREFIX/$file is not installed"
done
# The desktop entry and the metainfo pass their validators (offline), and the icons have
# their sizes.
SHARE=$ROOT$PREFIX/share
desktop-file-validate "$SHARE/applications/tulvor.desktop" || fail "desktop-file-validate"
grep -qx 'StartupWMClass=tulvor' "$SHARE/applications/tulvor.desktop" || fail "no StartupWMClass"
appstreamcli validate --no-net --explain "$SHARE/metainfo/ai.tulvor.Tulvor.metainfo.xml" ||
  fail "appstreamcli validate"
appstreamcli validate-tree --no-net "$ROOT$PREFIX" >/dev/null || fail "appstreamcli validate-tree"
grep -q "<release version=\"$("$ROOT$PREFIX/bin/tulvor" --version | head -1 | awk '{print $NF}')\"" \
  "$SHARE/metainfo/ai.tulvor.Tulvor.metainfo.xml" || fail "the metainfo's release is not this version"
for size in 48 128 256; do
  png=$SHARE/icons/hicolor/${size}x${size}/apps/tulvor.png
  dims=$(png_size "$png") ||
    fail "no icon at $size"
  [ "$dims" = "${size}x${size}" ] || fail "the $size icon is $dims"
done
grep -q '<svg ' "$SHARE/icons/hicolor/scalable/apps/tulvor.svg" || fail "no scalable icon"
# The metainfo's screenshots are the ones in packaging/screenshots, with the sizes it states.
shots=$(sed -n 's|.*<image type="source" width="\([0-9]*\)" height="\([0-9]*\)">.*/\([^/<]*\)</image>.*|\3 \1x\2|p' \
  "$SHARE/metainfo/ai.tulvor.Tulvor.metainfo.xml")
[ -n "$shots" ] || fail "the metainfo has no screenshots"
while read -r name dims; do
  png=$(dirname "$0")/../../packaging/screenshots/$name
  [ -f "$png" ] || fail "no screenshot $name in packaging/screenshots"
  actual=$(png_size "$png")
  [ "$actual" = "$dims" ] || fail "screenshot $name is $actual, the metainfo says $dims"
done <<<"$shots"

# The systemd user unit example loads (pointed at the staged program, which systemd checks).
UNIT=$SHARE/doc/tulvor/examples/tulvor-backend.service
[ -f "$UNIT" ] || fail "no systemd unit example"
grep -qx "ExecStart=$PREFIX/bin/tulvor-backend --port 5000" "$UNIT" || fail "the unit starts: $(grep ExecStart "$UNIT")"
if command -v systemd-analyze >/dev/null 2>&1; then
  sed "s|^ExecStart=$PREFIX|ExecStart=$ROOT$PREFIX|" "$UNIT" >"$STAGE/tulvor-backend.service"
  systemd-analyze verify --man=no "$STAGE/tulvor-backend.service" || fail "systemd-analyze verify"
fi
[ -f "$SHARE/doc/tulvor/copyright" ] || fail "no licence"

# Every resource is installed, whatever its folder.
missing=$(cd "$(dirname "$0")/../../resources" && find . -type f | while read -r f; do
  [ -e "$ROOT$PREFIX/share/tulvor/$f" ] || echo "$f"
done)
[ -z "$missing" ] || fail "resources not installed: $missing"

# Nothing but the staged tree may serve the resources.
APP=$ROOT$PREFIX/bin/tulvor
RESOURCES=""
run_app() {
  env -u OPENAI_API_KEY -u OPENAI_BASE_URL -u OPENAI_MODEL -u TULVOR_BACKEND_URL \
    -u TULVOR_TITLE_ID TULVOR_RESOURCES="$RESOURCES" XDG_DATA_DIRS="$STAGE/none" \
    "$APP" --headless --data-dir "$STAGE/data" "$@"
}

"$APP" --version | head -1 | grep -q '^tulvor (Tulvor AI) [0-9]' || fail "tulvor --version"
"$ROOT$PREFIX/bin/tulvor-backend" --version | head -1 | grep -q '^tulvor-backend (Tulvor AI) [0-9]' ||
  fail "tulvor-backend --version"

answer=$(printf '%s\n' 'ready 60' 'set inputText Why is the sky blue?' 'click sendMessageButton' \
  'until responseText 60 happy to help' 'text responseText' 'quit' | run_app 2>"$STAGE/err.txt")
expected=$'ok\nok\nHello! I\'m running offline right now'
[ "${answer:0:${#expected}}" = "$expected" ] ||
  { cat "$STAGE/err.txt"; fail "no offline answer from the installed app: '$answer'"; }

# The window layer is a module: a headless run opens it only for a screenshot, from the
# installed PREFIX/lib/tulvor. Without the modules the same run still answers; a screenshot
# says the window module is missing and names it on standard error.
if "$APP" --help | grep -q '^  screenshot '; then
  printf '%s\n' 'ready 60' "screenshot $STAGE/shot.png" 'quit' | run_app >/dev/null 2>&1
  [ -s "$STAGE/shot.png" ] || fail "the installed app took no screenshot"
  answer=$(printf '%s\n' 'ready 60' "screenshot $STAGE/none.png" 'set inputText Why is the sky blue?' \
    'click sendMessageButton' 'until responseText 60 happy to help' 'quit' |
    TULVOR_MODULE_DIR=$STAGE/no-modules run_app 2>"$STAGE/err.txt")
  [ "$answer" = $'ok\nerror: the window module is missing\nok' ] ||
    fail "without its modules the app answered: '$answer'"
  grep -q "the module libtulvor-window.so is not installed" "$STAGE/err.txt" ||
    fail "no word of the missing window module: $(cat "$STAGE/err.txt")"
  [ ! -e "$STAGE/none.png" ] || fail "a screenshot without the window module"
fi

# Without its resources the installed app says where it looked and stops.
if [ ! -e /usr/share/tulvor ] && [ ! -e /usr/local/share/tulvor ]; then
  mv "$ROOT$PREFIX/share/tulvor" "$STAGE/moved"
  run_app </dev/null >/dev/null 2>"$STAGE/err.txt"
  status=$?
  [ $status -eq 1 ] || fail "without resources the app ended with $status"
  grep -q "cannot find the resource folder; looked in .*$ROOT$PREFIX/share/tulvor" "$STAGE/err.txt" ||
    fail "unclear error without resources: $(cat "$STAGE/err.txt")"
  # The resource folder can also be named outright.
  RESOURCES=$STAGE/moved
  printf 'ready 60\nquit\n' | run_app 2>/dev/null | grep -qx ok || fail "TULVOR_RESOURCES is not taken"
fi

for page in tulvor tulvor-backend; do
  text=$(MANWIDTH=80 man -l "$ROOT$PREFIX/share/man/man1/$page.1.gz" 2>&1) ||
    fail "man -l cannot render $page.1: $text"
  for heading in NAME SYNOPSIS OPTIONS ENVIRONMENT SETTINGS; do
    grep -q "^$heading" <<<"$text" || fail "$page.1 has no $heading section"
  done
done
# Every console command of --help is in the page (the page is made from it).
page=$(MANWIDTH=200 man -l "$ROOT$PREFIX/share/man/man1/tulvor.1.gz" 2>/dev/null)
grep -q "^CONSOLE COMMANDS" <<<"$page" || fail "tulvor.1 lists no console commands"
commands=$("$APP" --help | awk '/^Console commands:/ {s = 1; next} s && /^[A-Z]/ {exit}
  s && /^$/ {p = 1; next} p && /^  [a-z]/ {print $1}')
[ -n "$commands" ] || fail "tulvor --help lists no console commands"
for command in $commands; do
  grep -q "^ *$command\b" <<<"$page" || fail "console command $command is missing from tulvor.1"
done
echo "ok"
