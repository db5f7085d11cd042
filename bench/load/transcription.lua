-- Transcription requests (a short recording, multipart as the OpenAI clients send it), to
-- keep the transcription queue full. The body is made by backend_load.sh
-- (TULVOR_TRANSCRIPTION_BODY names it).
package.path = package.path .. ";" .. os.getenv("TULVOR_LOAD_DIR") .. "/?.lua"
local report = require("report")
local file = assert(io.open(os.getenv("TULVOR_TRANSCRIPTION_BODY"), "rb"))
wrk.method = "POST"
wrk.path = "/v1/audio/transcriptions"
wrk.body = file:read("*a")
file:close()
wrk.headers["Content-Type"] = "multipart/form-data; boundary=tulvor-bench-boundary"
wrk.headers["Authorization"] = "Bearer bench-key"
done = report.done
