// Runs a fuzz target without libFuzzer (as when built with g++): every seed file once, then
// random changes of the seeds until the time or the run count is spent. It takes libFuzzer's
// flags of the same names, so that one test command serves both builds:
//   target [-max_total_time=SECONDS] [-runs=N] [-seed=N] FILE_OR_FOLDER...
// The changes are blind (no coverage guidance): bytes flipped, inserted, removed, repeated,
// cut, and two seeds spliced. An input that crashes is written to "crash-input" in the
// working folder first.
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "tests/fuzz/FuzzTarget.h"

namespace {

namespace fs = std::filesystem;

// The input being run, for the crash handler.
const std::uint8_t* gInput = nullptr;
std::size_t gInputSize = 0;

void OnCrash(int signal) {
  int fd = ::open("crash-input", O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (fd >= 0) {
    std::size_t done = 0;
    while (done < gInputSize) {
      ssize_t n = ::write(fd, gInput + done, gInputSize - done);
      if (n <= 0) break;
      done += static_cast<std::size_t>(n);
    }
    ::close(fd);
  }
  static const char kLine[] = "fuzz: crashed; the input is in crash-input\n";
  [[maybe_unused]] ssize_t n = ::write(2, kLine, sizeof kLine - 1);
  ::signal(signal, SIG_DFL);
  ::raise(signal);
}

void Run(const std::string& input) {
  gInput = reinterpret_cast<const std::uint8_t*>(input.data());
  gInputSize = input.size();
  LLVMFuzzerTestOneInput(gInput, gInputSize);
}

void ReadSeeds(const fs::path& path, std::vector<std::string>& seeds) {
  std::error_code ec;
  if (fs::is_directory(path, ec)) {
    std::vector<fs::path> files;
    for (const auto& entry : fs::recursive_directory_iterator(path, ec))
      if (entry.is_regular_file(ec)) files.push_back(entry.path());
    std::sort(files.begin(), files.end());
    for (const auto& file : files) ReadSeeds(file, seeds);
    return;
  }
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    std::fprintf(stderr, "fuzz: cannot read %s\n", path.c_str());
    std::exit(2);
  }
  seeds.emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Bytes that readers treat specially, for the insertions.
constexpr std::string_view kTokens[] = {"\0",
                                        "\n",
                                        "\r\n",
                                        "\"",
                                        "\\",
                                        "{",
                                        "}",
                                        "[",
                                        "]",
                                        ":",
                                        ",",
                                        "<",
                                        ">",
                                        "&",
                                        "(",
                                        ")",
                                        "`",
                                        "*",
                                        "data:",
                                        "null",
                                        "\xEF\xBB\xBF",
                                        "\xFF\xFE",
                                        "\xC3",
                                        "\xF0\x9F",
                                        "--",
                                        "9223372036854775807",
                                        "-1",
                                        "1e308",
                                        "\\u",
                                        "]]>",
                                        "&#x"};

std::string Mutate(std::string input, const std::vector<std::string>& seeds, std::mt19937_64& rng) {
  auto below = [&rng](std::size_t n) { return n ? static_cast<std::size_t>(rng() % n) : 0; };
  int steps = 1 + static_cast<int>(below(4));
  for (int i = 0; i < steps; ++i) {
    std::size_t at = below(input.size() + 1);
    switch (below(8)) {
      case 0:  // flip a bit
        if (!input.empty()) input[below(input.size())] ^= static_cast<char>(1u << below(8));
        break;
      case 1:  // a random byte
        if (!input.empty()) input[below(input.size())] = static_cast<char>(rng());
        break;
      case 2:  // insert a token
        input.insert(at, kTokens[below(std::size(kTokens))]);
        break;
      case 3:  // remove a run
        if (at < input.size())
          input.erase(at, 1 + below(std::min<std::size_t>(16, input.size() - at)));
        break;
      case 4: {  // repeat a run
        if (at < input.size()) {
          std::string run =
              input.substr(at, 1 + below(std::min<std::size_t>(32, input.size() - at)));
          for (std::size_t n = 1 + below(8); n > 0; --n) input.insert(at, run);
        }
        break;
      }
      case 5:  // cut the end
        input.resize(at);
        break;
      case 6: {  // splice another seed in
        const std::string& other = seeds[below(seeds.size())];
        std::size_t from = below(other.size() + 1);
        input = input.substr(0, at) + other.substr(from);
        break;
      }
      default:  // a boundary value byte
        if (!input.empty()) {
          static constexpr char kBytes[] = {0, 1, 0x7F, static_cast<char>(0x80),
                                            static_cast<char>(0xFF)};
          input[below(input.size())] = kBytes[below(std::size(kBytes))];
        }
        break;
    }
  }
  if (input.size() > 64 * 1024) input.resize(64 * 1024);
  return input;
}

}  // namespace

int main(int argc, char** argv) {
  double seconds = 0;
  long long runs = -1;
  std::uint64_t seed = 1;
  std::vector<std::string> seeds;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    if (arg.rfind("-max_total_time=", 0) == 0)
      seconds = std::atof(arg.c_str() + 16);
    else if (arg.rfind("-runs=", 0) == 0)
      runs = std::atoll(arg.c_str() + 6);
    else if (arg.rfind("-seed=", 0) == 0)
      seed = std::strtoull(arg.c_str() + 6, nullptr, 10);
    else if (arg.rfind("-", 0) == 0)
      continue;  // a libFuzzer flag this driver has no use for
    else
      ReadSeeds(arg, seeds);
  }
  for (int s : {SIGABRT, SIGSEGV, SIGBUS, SIGFPE, SIGILL}) ::signal(s, OnCrash);

  for (const std::string& input : seeds) Run(input);
  if (seeds.empty()) seeds.emplace_back();
  std::mt19937_64 rng(seed);
  auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  long long done = 0;
  while ((runs < 0 || done < runs) && (runs >= 0 || std::chrono::steady_clock::now() < end)) {
    Run(Mutate(seeds[rng() % seeds.size()], seeds, rng));
    ++done;
  }
  std::printf("fuzz: %zu seeds and %lld changed inputs, no fault\n", seeds.size(), done);
  return 0;
}
