-- Text detection requests (a screenshot with text, in the Vision format), to keep the text
-- detection queue full. The body is made by backend_load.sh (TULVOR_VISION_BODY names it).
package.path = package.path .. ";" .. os.getenv("TULVOR_LOAD_DIR") .. "/?.lua"
local report = require("report")
local file = assert(io.open(os.getenv("TULVOR_VISION_BODY"), "rb"))
wrk.method = "POST"
wrk.path = "/v1/images:annotate"
wrk.body = file:read("*a")
file:close()
wrk.headers["Content-Type"] = "application/json"
-- The key the benchmark starts the backend with (--api-key, also the text detection key).
wrk.headers["x-goog-api-key"] = "bench-key"
done = report.done
