-- Heavy requests with a body made by backend_load.sh, to keep a heavy queue full:
-- TULVOR_UPLOAD_PATH, TULVOR_UPLOAD_FILE (the body), TULVOR_UPLOAD_TYPE (its content type) and
-- TULVOR_UPLOAD_KEY_HEADER (the header that carries the benchmark's key, "bench-key").
package.path = package.path .. ";" .. os.getenv("TULVOR_LOAD_DIR") .. "/?.lua"
local report = require("report")
local file = assert(io.open(os.getenv("TULVOR_UPLOAD_FILE"), "rb"))
wrk.method = "POST"
wrk.path = os.getenv("TULVOR_UPLOAD_PATH")
wrk.body = file:read("*a")
file:close()
wrk.headers["Content-Type"] = os.getenv("TULVOR_UPLOAD_TYPE")
local key_header = os.getenv("TULVOR_UPLOAD_KEY_HEADER")
wrk.headers[key_header] = key_header == "Authorization" and "Bearer bench-key" or "bench-key"
done = report.done
