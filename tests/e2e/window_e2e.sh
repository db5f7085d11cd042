#!/usr/bin/env bash
# End-to-end test of the app in a real window under Xvfb: a question typed with real key
# events into the input field, Enter, the streamed answer awaited, a screenshot checked.
#   window_e2e.sh TULVOR PNG_CHECK ARTIFACT_DIR
# Exits 77 (skipped) when Xvfb or xdotool is missing.
set -uo pipefail

TULVOR=$1
PNG_CHECK=$2
ARTIFACTS=$3
# shellcheck source=window_app.sh
source "$(dirname "$0")/window_app.sh"
run_under_xvfb "$@"
make_work_folder
keep_on_failure() {
  [ -f "$WORK/answer.png" ] && mkdir -p "$ARTIFACTS" && cp "$WORK/answer.png" "$ARTIFACTS/window_e2e_failed.png"
}

SCALE=0.5
start_window_app "$TULVOR" $SCALE
# Desktops match the window to the desktop entry by its class (StartupWMClass=tulvor).
xdotool search --class "^tulvor$" 2>/dev/null | grep -qx "$WID" || fail "the window's class is not tulvor"
xdotool search --classname "^tulvor$" 2>/dev/null | grep -qx "$WID" ||
  fail "the window's class name is not tulvor"
await_input

# Where the input field is, in window points.
read -r fx fy fw fh <<<"$(ask "rect inputText")"
click_x=$(awk -v x="$fx" -v w="$fw" -v s=$SCALE 'BEGIN { printf "%d", (x + w * 0.3) * s }')
click_y=$(awk -v y="$fy" -v h="$fh" -v s=$SCALE 'BEGIN { printf "%d", (1334 - (y + h / 2)) * s }')
xdotool windowfocus "$WID" 2>/dev/null
xdotool mousemove --window "$WID" "$click_x" "$click_y" click 1
sleep 0.3

QUESTION="Why is the sky blue?"
xdotool type --delay 40 "$QUESTION"
typed=$(await_answer "text inputText" "$QUESTION" 30 0.2) ||
  fail "typed text did not reach the field: '$typed'"

xdotool key Return
[ "$(ask "until responseText 30 ." 400)" = "ok" ] || fail "no answer arrived"
await_answer "interactable sendMessageButton" 1 60 0.5 >/dev/null ||
  fail "the send button did not come back after the answer"
[ "$(ask "text inputText")" = "" ] || fail "the input field was not cleared by sending"

echo "screenshot $WORK/answer.png" >&3
[ "$(ask "active sendMessageButton")" = "1" ] || fail "the send button is hidden"
[ -s "$WORK/answer.png" ] || fail "no screenshot was written"
mkdir -p "$ARTIFACTS"
cp "$WORK/answer.png" "$ARTIFACTS/window_e2e_answer.png"

read -r ax ay aw ah <<<"$(ask "rect responseText")"
share=$("$PNG_CHECK" "$WORK/answer.png" "$ax" "$ay" "$aw" "$ah" 0.01) ||
  fail "the answer's text region is blank (ink share $share)"
read -r sx sy sw sh <<<"$(ask "rect sendMessageButton")"
button=$("$PNG_CHECK" "$WORK/answer.png" "$sx" "$sy" "$sw" "$sh" 0.05) ||
  fail "the send button is not visible (ink share $button)"

# Without a graphics device the window draws with SDL's software renderer; at rest it is drawn
# again only as the caret blinks and the background stars step, far below the frame rate.
renderer=$(ask "renderer")
[ "$renderer" = "software" ] || fail "drawn with the '$renderer' renderer under Xvfb"
drawn_before=$(ask "drawn")
sleep 2
drawn_after=$(ask "drawn")
[ $((drawn_after - drawn_before)) -lt 60 ] ||
  fail "$((drawn_after - drawn_before)) frames drawn in 2 s at rest"

# The keyboard, with real key presses. After a send the field has the focus again, so typing
# goes on without a click.
[ "$(ask "focus")" = "inputText" ] || fail "the input field lost the focus after sending"
xdotool type --delay 40 "abc def"
await_answer "text inputText" "abc def" 30 0.2 >/dev/null || fail "typing after a send was lost"
xdotool key ctrl+BackSpace
await_answer "text inputText" "abc " 30 0.2 >/dev/null || fail "Ctrl+Backspace did not delete a word"
xdotool key ctrl+z
await_answer "text inputText" "abc def" 30 0.2 >/dev/null || fail "Ctrl+Z did not undo"
xdotool key ctrl+Left
xdotool type "X"
await_answer "text inputText" "abc Xdef" 30 0.2 >/dev/null || fail "Ctrl+Left did not move a word"
# A thumbs-up with its skin tone is one character: one Backspace takes it whole.
echo "set inputText ok👍🏽" >&3
await_answer "text inputText" "ok👍🏽" 30 0.2 >/dev/null || fail "could not set the emoji text"
xdotool key BackSpace
await_answer "text inputText" "ok" 30 0.2 >/dev/null || fail "Backspace did not take the whole emoji"
# Tab moves the focus on to a control, Shift+Tab back to the field.
xdotool key Tab
moved=$(ask "focus")
[ -n "$moved" ] && [ "$moved" != "inputText" ] || fail "Tab did not move the focus ('$moved')"
xdotool key shift+Tab
await_answer "focus" "inputText" 30 0.2 >/dev/null || fail "Shift+Tab did not come back to the field"
# Escape closes the opened conversation; Ctrl+N starts a new chat.
echo "click Canvas/ChatPanel/HistoryList/HistoryParent/#0" >&3
await_answer "active chatHistoryPanel" 1 30 0.2 >/dev/null || fail "the conversation did not open"
xdotool key Escape
await_answer "active chatHistoryPanel" 0 30 0.2 >/dev/null || fail "Escape did not close the conversation"
xdotool key ctrl+n
await_answer "text responseText" "" 30 0.2 >/dev/null || fail "Ctrl+N did not start a new chat"

# A wide window: the chat re-lays out at once (the recent conversations beside it), and a
# question is still sent by clicking the field where it is drawn and typing.
xdotool windowsize "$WID" 1200 700
sleep 1
echo "frames 3" >&3
read -r fx fy fw fh <<<"$(ask "rect inputText")"
[ "$(awk -v w="$fw" 'BEGIN { print (w > 700) }')" = "1" ] || fail "the input field did not widen ($fw)"
ppu=$(awk 'BEGIN { printf "%.6f", 700 / 1334 }')
click_x=$(awk -v x="$fx" -v w="$fw" -v s="$ppu" 'BEGIN { printf "%d", (x + w * 0.3) * s }')
click_y=$(awk -v y="$fy" -v h="$fh" -v s="$ppu" 'BEGIN { printf "%d", (1334 - (y + h / 2)) * s }')
xdotool mousemove --window "$WID" "$click_x" "$click_y" click 1
sleep 0.3
WIDE_QUESTION="And in a wide window?"
xdotool type --delay 40 "$WIDE_QUESTION"
await_answer "text inputText" "$WIDE_QUESTION" 30 0.2 >/dev/null || fail "typing in the wide window was lost"
xdotool key Return
[ "$(ask "until responseText 30 ." 400)" = "ok" ] || fail "no answer arrived in the wide window"
[ "$(ask "text questionText")" = "$WIDE_QUESTION" ] || fail "the wide window's question is not shown"
echo "screenshot $WORK/wide.png" >&3
[ "$(ask "active sendMessageButton")" = "1" ] || true
cp "$WORK/wide.png" "$ARTIFACTS/window_e2e_wide.png" 2>/dev/null || true

# The shortcuts, with real key presses: F1 shows the help and Escape closes it; Ctrl+=,
# Ctrl+- and Ctrl+0 zoom, as Ctrl with the wheel does; F6 goes to another part of the screen.
xdotool key F1
await_answer "active HelpPanel" 1 30 0.2 >/dev/null || fail "F1 did not show the shortcuts"
xdotool key Escape
await_answer "active HelpPanel" 0 30 0.2 >/dev/null || fail "Escape did not close the shortcuts"
xdotool key ctrl+slash
await_answer "active HelpPanel" 1 30 0.2 >/dev/null || fail "Ctrl+/ did not show the shortcuts"
xdotool key F1
await_answer "active HelpPanel" 0 30 0.2 >/dev/null || fail "F1 did not hide the shortcuts"
read -r _ _ _ unzoomed <<<"$(ask "rect Canvas")"
xdotool key ctrl+equal
await_answer "appearance" $'system\tdark\t1.1' 30 0.2 >/dev/null || fail "Ctrl+= did not zoom in"
echo "frames 3" >&3
read -r _ _ _ zoomed <<<"$(ask "rect Canvas")"
[ "$(awk -v a="$zoomed" -v b="$unzoomed" 'BEGIN { print (a < b * 0.95) }')" = "1" ] ||
  fail "zooming in did not lay the canvas out smaller ($unzoomed, then $zoomed)"
xdotool key ctrl+0
await_answer "appearance" $'system\tdark\t1' 30 0.2 >/dev/null || fail "Ctrl+0 did not reset the zoom"
xdotool key ctrl+minus
await_answer "appearance" $'system\tdark\t0.9' 30 0.2 >/dev/null || fail "Ctrl+- did not zoom out"
xdotool mousemove --window "$WID" 200 200 keydown ctrl click 4 keyup ctrl
await_answer "appearance" $'system\tdark\t1' 30 0.2 >/dev/null || fail "Ctrl+wheel did not zoom in"
echo "key escape" >&3
xdotool key F6
f6=$(ask "focus")
[ -n "$f6" ] || fail "F6 reached nothing"
xdotool key F6
[ "$(ask "focus")" != "$f6" ] || fail "F6 did not move on from $f6"

echo "quit" >&3
exec 3>&-
wait "$APP_PID"
APP_PID=""
echo "ok: answer ink share $share, send button ink share $button; screenshot in $ARTIFACTS"
