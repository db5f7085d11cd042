#!/usr/bin/env bash
# End-to-end test of files dropped on the app's window under Xvfb, through the X server's drag
# and drop (XDND) as a file manager drops them: a PDF is imported, a picture read by the text
# detection, a text file put into the question, and a file of another kind refused. Then a
# generated picture is copied and read back from the X clipboard as image/png.
#   drop_e2e.sh TULVOR XDND_DROP ARTIFACT_DIR
# Exits 77 (skipped) when Xvfb or xdotool is missing.
set -uo pipefail

TULVOR=$1
XDND_DROP=$2
ARTIFACTS=$3
# shellcheck source=window_app.sh
source "$(dirname "$0")/window_app.sh"
run_under_xvfb "$@"
make_work_folder

# The files, outside the data folder, one with a space in its name.
FILES="$WORK/dropped files"
mkdir -p "$FILES"
"$XDND_DROP" write-pdf "$FILES/two pages.pdf" "First page" "Second page" || fail "no PDF written"
"$XDND_DROP" write-png "$FILES/page.png" "Scan this page" "and read it back" || fail "no PNG written"
printf 'milk\neggs\nbread\n' >"$FILES/list.md"
printf 'PK' >"$FILES/photos.zip"

start_window_app "$TULVOR" 0.5
await_input

# A text file joins the typed question.
echo "set inputText Shopping:" >&3
"$XDND_DROP" "$WID" "$FILES/list.md" || fail "the text file's drop was not taken"
got=$(await_answer "text inputText" 'Shopping:\n\nmilk\neggs\nbread' 50 0.2) ||
  fail "the text file did not reach the question: '$got'"
[ "$(ask attachment)" = "list.md, 3 lines" ] || fail "no chip for the text file"

# Anything else is refused, and the question stays.
"$XDND_DROP" "$WID" "$FILES/photos.zip" || fail "the zip file's drop was not answered"
got=$(await_answer "active importMessage" 1 50 0.2) || fail "no refusal shown"
case "$(ask "text importMessage")" in
  "photos.zip cannot be used. Tulvor AI takes a PDF"*) ;;
  *) fail "the refusal does not name the kinds taken: '$(ask "text importMessage")'" ;;
esac
[ "$(ask "text inputText")" = 'Shopping:\n\nmilk\neggs\nbread' ] || fail "a refused drop changed the question"

# Two files at once are refused as well.
"$XDND_DROP" "$WID" "$FILES/list.md" "$FILES/two pages.pdf" || fail "the double drop was not answered"
await_answer "text importMessage" "Drop one file at a time. Tulvor AI takes a PDF, a picture (PNG or JPEG), or a text or Markdown file (.txt, .md)." 50 0.2 >/dev/null ||
  fail "two files were not refused"

# A PDF goes through the PDF import.
"$XDND_DROP" "$WID" "$FILES/two pages.pdf" || fail "the PDF's drop was not taken"
got=$(await_answer "text inputText" "First pageSecond page" 100 0.2) || fail "the PDF's text did not arrive: '$got'"
[ "$(ask attachment)" = "two pages.pdf, 2 pages" ] || fail "no chip for the PDF"
[ -f "$WORK/data/two pages.pdf" ] || fail "the PDF was not copied into the data folder"
echo "screenshot $WORK/chip.png" >&3
[ "$(ask "active attachmentChip")" = "1" ] || fail "the chip is not shown"
mkdir -p "$ARTIFACTS"
cp "$WORK/chip.png" "$ARTIFACTS/drop_e2e_chip.png" 2>/dev/null

# A picture goes through the text detection.
"$XDND_DROP" "$WID" "$FILES/page.png" || fail "the picture's drop was not taken"
got=$(await_answer "text inputText" 'Scan this page\nand read it back\n' 300 0.3) ||
  fail "the picture's text did not arrive: '$got'"
await_answer "active ScanPanel" 0 100 0.2 >/dev/null || fail "the scan screen stayed after the reading"
[ "$(ask camera)" = "none" ] || fail "a dropped picture started the camera"

# A generated picture copied to the clipboard is offered there as image/png.
echo "set inputText a red fox" >&3
echo "click imageRequestButton" >&3
await_answer "picture responseImage" "256x256" 150 0.2 >/dev/null || fail "no picture was made"
await_answer "active copyPictureButton" 1 50 0.2 >/dev/null || fail "the picture has no Copy"
echo "click copyPictureButton" >&3
await_answer "text importMessage" "Picture copied" 50 0.2 >/dev/null || fail "the copy was not done"
"$XDND_DROP" read-clipboard "$WORK/copied.png" || fail "the clipboard does not offer the picture"
[ "$(head -c 8 "$WORK/copied.png" | od -An -tx1 | tr -d ' ')" = "89504e470d0a1a0a" ] ||
  fail "the clipboard's picture is not a PNG"

echo "quit" >&3
wait "$APP_PID"
APP_PID=""
echo "ok"
