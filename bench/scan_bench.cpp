// Text recognition of a photographed page through the local backend's Vision endpoint, and
// PDF text extraction of a 100-page document beside poppler's own pdftotext.
#include <benchmark/benchmark.h>
#include <httplib.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "platform/encoding/Base64.h"
#include "platform/image/ImageCodec.h"
#include "platform/pdf/PdfText.h"
#include "server/backend/LocalBackend.h"
#include "server/vision/TextRecognizer.h"
#include "tests/support/PdfFile.h"
#include "tests/support/TextPage.h"

namespace {

// Goes both into the backend's settings and into the request's key parameter, so the two match.
const char* kKey = "bench-key";

std::vector<std::string> PageLines() {
  std::vector<std::string> lines;
  const char* text[] = {"Photosynthesis turns light into chemical energy.",
                        "Plants take in carbon dioxide and water,",
                        "and give off oxygen as they make sugars.",
                        "Question: which organelle does this work?"};
  // Five rounds of the four lines make 20; i = 5, for example, picks text[1].
  for (int i = 0; i < 20; ++i) lines.push_back(text[i % 4]);
  return lines;
}

// One 1080 x 1440 page as the capture sends it (JPEG of quality 75), recognised through
// POST /v1/images:annotate on a running local backend.
void BM_RecognisePageThroughLocalEndpoint(benchmark::State& state) {
  server::BackendSettings settings;
  settings.visionKey = kKey;
  // The client's read timeout below is 120 seconds, twice this value, so the client keeps waiting
  // past this deadline.
  settings.visionDeadline = std::chrono::milliseconds(60000);
  server::LocalBackend backend;
  if (!backend.Start(settings)) {
    state.SkipWithError("the local backend did not start");
    return;
  }
  // The page is drawn, encoded and wrapped in JSON once, before the loop, so the timing covers the
  // request and its answer but not the preparation.
  platform::Texture page = testsupport::RenderTextPage(PageLines(), 1080, 1440, 40, 60);
  std::string jpeg;
  platform::EncodeJpeg(page, 75, jpeg);
  const std::string body = "{\"requests\":[{\"image\":{\"content\":\"" +
                           platform::EncodeBase64(jpeg) +
                           "\"},\"features\":[{\"type\":\"TEXT_DETECTION\"}]}]}";
  httplib::Client client("127.0.0.1", backend.Port());
  client.set_read_timeout(120, 0);
  size_t textBytes = 0;
  for (auto _ : state) {
    auto reply =
        client.Post(std::string("/v1/images:annotate?key=") + kKey, body, "application/json");
    // The reply tests false when no response arrived at all, so that check has to come before the
    // status is read.
    if (!reply || reply->status != 200) {
      state.SkipWithError("the endpoint failed");
      break;
    }
    textBytes = reply->body.size();
  }
  state.counters["reply_bytes"] = static_cast<double>(textBytes);
  backend.Stop();
}
// This thread mostly waits for the reply, so wall time is the figure that includes the
// recognition.
BENCHMARK(BM_RecognisePageThroughLocalEndpoint)->Unit(benchmark::kMillisecond)->UseRealTime();

std::string HundredPagePdf() {
  // Written once, and removed when the program ends.
  struct TemporaryFile {
    std::string path;
    ~TemporaryFile() {
      std::error_code ec;
      std::filesystem::remove(path, ec);
    }
  };
  static const TemporaryFile file{[] {
    std::vector<std::string> pages;
    for (int i = 0; i < 100; ++i)
      pages.push_back("Page " + std::to_string(i + 1) +
                      ": the quick brown fox jumps over the lazy dog again and again.");
    std::string file = (std::filesystem::temp_directory_path() /
                        ("tulvor-bench-" + std::to_string(getpid()) + ".pdf"))
                           .string();
    std::ofstream(file, std::ios::binary) << testsupport::MakePdf(pages);
    return file;
  }()};
  return file.path;
}

// What text recognition holds: the process's resident memory before a page is read, after it
// (the engine kept for the next page) and once the engine has been idle and was given back.
// The idle time is cut to a second here; the app's is TextRecognizer::kIdle.
double ResidentMB() {
  long pages = 0, resident = 0;
  std::ifstream("/proc/self/statm") >> pages >> resident;
  return static_cast<double>(resident) * static_cast<double>(::sysconf(_SC_PAGESIZE)) / 1e6;
}

void BM_RecognizerMemory(benchmark::State& state) {
  const platform::Texture page = testsupport::RenderTextPage(PageLines(), 1080, 1440, 40, 60);
  double before = 0, used = 0, released = 0;
  for (auto _ : state) {
    server::TextRecognizer recognizer("", 1, std::chrono::seconds(1));
    before = ResidentMB();
    const auto read = recognizer.Recognize(page, "eng", std::chrono::seconds(60));
    if (read.outcome != server::Recognition::Outcome::Ok) state.SkipWithError(read.error.c_str());
    used = ResidentMB();
    for (int i = 0; i < 500 && recognizer.IdleEngines() > 0; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    // The engine is destroyed, and the allocator trimmed, just after it left the pool.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    released = ResidentMB();
  }
  state.counters["rss_before_MB"] = before;
  state.counters["rss_engine_kept_MB"] = used;
  state.counters["rss_after_idle_MB"] = released;
}
BENCHMARK(BM_RecognizerMemory)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

void BM_ExtractPdf100Pages(benchmark::State& state) {
  // Called ahead of the loop, so that writing the file is not timed.
  const std::string path = HundredPagePdf();
  size_t bytes = 0;
  for (auto _ : state) {
    platform::PdfText text = platform::ExtractPdfText(path, 99999);
    bytes = text.text.size();
    benchmark::DoNotOptimize(text);
  }
  state.counters["text_bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_ExtractPdf100Pages)->Unit(benchmark::kMillisecond);

// The same document through poppler's own command-line tool, process start included.
void BM_Pdftotext100Pages(benchmark::State& state) {
  // The final "-" sends the text to standard output, where the pipe picks it up.
  const std::string command = "pdftotext -q '" + HundredPagePdf() + "' -";
  size_t bytes = 0;
  for (auto _ : state) {
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) {
      state.SkipWithError("pdftotext could not be run");
      break;
    }
    char buffer[65536];
    // Reset on every pass, so the counter reports one document's text and not a running sum.
    bytes = 0;
    while (size_t n = fread(buffer, 1, sizeof buffer, pipe)) bytes += n;
    // popen starts a shell, so a missing pdftotext usually shows up only here, as a nonzero exit
    // status.
    if (pclose(pipe) != 0) {
      state.SkipWithError("pdftotext failed");
      break;
    }
  }
  state.counters["text_bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_Pdftotext100Pages)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
