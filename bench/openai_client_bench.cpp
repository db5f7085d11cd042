// Streams a long answer from the loopback chat stand-in through the OpenAI client, pumped
// the way the app's frame loop pumps it, and reports what the client costs per chunk.
//
// client_cpu_per_chunk is CPU time of the pumping thread only (curl, SSE splitting, JSON
// parsing, the chunk list, the callbacks); the stand-in's own threads are not in it.
// process_cpu_per_chunk includes the stand-in, for comparison.

#include <benchmark/benchmark.h>

#include "StreamLoop.h"
#include "platform/openai/OpenAIClient.h"
#include "server/chat/ChatStandIn.h"

namespace {

void BM_StreamAnswer(benchmark::State& state) {
  const int pieces = static_cast<int>(state.range(0));
  server::ChatStandIn standIn;
  server::ChatReply reply;
  for (int i = 0; i < pieces; ++i) reply.chunks.push_back("word" + std::to_string(i % 97) + " ");
  standIn.Endpoint().SetReply(reply);

  platform::OpenAIOptions options;
  options.baseUrl = standIn.BaseUrl();
  platform::OpenAIClient client("sk-bench", options);
  platform::ChatRequest request;
  request.Model = "bench";
  request.Messages = {{"system", "You are a benchmark."}, {"user", "Say a lot."}};

  double clientCpu = 0;
  double processCpu = 0;
  long long chunks = 0;
  long long pumps = 0;
  for (auto _ : state) {
    const bench::StreamRun run = bench::StreamOnce(client, request, {}, [&] { client.Pump(); });
    if (!run.ok) state.SkipWithError("stream failed");
    clientCpu += run.threadCpu;
    processCpu += run.processCpu;
    chunks += static_cast<long long>(run.chunks);
    pumps += run.pumps;
  }
  state.counters["chunks"] = static_cast<double>(chunks) / static_cast<double>(state.iterations());
  state.counters["client_cpu_per_chunk_us"] = clientCpu * 1e6 / static_cast<double>(chunks);
  state.counters["process_cpu_per_chunk_us"] = processCpu * 1e6 / static_cast<double>(chunks);
  state.counters["pumps"] = static_cast<double>(pumps) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_StreamAnswer)->Arg(4000)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
