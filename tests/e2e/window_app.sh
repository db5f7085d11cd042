# Shared by the end-to-end tests of the app in a window under Xvfb: the run under a private X
# server, a work folder removed at exit, failure with the app's output, and the app started
# with its console on a FIFO, up to its window taking input.

# Re-runs the calling script with its arguments under xvfb-run, with none of the caller's
# display or services; returns in that inner run. Exits 77 (skipped) when a tool is missing.
run_under_xvfb() {
  [ -n "${TULVOR_E2E_INNER:-}" ] && return 0
  for tool in xvfb-run Xvfb xdotool xauth; do
    if ! command -v "$tool" >/dev/null 2>&1; then
      echo "skipped: $tool is not installed"
      exit 77
    fi
  done
  # Everything stays on this machine: the app's embedded backend answers offline.
  export TULVOR_E2E_INNER=1
  exec env -u OPENAI_API_KEY -u OPENAI_BASE_URL -u TULVOR_BACKEND_URL -u DISPLAY \
    xvfb-run -a -s "-screen 0 1024x1400x24" "$0" "$@"
}

# Makes $WORK, which goes at exit with the app (if still running).
make_work_folder() {
  WORK=$(mktemp -d)
  APP_PID=""
  trap cleanup EXIT
}

cleanup() {
  exec 3>&- 2>/dev/null
  if [ -n "$APP_PID" ] && kill -0 "$APP_PID" 2>/dev/null; then
    kill "$APP_PID" 2>/dev/null
    wait "$APP_PID" 2>/dev/null
  fi
  rm -rf "$WORK"
}

# Ends the test as failed, with the app's output and errors; a script that defines
# keep_on_failure has it called first, to keep what it made.
fail() {
  echo "FAIL: $*"
  echo "--- app output"; cat "$WORK/out.txt" 2>/dev/null
  echo "--- app errors"; tail -20 "$WORK/err.txt" 2>/dev/null
  if declare -F keep_on_failure >/dev/null; then keep_on_failure; fi
  exit 1
}

# ask QUERY [TRIES] and await_answer QUERY EXPECTED TRIES PAUSE.
# shellcheck source=console_queries.sh
source "$(dirname "${BASH_SOURCE[0]}")/console_queries.sh"

# start_window_app TULVOR SCALE: starts the app in a window at SCALE, its console reading
# descriptor 3 and writing $WORK/out.txt, and waits until its window ($WID) takes input.
start_window_app() {
  mkfifo "$WORK/commands"
  "$1" --console --data-dir "$WORK/data" --scale "$2" <"$WORK/commands" >"$WORK/out.txt" 2>"$WORK/err.txt" &
  APP_PID=$!
  exec 3>"$WORK/commands"

  WID=""
  # Generous: under a loaded machine and the sanitizers the first window can take a while.
  for _ in $(seq 1 300); do
    WID=$(xdotool search --name "^Tulvor AI$" 2>/dev/null | head -1)
    [ -n "$WID" ] && break
    kill -0 "$APP_PID" 2>/dev/null || fail "the app ended before its window appeared"
    sleep 0.1
  done
  [ -n "$WID" ] || fail "no window appeared"
}

# Waits until the app takes touches: its start-up routine turns the event dispatcher on.
await_input() {
  await_answer "active eventSystem" 1 40 0.5 >/dev/null
  case $? in
    0) ;;
    2) fail "the console does not answer" ;;
    *) fail "the app never accepted input" ;;
  esac
}
