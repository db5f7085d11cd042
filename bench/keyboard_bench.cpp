// What the keyboard and the themes cost on the app's main scene (the chat screen up, the
// categories open, ten stored conversations in the history):
//
// BM_TabStep: one Tab press: every control the keyboard can reach found in reading order (each
// checked with a hit test, those out of a scroll view's view too) and the next one focused,
// scrolled into view where it is held out of it.
// BM_ThemeSwitch: the theme chosen light, then dark, as the settings' chips do (two switches an
// iteration, each restyling the whole scene and writing the choice to the preferences).
// BM_Restyle: the scene's restyling alone, to the light palette and back.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>

#include "app/appearance/Restyle.h"
#include "app/chat/UIManager.h"
#include "app/core/AppHost.h"
#include "engine/input/InputRouter.h"
#include "engine/runtime/Runtime.h"
#include "platform/fs/AtomicFile.h"
#include "platform/json/ConversationJson.h"

namespace {

struct App {
  App() {
    dataDir = (std::filesystem::temp_directory_path() /
               ("tulvor-keyboard-bench-" + std::to_string(::getpid())))
                  .string();
    std::filesystem::remove_all(dataDir);
    std::filesystem::create_directories(dataDir + "/ChatSessions");
    for (int i = 0; i < 10; ++i)
      platform::WriteFileAtomically(
          dataDir + "/ChatSessions/2024-03-1" + std::to_string(i) + "_09-00-00.json",
          platform::EncodeConversation(
              {{"system", "s"}, {"user", "Question " + std::to_string(i)}, {"assistant", "A"}}));
    AppOptions options;
    options.dataDir = dataDir;
    options.manualClock = true;
    host = std::make_unique<AppHost>(options);
    // The desktop's preference stays out of it.
    host->services().watchColorScheme = nullptr;
    host->Start();
    auto* loading = host->runtime().Find("LoadingPanel");
    for (int i = 0; i < 60 * 30 && (i < 60 * 8 || (loading && loading->ActiveInHierarchy())); ++i) {
      host->manualClock()->Advance(1.0 / 60);
      host->runtime().Frame();
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    input = std::make_unique<engine::InputRouter>(host->runtime());
  }
  std::string dataDir;
  std::unique_ptr<AppHost> host;
  std::unique_ptr<engine::InputRouter> input;
};

App& TheApp() {
  // Never torn down: its threads may still be busy at exit.
  static App* app = new App();
  return *app;
}

void BM_TabStep(benchmark::State& state) {
  App& app = TheApp();
  size_t reachable = 0;
  for (auto _ : state) {
    app.input->KeyDown(engine::Key::Tab);
    benchmark::DoNotOptimize(app.input->KeyFocus());
  }
  reachable = app.input->KeyboardReachable().size();
  state.counters["controls"] = static_cast<double>(reachable);
}
BENCHMARK(BM_TabStep)->Unit(benchmark::kMicrosecond);

void BM_ThemeSwitch(benchmark::State& state) {
  App& app = TheApp();
  UIManager* ui = UIManager::Instance();
  for (auto _ : state) {
    ui->SetThemeChoice(ui::Appearance::ThemeChoice::Light);
    ui->SetThemeChoice(ui::Appearance::ThemeChoice::Dark);
  }
  (void)app;
}
BENCHMARK(BM_ThemeSwitch)->Unit(benchmark::kMicrosecond);

void BM_Restyle(benchmark::State& state) {
  engine::SceneObject& root = TheApp().host->runtime().SceneRoot();
  for (auto _ : state) {
    theme::Restyle(root, theme::kDark, theme::kLight);
    theme::Restyle(root, theme::kLight, theme::kDark);
  }
}
BENCHMARK(BM_Restyle)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
