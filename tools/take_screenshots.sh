#!/usr/bin/env bash
# Takes the screenshots of the AppStream metainfo with the app's own console command
# `screenshot`, headless, on the embedded backend's offline answer:
#   packaging/screenshots/chat.png     a question and its streamed answer
#   packaging/screenshots/history.png  the stored conversation opened from the history
# Usage: tools/take_screenshots.sh [TULVOR] [OUTPUT_DIR]   (default: build/app/tulvor)
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
app=${1:-$here/build/app/tulvor}
out=${2:-$here/packaging/screenshots}
data=$(mktemp -d)
trap 'rm -rf "$data"' EXIT
mkdir -p "$out"
out=$(cd "$out" && pwd)

printf '%s\n' 'ready 60' 'set inputText Why is the sky blue?' 'click sendMessageButton' \
  'until responseText 60 happy to help' 'wait 2' "screenshot $out/chat.png" \
  'click HistoryEntry(Clone)' 'wait 2' "screenshot $out/history.png" 'quit' |
  env -u OPENAI_API_KEY -u OPENAI_BASE_URL -u TULVOR_BACKEND_URL -u TULVOR_TITLE_ID \
    "$app" --headless --data-dir "$data" | grep -v '^ok$' && exit 1
ls -l "$out"/chat.png "$out"/history.png
