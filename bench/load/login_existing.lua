-- Logins of existing accounts: devices "seed-<n>" for n below TULVOR_DEVICES, picked at random.
package.path = package.path .. ";" .. os.getenv("TULVOR_LOAD_DIR") .. "/?.lua"
local report = require("report")
local devices = tonumber(os.getenv("TULVOR_DEVICES"))
local thread_count = 0

function setup(thread)
  thread_count = thread_count + 1
  thread:set("seed", thread_count)
end

function init(args)
  math.randomseed(os.time() * 100 + seed)
end

function request()
  local body = string.format(
    '{"AndroidDeviceId":"seed-%d","CreateAccount":false,"TitleId":"1A2B3"}',
    math.random(0, devices - 1))
  return wrk.format("POST", "/Client/LoginWithAndroidDeviceID",
    { ["Content-Type"] = "application/json" }, body)
end

done = report.done
