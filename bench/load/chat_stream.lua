-- Streamed chat answers of the offline responder.
package.path = package.path .. ";" .. os.getenv("TULVOR_LOAD_DIR") .. "/?.lua"
local report = require("report")
wrk.method = "POST"
wrk.path = "/v1/chat/completions"
wrk.body = '{"model":"tulvor-offline","stream":true,"messages":[{"role":"user","content":"Hi"}]}'
wrk.headers["Content-Type"] = "application/json"
-- The key the benchmark starts the backend with (--api-key).
wrk.headers["Authorization"] = "Bearer bench-key"
done = report.done
