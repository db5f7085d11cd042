# Shared by the end-to-end tests that drive the windowed app through its console: the app reads
# commands from the FIFO on descriptor 3 and writes its answers to $WORK/out.txt; $APP_PID is
# the app's process.

# Sends a console query and prints its one-line answer.
ask() {
  local before after
  before=$(wc -l <"$WORK/out.txt")
  echo "$1" >&3
  for _ in $(seq 1 ${2:-200}); do
    after=$(wc -l <"$WORK/out.txt")
    if [ "$after" -gt "$before" ]; then
      sed -n "$((before + 1))p" "$WORK/out.txt"
      return 0
    fi
    kill -0 "$APP_PID" 2>/dev/null || return 1
    sleep 0.1
  done
  return 1
}

# Asks QUERY until the answer is EXPECTED, at most TRIES times PAUSE seconds apart, and prints
# the last answer. Status 0 on a match, 1 if it never matched, 2 if the console stopped
# answering.
await_answer() {
  local answer=""
  for _ in $(seq 1 "$3"); do
    answer=$(ask "$1") || { echo "$answer"; return 2; }
    [ "$answer" = "$2" ] && { echo "$answer"; return 0; }
    sleep "$4"
  done
  echo "$answer"
  return 1
}

