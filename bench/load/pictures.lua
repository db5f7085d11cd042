-- Picture requests, to keep the picture queue full.
package.path = package.path .. ";" .. os.getenv("TULVOR_LOAD_DIR") .. "/?.lua"
local report = require("report")
wrk.method = "POST"
wrk.path = "/v1/images/generations"
wrk.body = '{"prompt":"a lighthouse at dusk","size":"1024x1024","n":4}'
wrk.headers["Content-Type"] = "application/json"
-- The key the benchmark starts the backend with (--api-key).
wrk.headers["Authorization"] = "Bearer bench-key"
done = report.done
