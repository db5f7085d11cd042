#!/usr/bin/env bash
# Load benchmark of the standalone backend with wrk: title data over keep-alive connections,
# logins of existing and of new accounts, streamed chat, and logins while every heavy queue
# (pictures, text detection, transcription) is full; on SQLite and on PostgreSQL (a durable cluster of its own in a temporary folder), with
# one instance and with two behind nginx. Also logins on a database of 100,000 accounts and
# 200,000 sessions beside a small one. Prints one line per round and a summary with the range
# over the rounds.
#
#   bench/backend_load.sh [BUILD_DIR]        (default build-bench, a Release build)
#
# ROUNDS (default 3), SECONDS_EACH (default 5), STORES (default "sqlite postgres") and
# INSTANCES (default "1 1n 2": one instance reached directly, one behind nginx, two behind
# nginx) bound the run: with the defaults it takes about a quarter of an hour.
#
# PIN_CORES=N (default off) gives each backend instance N cores of its own (taskset), nginx
# one and wrk two after them, and the database the rest, so that two instances have twice the
# cores of one: on one machine that is the only fair way to see how the instances scale.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
build="${1:-build-bench}"
backend="$build/server/tulvor-backend"
rounds="${ROUNDS:-3}"
each="${SECONDS_EACH:-5}"
stores="${STORES:-sqlite postgres}"
instance_modes="${INSTANCES:-1 1n 2}"
pin="${PIN_CORES:-0}"
export TULVOR_LOAD_DIR="$here/load"

for tool in wrk nginx curl python3 psql taskset; do
  command -v "$tool" > /dev/null || [ -x "/usr/sbin/$tool" ] || {
    echo "backend_load: $tool is missing (scripts/setup.sh installs it)" >&2
    exit 1
  }
done
[ -x "$backend" ] || { echo "backend_load: build $backend first" >&2; exit 1; }
pg_bin="$(ls -d /usr/lib/postgresql/*/bin 2> /dev/null | sort -V | tail -1)"
[ -x "$pg_bin/initdb" ] || { echo "backend_load: PostgreSQL server programs are missing" >&2; exit 1; }

work="$(mktemp -d /tmp/tulvor-load.XXXXXX)"
chmod 755 "$work"
as=()
if [ "$(id -u)" -eq 0 ]; then as=(runuser -u postgres --); fi
pids=()
pg_started=0
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2> /dev/null || true; done
  wait 2> /dev/null || true
  if [ "$pg_started" -eq 1 ]; then "${as[@]}" "$pg_bin/pg_ctl" -D "$work/pg/data" -m fast -w stop > /dev/null 2>&1 || true; fi
  rm -rf "$work"
}
trap cleanup EXIT
trap "exit 130" INT TERM

# Where each part runs: with PIN_CORES, instance i on cores [i*N, (i+1)*N).
# cores FIRST COUNT: sets `on` to the command prefix that pins to COUNT cores from FIRST (empty
# without PIN_CORES), so that a command started in the background is the program itself.
cores_from() {
  on=()
  if [ "$pin" -gt 0 ]; then on=(taskset -c "$1-$(($1 + $2 - 1))"); fi
}
cores="$(nproc)"
if [ "$pin" -gt 0 ] && [ $((2 * pin + 5)) -gt "$cores" ]; then
  echo "backend_load: PIN_CORES=$pin needs $((2 * pin + 5)) cores, this machine has $cores" >&2
  exit 1
fi
# Two instances' cores first, then nginx (1) and wrk (2); the database has the rest, so that
# it is not what limits the logins of two instances.
nginx_core=$((2 * pin))
wrk_cores=$((2 * pin + 1))
database_core=$((2 * pin + 3))
database_cores=$((cores - database_core))

# The heavy requests' bodies: a screenshot with text for text detection, a short recording
# for transcription.
python3 - "$here/../packaging/screenshots/chat.png" "$here/../resources/sounds/robot_intro.wav" \
  "$work/text_detection.body" "$work/transcription.body" << 'PY'
import base64, json, sys
png, wav, vision, transcription = sys.argv[1:5]
with open(vision, "w") as out:
    json.dump({"requests": [{"image": {"content": base64.b64encode(open(png, "rb").read()).decode()},
                             "features": [{"type": "TEXT_DETECTION"}]}]}, out)
b = b"--tulvor-bench-boundary\r\n"
body = (b + b'Content-Disposition: form-data; name="model"\r\n\r\nwhisper-1\r\n' + b +
        b'Content-Disposition: form-data; name="file"; filename="intro.wav"\r\n'
        b"Content-Type: audio/wav\r\n\r\n" + open(wav, "rb").read() + b"\r\n--tulvor-bench-boundary--\r\n")
open(transcription, "wb").write(body)
PY

free_port() { python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])'; }

start_postgres() {
  mkdir -p "$work/pg"
  [ "${#as[@]}" -eq 0 ] || chown postgres "$work/pg"
  pg_port="$(free_port)"
  "${as[@]}" "$pg_bin/initdb" -D "$work/pg/data" -U tulvor --auth=trust -E UTF8 --locale=C.UTF-8 > "$work/pg/initdb.log" 2>&1
  # Durable, as a real deployment: fsync and synchronous commits stay on.
  cores_from "$database_core" "$database_cores"
  "${on[@]}" "${as[@]}" "$pg_bin/pg_ctl" -D "$work/pg/data" -l "$work/pg/server.log" -w -t 60 \
    -o "-c listen_addresses=127.0.0.1 -p $pg_port -k $work/pg -c max_connections=400 -c shared_buffers=256MB" start > /dev/null
  pg_started=1
}

database_url() { echo "postgresql://tulvor@127.0.0.1:$pg_port/$1"; }

# start_backends STORE COUNT: starts COUNT instances; their ports in $ports.
start_backends() {
  local store="$1" count="$2" i
  ports=()
  for ((i = 0; i < count; i++)); do
    # The offline answer streams without pauses: the benchmark measures the backend, not them.
    echo "offline-delay-ms=0" > "$work/bench.conf"
    local args=(--settings "$work/bench.conf" --port 0 --title-id 1A2B3 --trusted-proxy 127.0.0.1 --data-dir "$work/data"
      --api-key bench-key)
    if [ "$store" = postgres ]; then args+=(--database "$(database_url load)" --database-connections 32); fi
    args+=(--allowed-hosts "127.0.0.1:$nginx_port")
    cores_from $((i * pin)) "$pin"
    # The previous instance's file goes first: the redirection below empties it only once the
    # new process runs, and the wait must not read the old port.
    rm -f "$work/backend-$i.out"
    "${on[@]}" "$backend" "${args[@]}" > "$work/backend-$i.out" 2> "$work/backend-$i.log" &
    pids+=($!)
    local tries=0
    until grep -q "listening on" "$work/backend-$i.out" 2> /dev/null; do
      sleep 0.05
      tries=$((tries + 1))
      [ $tries -lt 400 ] || { echo "backend_load: the backend did not start: $(cat "$work/backend-$i.log")" >&2; exit 1; }
    done
    ports+=("$(sed -n 's/listening on //p' "$work/backend-$i.out")")
  done
}

stop_backends() {
  for pid in "${pids[@]}"; do kill "$pid" 2> /dev/null || true; done
  wait 2> /dev/null || true
  pids=()
}

start_nginx() {
  local servers="" port
  for port in "${ports[@]}"; do servers+="    server 127.0.0.1:$port;"$'\n'; done
  mkdir -p "$work/nginx"
  cat > "$work/nginx/nginx.conf" << EOF
$( [ "$(id -u)" -eq 0 ] && echo "user root;" )
daemon off;
worker_processes 4;
pid $work/nginx/nginx.pid;
error_log $work/nginx/error.log warn;
events { worker_connections 4096; }
http {
  access_log off;
  client_body_temp_path $work/nginx/body;
  proxy_temp_path $work/nginx/proxy;
  upstream tulvor {
$servers    keepalive 128;
  }
  server {
    listen 127.0.0.1:$nginx_port backlog=4096;
    location / {
      proxy_pass http://tulvor;
      proxy_http_version 1.1;
      proxy_set_header Connection "";
      proxy_set_header Host \$http_host;
      # The loader stands for many clients: the address it names is passed on as the one the
      # balancer saw (a real deployment appends \$remote_addr, as the README shows).
      proxy_set_header X-Forwarded-For \$http_x_forwarded_for;
      proxy_buffering off;
    }
  }
}
EOF
  cores_from "$nginx_core" 1
  "${on[@]}" /usr/sbin/nginx -p "$work/nginx" -c "$work/nginx/nginx.conf" -e "$work/nginx/error.log" &
  pids+=($!)
  local tries=0
  until curl -s -o /dev/null "http://127.0.0.1:$nginx_port/"; do
    sleep 0.05
    tries=$((tries + 1))
    [ $tries -lt 200 ] || { echo "backend_load: nginx did not start" >&2; exit 1; }
  done
}

# seed STORE FIRST COUNT SESSIONS_EACH: accounts seed-FIRST.. with sessions, straight into the
# database the backend made (its schema).
seed() {
  local store="$1" first="$2" count="$3" sessions="$4"
  local last=$((first + count - 1)) far=$(( $(date +%s) + 86400 ))
  if [ "$store" = postgres ]; then
    psql -q "$(database_url load)" << EOF
INSERT INTO accounts (player_id, entity_id, device_id, created_at)
  SELECT lpad(to_hex(n), 16, '0'), lpad(to_hex(n + 1099511627776), 16, '0'), 'seed-' || n, 1
  FROM generate_series($first, $last) AS n;
INSERT INTO sessions (ticket_digest, player_id, created_at, expires_at)
  SELECT 'seed-' || n || '-' || k, lpad(to_hex(n), 16, '0'), 1, $far
  FROM generate_series($first, $last) AS n, generate_series(1, $sessions) AS k;
ANALYZE;
CHECKPOINT;
EOF
  else
    python3 - "$work/data/backend.sqlite" "$first" "$last" "$sessions" "$far" << 'EOF'
import sqlite3, sys
path, first, last, sessions, far = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), int(sys.argv[4]), int(sys.argv[5])
db = sqlite3.connect(path)
db.executemany("INSERT INTO accounts (player_id, entity_id, device_id, created_at) VALUES (?, ?, ?, 1)",
               (("%016X" % n, "%016X" % (n + (1 << 40)), "seed-%d" % n) for n in range(first, last + 1)))
db.executemany("INSERT INTO sessions (ticket_digest, player_id, created_at, expires_at) VALUES (?, ?, 1, ?)",
               (("seed-%d-%d" % (n, k), "%016X" % n, far) for n in range(first, last + 1) for k in range(sessions)))
db.commit()
db.execute("ANALYZE")
db.execute("PRAGMA wal_checkpoint(TRUNCATE)")
db.close()
EOF
  fi
}

# run LABEL CONNECTIONS SCRIPT [URL]: one wrk run; prints its RESULT line's fields.
run_wrk() {
  local connections="$1" script="$2" url="$3"
  local threads=$((connections < 4 ? connections : 4))
  cores_from "$wrk_cores" 2
  "${on[@]}" wrk -t"$threads" -c"$connections" -d"${each}s" --timeout 10s -s "$here/load/$script" "$url" 2> /dev/null \
    | sed -n 's/^RESULT //p'
}

results="$work/results"
: > "$results"
record() {  # STORE INSTANCES WORKLOAD CONNECTIONS ROUND FIELDS...
  echo "$*" | tee -a "$results"
}

echo "store instances workload connections round req/s p50-ms p99-ms non-2xx errors"
for store in $stores; do
  [ "$store" != postgres ] || [ "$pg_started" -eq 1 ] || start_postgres
  for mode in $instance_modes; do
    count="${mode%n}"
    balanced=0
    if [ "$count" -gt 1 ] || [ "$mode" != "$count" ]; then balanced=1; fi
    rm -rf "$work/data"
    mkdir -p "$work/data"
    if [ "$store" = postgres ]; then
      psql -q "$(database_url postgres)" -c "DROP DATABASE IF EXISTS load" -c "CREATE DATABASE load"
    fi
    nginx_port="$(free_port)"
    # The first start makes the schema; the small database is seeded behind it.
    start_backends "$store" 1
    stop_backends
    seed "$store" 0 1000 2
    start_backends "$store" "$count"
    if [ "$balanced" -eq 1 ]; then
      start_nginx
      url="http://127.0.0.1:$nginx_port"
    else
      url="http://127.0.0.1:${ports[0]}"
    fi
    # A device of its own: the login runs would end its session among their own (a player
    # keeps five).
    export TULVOR_TICKET="$(curl -s -H 'Content-Type: application/json' \
      -d '{"AndroidDeviceId":"reader","CreateAccount":true,"TitleId":"1A2B3"}' \
      "$url/Client/LoginWithAndroidDeviceID" \
      | python3 -c 'import json,sys; print(json.load(sys.stdin)["data"]["SessionTicket"])')"
    export TULVOR_DEVICES=1000
    for ((round = 1; round <= rounds; round++)); do
      export TULVOR_RUN="$store$count$round"
      record "$store $mode title-data 16 $round $(run_wrk 16 title_data.lua "$url")"
      record "$store $mode title-data 256 $round $(run_wrk 256 title_data.lua "$url")"
      record "$store $mode login-existing 16 $round $(run_wrk 16 login_existing.lua "$url")"
      record "$store $mode login-existing 64 $round $(run_wrk 64 login_existing.lua "$url")"
      record "$store $mode login-new 16 $round $(run_wrk 16 login_new.lua "$url")"
      record "$store $mode chat-stream 16 $round $(run_wrk 16 chat_stream.lua "$url")"
      # Logins while every heavy queue is kept full (most of the heavy requests get 503).
      loaders=()
      ( each=$((each + 2)) run_wrk 64 pictures.lua "$url" > "$work/pictures.out" ) &
      loaders+=($!)
      ( export TULVOR_UPLOAD_PATH=/v1/images:annotate TULVOR_UPLOAD_FILE="$work/text_detection.body" \
          TULVOR_UPLOAD_TYPE=application/json TULVOR_UPLOAD_KEY_HEADER=x-goog-api-key
        each=$((each + 2)) run_wrk 64 heavy_upload.lua "$url" > "$work/text_detection.out" ) &
      loaders+=($!)
      ( export TULVOR_UPLOAD_PATH=/v1/audio/transcriptions TULVOR_UPLOAD_FILE="$work/transcription.body" \
          TULVOR_UPLOAD_TYPE="multipart/form-data; boundary=tulvor-bench-boundary" \
          TULVOR_UPLOAD_KEY_HEADER=Authorization
        each=$((each + 2)) run_wrk 64 heavy_upload.lua "$url" > "$work/transcription.out" ) &
      loaders+=($!)
      sleep 1
      record "$store $mode login-while-heavy 4 $round $(run_wrk 4 login_existing.lua "$url")"
      wait "${loaders[@]}"
      for heavy in pictures text_detection transcription; do
        record "$store $mode $heavy-while-heavy 64 $round $(cat "$work/$heavy.out")"
      done
    done
    stop_backends
    if [ "$mode" = 1 ]; then
      # The same logins on 100,000 accounts with 200,000 sessions.
      seed "$store" 1000 99000 2
      start_backends "$store" 1
      url="http://127.0.0.1:${ports[0]}"
      export TULVOR_DEVICES=100000
      for ((round = 1; round <= rounds; round++)); do
        record "$store 1 login-existing-100k 16 $round $(run_wrk 16 login_existing.lua "$url")"
        record "$store 1 login-existing-100k 64 $round $(run_wrk 64 login_existing.lua "$url")"
      done
      stop_backends
    fi
  done
done

echo
echo "Summary (range over $rounds rounds): store instances workload connections req/s p50-ms p99-ms"
awk '{ key = $1 " " $2 " " $3 " " $4
       if (!(key in n)) { order[++keys] = key; rmin[key] = rmax[key] = $6; pmin[key] = pmax[key] = $7; qmin[key] = qmax[key] = $8 }
       n[key]++
       if ($6 < rmin[key]) rmin[key] = $6; if ($6 > rmax[key]) rmax[key] = $6
       if ($7 < pmin[key]) pmin[key] = $7; if ($7 > pmax[key]) pmax[key] = $7
       if ($8 < qmin[key]) qmin[key] = $8; if ($8 > qmax[key]) qmax[key] = $8 }
     END { for (i = 1; i <= keys; i++) { k = order[i]
       printf "%-40s %8s-%-8s %7s-%-7s %7s-%-7s\n", k, rmin[k], rmax[k], pmin[k], pmax[k], qmin[k], qmax[k] } }' "$results"
