-- Logins that make a new account each, each from a client address of its own (the backend
-- trusts the loader as its balancer, so the creation limit does not stop the run).
package.path = package.path .. ";" .. os.getenv("TULVOR_LOAD_DIR") .. "/?.lua"
local report = require("report")
local thread_count = 0
local run = os.getenv("TULVOR_RUN") or "0"

function setup(thread)
  thread_count = thread_count + 1
  thread:set("id", thread_count)
end

function init(args)
  counter = 0
end

function request()
  counter = counter + 1
  local body = string.format(
    '{"AndroidDeviceId":"new-%s-%d-%d","CreateAccount":true,"TitleId":"1A2B3"}', run, id, counter)
  local address = string.format("10.%d.%d.%d", id % 250, math.floor(counter / 250) % 250,
    counter % 250)
  return wrk.format("POST", "/Client/LoginWithAndroidDeviceID",
    { ["Content-Type"] = "application/json", ["X-Forwarded-For"] = address }, body)
end

done = report.done
