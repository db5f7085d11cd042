// Our streaming client against curl on the same bytes: a loopback server sends one streamed
// chat completion of N chunks (the OpenAI wire format, ~250 bytes a chunk), as fast as the
// socket takes it, and
//   curl     `curl -s -N -o /dev/null`, one process fetching the stream kRepeats times (the CPU
//            of the same run against empty responses, its start-up, is taken off)
//   libcurl  libcurl itself in this process, driven the way the client is: one
//            curl_multi_perform a pump, the same 200 µs pause after a pump that brought nothing,
//            the bytes thrown away as they arrive (its thread's CPU)
//   client   the OpenAI client pumped as the app's frame loop pumps it, every partial result
//            delivered and the answer's new text appended as it comes (its thread's CPU)
// read it, kRounds times: curl's kRepeats streams, then kRepeats turns of one libcurl stream and
// one client stream. Reported: each side's CPU per chunk (median) and the ratios client / curl
// and client / libcurl, one of each a round, as median with smallest and largest.
//
// Most of what a reader spends here is the kernel's receiving of the stream's small segments
// (each read, its acknowledgement, and the sender's queued segments that acknowledgement lets
// go, which the kernel sends and delivers on the reader's time). How much of that falls on the
// reader depends on how many segments each read finds waiting and on whether the sender is
// held up, so it changes with the machine's load, and between 4,000 chunks (which fit in the
// socket's buffers) and 40,000 (which do not). The curl program waits in poll and wakes for
// nearly every event on an idle machine but reads bigger batches on a busy one, so its figure,
// and the ratio against it, swings the most. libcurl pumped like the client reads the stream in
// the same batches, so client / libcurl is what the client adds to the transfer itself: SSE
// splitting, JSON reading, the chunk list.
//
// The same for the official OpenAI Node SDK (bench/openai-node, installed with
// `npm ci --prefix bench/openai-node`, as scripts/setup.sh does where npm is): one node process
// streams the answer kNodeRepeats times after one stream to warm up, and reports the CPU of
// those streams alone, so that neither node's start-up nor the SDK's loading is counted.
#include <benchmark/benchmark.h>
#include <curl/curl.h>
#include <malloc.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "StreamLoop.h"
#include "StreamServer.h"
#include "platform/openai/OpenAIClient.h"

extern char** environ;

namespace {

constexpr int kRounds = 7;
constexpr int kRepeats = 10;

// CPU seconds of one curl process fetching `url` kRepeats times, or -1 when curl could not run.
double CurlCpu(const std::string& url) {
  const std::string body = R"({"model":"bench","stream":true})";
  std::vector<std::string> args = {
      "curl", "-s", "-N", "-X", "POST", "-H", "Content-Type: application/json", "-d", body};
  for (int i = 0; i < kRepeats; ++i) args.insert(args.end(), {"-o", "/dev/null", url});
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  if (posix_spawnp(&pid, "curl", nullptr, nullptr, argv.data(), environ) != 0) return -1;
  int status = 0;
  rusage usage{};
  if (wait4(pid, &status, 0, &usage) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
    return -1;
  auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec * 1e-6; };
  return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// CPU seconds of this thread fetching `url` once through libcurl on `multi`, pumped as the
// client is pumped; -1 when the transfer failed.
double LibcurlStreamCpu(CURLM* multi, const std::string& url) {
  const std::string body = R"({"model":"bench","stream":true})";
  size_t received = 0;
  CURL* easy = curl_easy_init();
  curl_slist* headers = curl_slist_append(nullptr, "Content-Type: application/json");
  curl_easy_setopt(easy, CURLOPT_URL, url.c_str());
  curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(easy, CURLOPT_HTTPHEADER, headers);
  curl_easy_setopt(easy, CURLOPT_POSTFIELDS, body.c_str());
  curl_easy_setopt(easy, CURLOPT_WRITEDATA, &received);
  curl_easy_setopt(
      easy, CURLOPT_WRITEFUNCTION, +[](char*, size_t size, size_t count, void* user) {
        *static_cast<size_t*>(user) += size * count;
        return size * count;
      });
  const double start = bench::CpuSeconds(CLOCK_THREAD_CPUTIME_ID);
  curl_multi_add_handle(multi, easy);
  for (int running = 1; running > 0;) {
    const size_t before = received;
    curl_multi_perform(multi, &running);
    if (running > 0 && received == before)
      std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
  bool ok = received > 0;
  int queued = 0;
  while (CURLMsg* message = curl_multi_info_read(multi, &queued))
    if (message->msg == CURLMSG_DONE && message->data.result != CURLE_OK) ok = false;
  curl_multi_remove_handle(multi, easy);
  const double cpu = bench::CpuSeconds(CLOCK_THREAD_CPUTIME_ID) - start;
  curl_easy_cleanup(easy);
  curl_slist_free_all(headers);
  return ok ? cpu : -1;
}

// The request asks for an answer of `n` tokens, as long as the one the server sends, as the app
// asks for the 1,024 its answers may have.
double ClientCpu(platform::OpenAIClient& client, int n, size_t* chunks, int streams = kRepeats) {
  platform::ChatRequest request;
  request.Model = "bench";
  request.Messages = {{"user", "Say a lot."}};
  request.MaxTokens = n;
  double cpu = 0;
  for (int i = 0; i < streams; ++i) {
    // The answer is kept as the chunks come, as the Node script keeps it.
    std::string answer;
    size_t taken = 0;
    const bench::StreamRun run = bench::StreamOnce(
        client, request,
        [&](const std::vector<platform::ChatChunk>& all) {
          for (; taken < all.size(); ++taken) {
            const platform::ChatChunk& chunk = all[taken];
            if (chunk.choices.empty()) continue;
            if (const auto& content = chunk.choices.front().delta.content) answer += *content;
          }
        },
        [&] { client.Pump(); });
    if (!run.ok || answer != bench::ChatStreamAnswer(n)) return -1;
    *chunks = run.chunks;
    cpu += run.threadCpu;
  }
  return cpu;
}

constexpr int kNodeRounds = 3;
constexpr int kNodeRepeats = 3;

// CPU seconds the Node SDK spent on kNodeRepeats streams from `baseUrl`, with the chunks of
// one in *chunks; -1 when node or the SDK is missing or the stream failed.
double NodeCpu(const std::string& baseUrl, size_t* chunks) {
  const std::filesystem::path script =
      std::filesystem::path(TULVOR_BENCH_DIR) / "openai-node" / "stream.mjs";
  if (!std::filesystem::exists(script.parent_path() / "node_modules" / "openai")) return -1;
  const std::string command =
      "node '" + script.string() + "' '" + baseUrl + "' " + std::to_string(kNodeRepeats);
  FILE* pipe = ::popen(command.c_str(), "r");
  if (!pipe) return -1;
  double cpu = -1;
  unsigned long count = 0;
  const int read = std::fscanf(pipe, "%lf %lu", &cpu, &count);
  if (::pclose(pipe) != 0 || read != 2) return -1;
  *chunks = count;
  return cpu;
}

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values.empty() ? 0 : values[values.size() / 2];
}

// The ratios of the pairs: median, smallest and largest, beside the target.
void ReportRatios(benchmark::State& state, const std::vector<double>& ratios, double target) {
  state.counters["ratio_median"] = Median(ratios);
  state.counters["ratio_min"] = *std::min_element(ratios.begin(), ratios.end());
  state.counters["ratio_max"] = *std::max_element(ratios.begin(), ratios.end());
  state.counters["ratio_target_at_most"] = target;
}

void BM_ClientVsCurl(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  bench::StreamServer server(bench::ChatStreamBody(n));
  bench::StreamServer empty("data: [DONE]\n\n");
  platform::OpenAIOptions options;
  options.baseUrl = server.BaseUrl();
  options.maxChunks = 1000000;
  platform::OpenAIClient client("sk-bench", options);
  const std::string url = server.BaseUrl() + "/v1/chat/completions";
  const std::string emptyUrl = empty.BaseUrl() + "/v1/chat/completions";

  CURLM* multi = curl_multi_init();
  std::vector<double> curlPerChunk, libcurlPerChunk, clientPerChunk, ratios, libcurlRatios;
  size_t chunks = 0;
  for (auto _ : state) {
    for (int round = 0; round < kRounds; ++round) {
      const double startup = CurlCpu(emptyUrl);
      const double curl = CurlCpu(url);
      // libcurl and the client stream by turns, so that both meet the same moments of the
      // machine's load.
      double libcurl = 0, ours = 0;
      for (int i = 0; i < kRepeats && libcurl >= 0 && ours >= 0; ++i) {
        const double one = LibcurlStreamCpu(multi, url);
        const double ourOne = ClientCpu(client, n, &chunks, 1);
        libcurl = one < 0 ? -1 : libcurl + one;
        ours = ourOne < 0 ? -1 : ours + ourOne;
      }
      if (startup < 0 || curl < 0 || libcurl < 0 || ours < 0) {
        state.SkipWithError("a run failed (is curl installed?)");
        curl_multi_cleanup(multi);
        return;
      }
      const double curlNet = std::max(curl - startup, 1e-6);
      curlPerChunk.push_back(curlNet / (n * kRepeats));
      libcurlPerChunk.push_back(libcurl / (n * kRepeats));
      clientPerChunk.push_back(ours / (n * kRepeats));
      ratios.push_back(ours / curlNet);
      libcurlRatios.push_back(ours / std::max(libcurl, 1e-6));
    }
  }
  curl_multi_cleanup(multi);
  state.counters["chunks"] = static_cast<double>(chunks);
  state.counters["curl_us_per_chunk"] = Median(curlPerChunk) * 1e6;
  state.counters["libcurl_us_per_chunk"] = Median(libcurlPerChunk) * 1e6;
  state.counters["client_us_per_chunk"] = Median(clientPerChunk) * 1e6;
  ReportRatios(state, ratios, 1.2);
  state.counters["vs_libcurl_median"] = Median(libcurlRatios);
  state.counters["vs_libcurl_min"] = *std::min_element(libcurlRatios.begin(), libcurlRatios.end());
  state.counters["vs_libcurl_max"] = *std::max_element(libcurlRatios.begin(), libcurlRatios.end());
}
BENCHMARK(BM_ClientVsCurl)
    ->Arg(4000)
    ->Arg(40000)
    ->Iterations(1)
    ->Unit(benchmark::kSecond)
    ->UseRealTime();

// The client against the Node SDK on the same stream, in turns; the ratio client / SDK.
void BM_ClientVsOpenAINode(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  bench::StreamServer server(bench::ChatStreamBody(n));
  platform::OpenAIOptions options;
  options.baseUrl = server.BaseUrl();
  options.maxChunks = 1000000;
  platform::OpenAIClient client("sk-bench", options);

  std::vector<double> nodePerChunk, clientPerChunk, ratios;
  size_t chunks = 0, nodeChunks = 0;
  for (auto _ : state) {
    for (int round = 0; round < kNodeRounds; ++round) {
      const double node = NodeCpu(server.BaseUrl(), &nodeChunks);
      if (node < 0) {
        state.SkipWithError(
            "the OpenAI Node SDK did not run (node and `npm ci --prefix bench/openai-node`)");
        return;
      }
      const double ours = ClientCpu(client, n, &chunks);
      if (ours < 0 || nodeChunks != chunks) {
        state.SkipWithError("a run failed");
        return;
      }
      const double nodeEach = node / (static_cast<double>(chunks) * kNodeRepeats);
      const double oursEach = ours / (static_cast<double>(chunks) * kRepeats);
      nodePerChunk.push_back(nodeEach);
      clientPerChunk.push_back(oursEach);
      ratios.push_back(oursEach / nodeEach);
    }
  }
  state.counters["chunks"] = static_cast<double>(chunks);
  state.counters["node_sdk_us_per_chunk"] = Median(nodePerChunk) * 1e6;
  state.counters["client_us_per_chunk"] = Median(clientPerChunk) * 1e6;
  ReportRatios(state, ratios, 1.0 / 30);
}
BENCHMARK(BM_ClientVsOpenAINode)
    ->Arg(40000)
    ->Iterations(1)
    ->Unit(benchmark::kSecond)
    ->UseRealTime();

// The chunk list the client hands over at the end of an answer of N chunks: heap bytes it
// holds (mallinfo2: arena and mapped blocks), for the same stream as above.
void BM_ChunkListMemory(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  bench::StreamServer server(bench::ChatStreamBody(n));
  platform::OpenAIOptions options;
  options.baseUrl = server.BaseUrl();
  options.maxChunks = 1000000;
  platform::OpenAIClient client("sk-bench", options);
  platform::ChatRequest request;
  request.Model = "bench";
  request.Messages = {{"user", "Say a lot."}};
  double bytes = 0;
  for (auto _ : state) {
    // Copied once at the end, so that the measure holds exactly one list.
    std::vector<platform::ChatChunk> last;
    bench::StreamOnce(
        client, request,
        [&](const std::vector<platform::ChatChunk>& all) {
          if (all.size() >= static_cast<size_t>(n)) {
            // Small blocks come from the arena, large ones (the list itself) are mapped.
            auto inUse = [] {
              const struct mallinfo2 info = mallinfo2();
              return static_cast<double>(info.uordblks + info.hblkhd);
            };
            last.clear();
            last.shrink_to_fit();
            const double before = inUse();
            last = all;
            bytes = inUse() - before;
          }
        },
        [&] { client.Pump(); });
  }
  state.counters["chunks"] = n;
  state.counters["list_MB"] = bytes / 1e6;
  state.counters["bytes_per_chunk"] = bytes / n;
}
BENCHMARK(BM_ChunkListMemory)
    ->Arg(4000)
    ->Arg(40000)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
