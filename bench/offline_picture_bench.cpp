// The embedded backend's offline picture: drawing it from a prompt, and drawing plus the PNG
// encoding that every image request pays before its reply.
#include <benchmark/benchmark.h>

#include <string>

#include "platform/image/ImageCodec.h"
#include "server/images/ImageGenerator.h"

namespace {

const std::string kPrompt = "A lighthouse on a rocky coast at dusk, waves breaking, gulls overhead";

void BM_DrawPicture(benchmark::State& state) {
  const int side = static_cast<int>(state.range(0));
  for (auto _ : state) {
    platform::Texture picture = server::GenerateOfflinePicture(kPrompt, side);
    benchmark::DoNotOptimize(picture.Pixels());
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_DrawPicture)->Arg(256)->Arg(512)->Arg(1024)->Unit(benchmark::kMillisecond);

void BM_DrawAndEncodePng(benchmark::State& state) {
  const int side = static_cast<int>(state.range(0));
  size_t bytes = 0;
  for (auto _ : state) {
    std::string png;
    platform::EncodePng(server::GenerateOfflinePicture(kPrompt, side), platform::PngChannels::Rgb,
                        png);
    bytes = png.size();
    benchmark::DoNotOptimize(png.data());
  }
  state.counters["png_bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_DrawAndEncodePng)->Arg(256)->Arg(1024)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
