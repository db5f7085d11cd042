// Instructions the OpenAI client spends on one streamed chunk, against curl reading the very
// same bytes: both are run under callgrind (valgrind), which counts instructions instead of
// timing them, so the figure is the same from run to run whatever else the machine does.
//
// Each side is counted twice, on a stream of N chunks and on an empty one ("[DONE]" alone);
// the difference over N is what a chunk costs, with start-up, connection and teardown taken
// off. curl's figure is for reference only: it hands its bytes on unread, and the loopback
// server fills its reads 16 kB at a time. (callgrind counts each byte a `rep movsb` copy
// moves as one instruction, so the one copy of the bytes out of curl's buffer weighs on our
// side too; the CPU-time comparison with curl is stream_compare_bench.) Our side is this program
// itself started with --stream-once URL N: the OpenAI client pumped as the app's frame loop pumps
// it, every partial result delivered. The loopback server runs in the benchmark's own process, so
// none of its work is counted.
//
// The callgrind output goes to a temporary folder that is removed before the benchmark ends.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "StreamLoop.h"
#include "StreamServer.h"
#include "platform/openai/OpenAIClient.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;

constexpr double kTargetInstructions = 3000;

// Runs `args` to its end with its output thrown away; true when it exited with 0.
bool RunQuietly(std::vector<std::string> args) {
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid = 0;
  const int spawned = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) return false;
  int status = 0;
  return waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// The instructions callgrind counted for `command` (every thread of its process), or -1.
double Instructions(const fs::path& folder, const std::vector<std::string>& command) {
  const fs::path out = folder / "callgrind.out";
  fs::remove(out);
  std::vector<std::string> args = {"valgrind", "--tool=callgrind",
                                   "--callgrind-out-file=" + out.string()};
  args.insert(args.end(), command.begin(), command.end());
  if (!RunQuietly(args)) return -1;
  std::ifstream in(out);
  std::string line;
  double total = -1;
  while (std::getline(in, line)) {
    for (const char* key : {"summary: ", "totals: "}) {
      if (line.rfind(key, 0) == 0) total = std::stod(line.substr(std::strlen(key)));
    }
  }
  return total;
}

std::vector<std::string> CurlCommand(const std::string& url) {
  return {"curl",
          "-s",
          "-N",
          "-X",
          "POST",
          "-H",
          "Content-Type: application/json",
          "-d",
          R"({"model":"bench","stream":true})",
          "-o",
          "/dev/null",
          url};
}

// The child's side: one streamed answer through the client; exit status 0 when it arrived
// whole with `chunks` content chunks (the role chunk and the finishing one included).
int StreamOnceAndExit(const std::string& url, size_t chunks) {
  platform::OpenAIOptions options;
  options.baseUrl = url;
  options.maxChunks = 1000000;
  platform::OpenAIClient client("sk-bench", options);
  platform::ChatRequest request;
  request.Model = "bench";
  request.Messages = {{"user", "Say a lot."}};
  // As long an answer as the server sends, as the app asks for the 1,024 tokens its answers
  // may have.
  request.MaxTokens = static_cast<int>(chunks);
  const bench::StreamRun run = bench::StreamOnce(
      client, request, [](const std::vector<platform::ChatChunk>&) {}, [&] { client.Pump(); });
  return run.ok && run.chunks == chunks ? 0 : 1;
}

void BM_InstructionsPerChunk(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  if (!RunQuietly({"valgrind", "--version"})) {
    state.SkipWithError("valgrind is not installed");
    return;
  }
  bench::StreamServer server(bench::ChatStreamBody(n));
  bench::StreamServer empty("data: [DONE]\n\n");
  std::string folderName = (fs::temp_directory_path() / "client-instructions-XXXXXX").string();
  if (!::mkdtemp(folderName.data())) {
    state.SkipWithError("no temporary folder");
    return;
  }
  const fs::path folder(folderName);
  const std::string self = fs::read_symlink("/proc/self/exe").string();
  const std::string url = server.BaseUrl() + "/v1/chat/completions";
  const std::string emptyUrl = empty.BaseUrl() + "/v1/chat/completions";
  double ours = 0, curl = 0;
  for (auto _ : state) {
    const double oursFull =
        Instructions(folder, {self, "--stream-once", server.BaseUrl(), std::to_string(n + 2)});
    const double oursEmpty = Instructions(folder, {self, "--stream-once", empty.BaseUrl(), "0"});
    const double curlFull = Instructions(folder, CurlCommand(url));
    const double curlEmpty = Instructions(folder, CurlCommand(emptyUrl));
    if (oursFull < 0 || oursEmpty < 0 || curlFull < 0 || curlEmpty < 0) {
      state.SkipWithError("a counted run failed (is curl installed?)");
      break;
    }
    ours = (oursFull - oursEmpty) / n;
    curl = (curlFull - curlEmpty) / n;
  }
  fs::remove_all(folder);
  state.counters["client_instructions_per_chunk"] = ours;
  state.counters["client_target_at_most"] = kTargetInstructions;
  state.counters["curl_instructions_per_chunk"] = curl;
}
BENCHMARK(BM_InstructionsPerChunk)
    ->Arg(4000)
    ->Arg(40000)
    ->Iterations(1)
    ->Unit(benchmark::kSecond)
    ->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  if (argc == 4 && std::strcmp(argv[1], "--stream-once") == 0)
    return StreamOnceAndExit(argv[2], std::stoul(argv[3]));
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
