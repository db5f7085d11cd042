#pragma once

// Streams one chat completion through an OpenAI client, pumping it the way the app's frame loop
// does, and measures what the pumping thread spends. Shared by the client and chat-stream
// benchmarks.

#include <time.h>

#include <chrono>
#include <functional>
#include <thread>
#include <vector>

#include "platform/openai/OpenAIClient.h"

namespace bench {

inline double CpuSeconds(clockid_t clock) {
  timespec now{};
  clock_gettime(clock, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

struct StreamRun {
  bool ok = false;
  size_t chunks = 0;
  long long pumps = 0;
  double threadCpu = 0;   // the pumping thread: client, callbacks and `pump` itself
  double processCpu = 0;  // every thread, an in-process server included
};

// Starts `request`, then calls `pump` (which must pump the client, directly or through a frame)
// until the completion has run. `onPartial` receives every partial result. A pump that brings
// nothing new yields the core for 200 µs, as a frame loop would between frames.
inline StreamRun StreamOnce(
    platform::OpenAIClient& client, const platform::ChatRequest& request,
    const std::function<void(const std::vector<platform::ChatChunk>&)>& onPartial,
    const std::function<void()>& pump) {
  StreamRun run;
  bool done = false;
  const double threadStart = CpuSeconds(CLOCK_THREAD_CPUTIME_ID);
  const double processStart = CpuSeconds(CLOCK_PROCESS_CPUTIME_ID);
  client.StreamChatCompletion(
      request,
      [&](const std::vector<platform::ChatChunk>& all) {
        run.chunks = all.size();
        if (onPartial) onPartial(all);
      },
      [&](const platform::ChatResult& result) {
        done = true;
        run.ok = result.ok;
      });
  while (!done) {
    const size_t before = run.chunks;
    pump();
    ++run.pumps;
    if (run.chunks == before && !done) std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
  run.threadCpu = CpuSeconds(CLOCK_THREAD_CPUTIME_ID) - threadStart;
  run.processCpu = CpuSeconds(CLOCK_PROCESS_CPUTIME_ID) - processStart;
  return run;
}

}  // namespace bench
