-- Title data over keep-alive connections, with the ticket in TULVOR_TICKET.
package.path = package.path .. ";" .. os.getenv("TULVOR_LOAD_DIR") .. "/?.lua"
local report = require("report")
wrk.method = "POST"
wrk.path = "/Client/GetTitleData"
wrk.body = "{}"
wrk.headers["Content-Type"] = "application/json"
wrk.headers["X-Authorization"] = os.getenv("TULVOR_TICKET")
done = report.done
