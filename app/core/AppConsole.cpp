/*
 * Registers the console commands that drive and inspect the running app, and holds their help
 * texts. Each command is a lambda that reaches the app through the host's services, its runtime or
 * the singleton controllers, and answers on the stream it is given or throws when it refuses.
 * Backend, model and search work finishes on later frames, so those commands start it and then run
 * frames themselves until a flag or a callback's result shows the end, or a time limit passes.
 * Commands that name a history entry share one position check against the list as it is shown at
 * that moment.
 */
#include "app/core/AppConsole.h"

#include <chrono>
#include <filesystem>
#include <stdexcept>
#include <thread>

#include "app/backend/PlayfabController.h"
#include "app/chat/UIManager.h"
#include "app/core/AppHost.h"
#include "app/core/DateTime.h"
#include "app/engagement/ShareSheet.h"
#include "app/settings/ConnectionForm.h"
#include "app/settings/ConnectionManager.h"
#include "app/voice/SpeechOutput.h"
#include "engine/console/Console.h"
#include "platform/device/Device.h"
#include "platform/device/DeviceServices.h"
#include "platform/image/ImageCodec.h"
#include "platform/notifications/Notifications.h"

// The table is kept in step with AddAppCommands by hand: nothing here ties an entry to its
// handler, so a command added, renamed or given other arguments has to be changed in both places.
// The first word of an entry is the name the command is registered under.
const std::vector<engine::CommandHelp>& AppCommandHelp() {
  // Built on the first call and kept until the program ends, so callers may hold on to the
  // returned reference.
  static const std::vector<engine::CommandHelp> help = {
      {"network on|off|auto",
       "forces the device's network on or off (off fails every backend and language-model "
       "transfer); auto returns to the real network state"},
      {"motion reduced|full",
       "reduced: the background stars hold still, as TULVOR_REDUCED_MOTION=1 asks; full: they "
       "move again while the app is in use, unless the desktop asks for reduced motion"},
      {"opened", "the last address the app asked the system to open, or an empty line"},
      {"connection",
       "the language-model connection in use: address, model, where its key is kept (keyring, "
       "file, environment, backend or none) and where it came from (command-line, "
       "environment, saved, backend or offline), separated by tabs; never the key"},
      {"connect URL MODEL [KEY]",
       "tests the server at URL (empty quotes \"\" for the official service) as the settings' "
       "Connection form does and saves it with MODEL (- for the one last used there, else its "
       "first) and KEY (none given: the one saved for URL); prints ok once it is in use, else "
       "the form's message"},
      {"forget URL",
       "deletes the key saved for the server at URL (\"\" for the official service) from the "
       "keyring or the private file, as the Connection form's Remove does, and prints the "
       "form's message"},
      {"models",
       "the connected server's models, one a line, then an empty line; or the form's message "
       "when it cannot list them"},
      {"servers",
       "looks for OpenAI-compatible servers on this machine (the usual ports and "
       "TULVOR_LOCAL_SERVERS) and prints each found as ADDRESS N models, then an empty line"},
      {"ready SECONDS",
       "runs frames, paced in real time, until the login has finished, the loading panel is "
       "gone and taps reach the screen, at most SECONDS; prints ok or timeout"},
      {"shared",
       "the last share request: file, subject, text and link separated by tabs, or an empty "
       "line"},
      {"camera",
       "the scan screen's stream: DEVICE WIDTHxHEIGHT playing|stopped front|back, or none"},
      {"streams", "how many camera streams are open"},
      {"drop FILES",
       "drops files on the window as the desktop does: one path, or several separated by \\n "
       "(a relative path is taken from the current folder)"},
      {"attachment", "the caption of the chip above the question field, or an empty line"},
      {"clipboard",
       "what the app put on the clipboard: image/png WIDTHxHEIGHT for a picture, else the text, "
       "escaped"},
      {"loads", "how many times the main scene has been loaded (a reload adds one)"},
      {"theme system|light|dark",
       "the theme: the desktop's preference (from the portal), or light or dark, as the "
       "settings' choice does; kept for the next start"},
      {"zoom in|out|reset",
       "zooms the interface a step in or out, or back to its normal size, as Ctrl+= / Ctrl+- / "
       "Ctrl+0 do; kept for the next start"},
      {"appearance",
       "the theme chosen, the theme in force and the zoom, separated by tabs (such as "
       "system<TAB>light<TAB>1.1)"},
      {"reviews", "how many store review flows have been launched in this run"},
      {"spoken",
       "the texts handed to the speech synthesiser since the start, escaped, separated by "
       "\" | \""},
      {"speaking", "1 while something is being spoken or waits its turn, else 0"},
      {"announced",
       "the texts the screen announced to assistive technology since the start (an answer "
       "complete, a failure, a failed save), escaped, separated by \" | \""},
      {"thread",
       "the live conversation as the thread shows it, one line a message from 1: number, role, "
       "text (escaped) and, for an answer, how it was written, separated by tabs; then an "
       "empty line"},
      {"copy N", "puts message N of the thread (its Markdown as written) on the clipboard"},
      {"edit N TEXT",
       "replaces question N of the thread with TEXT and asks it again; the turns after it "
       "are dropped"},
      {"microphone FILE",
       "a WAV file stands in for the microphone from now on (as TULVOR_MICROPHONE_WAV does)"},
      {"rename N TITLE",
       "renames the Nth history entry from the top (from 1); an empty TITLE gives back its "
       "first question"},
      {"delete N",
       "moves the Nth history entry's conversation file to the desktop's trash (Undo is offered "
       "for a few seconds); refused while it is being answered"},
      {"undo", "puts the conversation deleted last back, while its Undo is offered"},
      {"export N FILE",
       "writes the Nth history entry's conversation to FILE: the conversation file itself when "
       "FILE ends in .json, else Markdown (questions as quoted headings, answers as written)"},
      {"search TEXT",
       "types TEXT into the history's search field and waits for the hits (at most 60 s of real "
       "time); prints each as N TITLE (N from 1 at the top), then an empty line. An empty TEXT "
       "ends the search"},
      {"notifications", "how many reminders are scheduled"},
      {"notification N",
       "the Nth scheduled reminder (from 1): title, text, first firing as local "
       "YYYY-MM-DDTHH:MM:SS, repeat seconds and channel, separated by tabs"},
  };
  return help;
}

namespace {

// Runs frames, paced in real time so that transfers and workers move on even on the manual
// clock, until `done` holds or `seconds` have passed. Returns whether it holds.
bool RunUntil(engine::Console& console, const std::function<bool()>& done, double seconds) {
  // The limit is measured on the steady clock, not on the app's clock: a manual clock may stand
  // still while a transfer is under way, and the wait would then never end.
  auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  // The condition is tested before any frame runs. One that already holds returns at once, so
  // callers must have started their work, with its pending state visible, before they call this.
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    console.RunFrames(1);
    // Tested again right after the frame, so a result that arrives in the last frame counts even
    // if that frame overran the limit, and no pause follows a finished wait.
    if (done()) break;
    // The pause gives workers and transfers real time between frames. The console's own idle hook
    // is preferred when one is set; the plain sleep keeps the loop from spinning without it.
    if (console.idle)
      console.idle(1.0 / 60);
    else
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

// These words are part of what the connection command prints, and its help lists them, so the two
// change together.
const char* SourceName(ConnectionSource source) {
  switch (source) {
    case ConnectionSource::CommandLine:
      return "command-line";
    case ConnectionSource::Environment:
      return "environment";
    case ConnectionSource::Saved:
      return "saved";
    case ConnectionSource::Backend:
      return "backend";
    // Offline leaves the switch and shares the final return, which also gives a value outside the
    // enumeration a defined answer. With no default label, the compiler can still warn about a
    // source that was added and not handled.
    case ConnectionSource::Offline:
      break;
  }
  return "offline";
}

// The history entry at the 1-based position `number` from the top of the list as shown.
engine::SceneObject& HistoryEntryAt(const std::string& number) {
  // Positions count the entries shown now. While search hits are on screen, 2 means the second
  // hit, the same numbering the search command prints; once the list changes, the number may name
  // another conversation.
  const std::vector<engine::SceneObject*> entries = UIManager::Instance()->ShownEntries();
  size_t n = 0;
  // The order of the tests matters: length and digits are checked before std::stoul, which would
  // otherwise throw its own errors for "abc" or an overlong number. Six digits at most keep the
  // value within 999999. "003" is taken as 3, while "0", "-1" and "2x" are refused. The bound
  // against the list comes last because it needs n.
  if (number.empty() || number.size() > 6 ||
      number.find_first_not_of("0123456789") != std::string::npos || (n = std::stoul(number)) < 1 ||
      n > entries.size())
    throw std::invalid_argument(entries.empty() ? "the history list is empty"
                                                : "the history list has entries 1 to " +
                                                      std::to_string(entries.size()));
  // The vector is a local list of pointers; the reference returned is to the entry itself, so it
  // does not depend on the vector. The subtraction cannot wrap, since n is at least 1 here.
  return *entries[n - 1];
}

}  // namespace

// The commands keep references to the console and the host, so both must outlive every call of a
// command. UIManager and the other singletons are looked up at each call, not once here, because
// the scene can be loaded again during a run. The number given to AddCommand is the count of
// arguments the handler reads from its list.
void AddAppCommands(engine::Console& console, AppHost& host) {
  console.applicationName = "Tulvor AI";
  console.frameName = "Tulvor AI";
  console.AddCommand("network", 1, [&host](auto& a, auto&) {
    auto* network = host.services().network;
    if (!network) throw std::invalid_argument("no network switch");
    if (a[0] == "on")
      network->Force(true);
    else if (a[0] == "off")
      network->Force(false);
    else if (a[0] == "auto")
      network->Force(std::nullopt);
    else
      throw std::invalid_argument("network takes on, off or auto");
  });
  console.AddCommand("connection", 0, [&console](auto&, std::ostream& out) {
    auto* connection = ConnectionManager::Instance();
    // At start the connection may still be being worked out. The result of the wait is not used:
    // after ten seconds the line is printed from whatever is active by then.
    RunUntil(
        console, [connection] { return connection->resolved; }, 10);
    const ModelConnection& active = connection->active;
    // The key's place stands in for the key, and the help promises that the key itself is never
    // printed; keep it out of this line.
    out << ConnectionManager::Normalized(active.address) << '\t' << active.model << '\t'
        << active.keyPlace << '\t' << SourceName(active.source) << std::endl;
  });
  console.AddCommand("connect", 2, [&console](auto& a, std::ostream& out) {
    // Two quote characters reach the handler as they were typed and stand for the empty address,
    // which means the official service.
    std::string address = a[0] == "\"\"" ? std::string() : a[0];
    std::string model = a[1];
    std::string key;
    // The optional key arrives in the second argument together with the model, split at the first
    // space. For "- abc" the model is "-" and the key "abc"; for "gpt-4o-mini" there is no space
    // and the key stays empty, which asks for the one saved for the address.
    if (size_t space = model.find(' '); space != std::string::npos) {
      key = model.substr(space + 1);
      model.resize(space);
    }
    // Cleared only after the key has been cut off, since before that the text could be "- abc" and
    // would not match. An empty model asks for the one last used at this server, or else its
    // first.
    if (model == "-") model.clear();
    std::optional<ConnectionManager::SaveResult> result;
    ConnectionManager::Instance()->Connect(
        address, model, key, [&result](const ConnectionManager::SaveResult& r) { result = r; });
    // No answer within the limit is reported in the form's own words for a timeout, so a script
    // sees one text for both cases.
    if (!RunUntil(
            console, [&result] { return result.has_value(); },
            ConnectionManager::kTestSeconds + 5)) {
      out << ui::ConnectionForm::OutcomeMessage(platform::ModelListOutcome::TimedOut) << std::endl;
      return;
    }
    // Both flags are needed for ok. A connection that was saved but is not the one in use, with
    // saved true and inUse false, prints the form's explanation instead.
    out << (result->saved && result->inUse ? std::string("ok")
                                           : ui::ConnectionForm::SaveMessage(*result))
        << std::endl;
  });
  console.AddCommand("forget", 1, [&console](auto& a, std::ostream& out) {
    const std::string address = a[0] == "\"\"" ? std::string() : a[0];
    std::optional<ConnectionManager::ForgetResult> result;
    ConnectionManager::Instance()->ForgetKey(
        address, [&result](const ConnectionManager::ForgetResult& r) { result = r; });
    // A missing answer is turned into a failed result, so that it passes through the same message
    // function as a real one.
    if (!RunUntil(
            console, [&result] { return result.has_value(); }, ConnectionManager::kTestSeconds))
      result = ConnectionManager::ForgetResult{false, "the key store did not answer"};
    out << ui::ConnectionForm::ForgetMessage(*result) << std::endl;
  });
  console.AddCommand("models", 0, [&console](auto&, std::ostream& out) {
    auto* connection = ConnectionManager::Instance();
    // The model list is asked for after the connection has been settled, so that the question goes
    // to the server finally chosen. If that takes over ten seconds, the request is made all the
    // same.
    RunUntil(
        console, [connection] { return connection->resolved; }, 10);
    std::optional<ConnectionManager::TestResult> result;
    connection->RefreshModels([&result](const ConnectionManager::TestResult& r) { result = r; });
    if (!RunUntil(
            console, [&result] { return result.has_value(); },
            ConnectionManager::kTestSeconds + 5)) {
      out << ui::ConnectionForm::OutcomeMessage(platform::ModelListOutcome::TimedOut) << std::endl;
      return;
    }
    // A failure prints one message line with no empty line after it; the empty line closes a
    // successful list only, even a list without models.
    if (!result->ok) {
      out << ui::ConnectionForm::OutcomeMessage(result->outcome) << std::endl;
      return;
    }
    for (const auto& model : result->models) out << model << '\n';
    out << std::endl;
  });
  console.AddCommand("servers", 0, [&console](auto&, std::ostream& out) {
    auto* connection = ConnectionManager::Instance();
    connection->LookForLocalServers();
    // This works only if the search is marked as running by the time LookForLocalServers returns,
    // because the wait tests the flag before its first frame. When the limit passes, the servers
    // found so far are printed.
    RunUntil(
        console, [connection] { return !connection->searching; },
        ConnectionManager::kProbeSeconds + 5);
    for (const auto& server : connection->localServers)
      out << server.address << ' ' << server.models.size() << " models\n";
    out << std::endl;
  });
  // Writes the same flag that AppHost sets from TULVOR_REDUCED_MOTION at start, so the command
  // replaces that value for the current run.
  console.AddCommand("motion", 1, [&host](auto& a, std::ostream&) {
    if (a[0] == "reduced")
      host.runtime().reducedMotion = true;
    else if (a[0] == "full")
      host.runtime().reducedMotion = false;
    else
      throw std::invalid_argument("motion takes reduced or full");
  });
  console.AddCommand("theme", 1, [](auto& a, auto&) {
    ui::Appearance::ThemeChoice choice;
    // The choice has no value until the parse succeeds, so the refusal must come before its use.
    if (!ui::Appearance::ParseChoice(a[0], &choice))
      throw std::invalid_argument("theme takes system, light or dark");
    UIManager::Instance()->SetThemeChoice(choice);
  });
  console.AddCommand("zoom", 1, [](auto& a, auto&) {
    auto* ui = UIManager::Instance();
    if (a[0] == "in")
      ui->ZoomIn();
    else if (a[0] == "out")
      ui->ZoomOut();
    else if (a[0] == "reset")
      ui->ZoomReset();
    else
      throw std::invalid_argument("zoom takes in, out or reset");
  });
  console.AddCommand("appearance", 0, [](auto&, std::ostream& out) {
    auto* ui = UIManager::Instance();
    // The choice and the theme in force are separate values: "system" on a light desktop prints
    // system and then light.
    out << ui::Appearance::ChoiceName(ui->Choice()) << '\t'
        << (ui->LightInForce() ? "light" : "dark") << '\t' << ui->ZoomLevel() << std::endl;
  });
  console.AddCommand("opened", 0, [&host](auto&, std::ostream& out) {
    auto* urls = host.services().recordedUrls;
    // The emptiness test guards back(), which is undefined on an empty list.
    out << (urls && !urls->opened.empty() ? urls->opened.back() : std::string()) << std::endl;
  });
  // Frames paced in real time, so that the backend's replies arrive even on the manual clock.
  console.AddCommand("ready", 1, [&console, &host](auto& a, std::ostream& out) {
    double limit = 0;
    try {
      // std::stod reports text that is no number and a value out of range with different
      // exceptions; both are turned into the one message about the argument.
      limit = std::stod(a[0]);
    } catch (const std::exception&) {
      throw std::invalid_argument("ready takes a number of seconds");
    }
    // Ready means usable: logged in, the loading panel gone and taps reaching the screen.
    auto ready = [&host] {
      auto* loading = UIManager::Instance()->LoadingPanel.Get();
      // A missing panel counts as not ready, so a scene that is still being built is not mistaken
      // for one whose panel has been hidden.
      return PlayfabController::Instance()->isLoggedIn && loading && !loading->ActiveSelf() &&
             host.runtime().EventDispatcherActive();
    };
    auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(limit);
    // Checked once before the loop, so with a limit of 0 the command reports the present state
    // without running a frame.
    bool ok = ready();
    while (!ok && std::chrono::steady_clock::now() < end) {
      console.RunFrames(1);
      ok = ready();
      if (ok) break;
      if (console.idle)
        console.idle(1.0 / 60);
      else
        std::this_thread::sleep_for(std::chrono::milliseconds(16));
    }
    out << (ok ? "ok" : "timeout") << std::endl;
  });
  // The last share request: its file, subject, text and link, separated by tabs, with line
  // breaks written as \n and \r.
  console.AddCommand("shared", 0, [](auto&, std::ostream& out) {
    auto* sheet = UIManager::Instance()->shareSheet.Get();
    if (!sheet) {
      out << "no share sheet" << std::endl;
      return;
    }
    const auto& request = sheet->lastRequest;
    auto field = [](const std::string& text) {
      std::string escaped;
      // Escape runs first and the loop then replaces the carriage returns and tabs it left. A raw
      // tab inside a field would look like a separator and shift the fields after it. Doing this
      // the other way round would hand the new backslashes to Escape.
      for (char c : engine::Console::Escape(text)) {
        if (c == '\r')
          escaped += "\\r";
        else if (c == '\t')
          escaped += "\\t";
        else
          escaped += c;
      }
      return escaped;
    };
    // A request always gives three tabs, even with empty fields, so it can be told from the empty
    // line that means nothing was shared.
    if (request)
      out << field(request->attachmentPath) << '\t' << field(request->subject) << '\t'
          << field(request->text) << '\t' << field(request->link);
    out << std::endl;
  });
  console.AddCommand("spoken", 0, [&host](auto&, std::ostream& out) {
    std::string line;
    for (const auto& text : host.services().spokenTexts)
      line += (line.empty() ? "" : " | ") + engine::Console::Escape(text);
    out << line << std::endl;
  });
  console.AddCommand("announced", 0, [&host](auto&, std::ostream& out) {
    std::string line;
    for (const auto& text : host.services().announcements.said)
      line += (line.empty() ? "" : " | ") + engine::Console::Escape(text);
    out << line << std::endl;
  });
  console.AddCommand("thread", 0, [](auto&, std::ostream& out) {
    for (const std::string& line : UIManager::Instance()->ThreadListing()) out << line << '\n';
    out << std::endl;
  });
  // Checks the form of the number only, with at most six digits so that std::stoul cannot
  // overflow. The upper end is left to UIManager, which answers false for a number the thread does
  // not have. The commands capture this lambda by value, because the local is gone when they run.
  auto messageNumber = [](const std::string& text) {
    size_t n = 0;
    if (text.empty() || text.size() > 6 ||
        text.find_first_not_of("0123456789") != std::string::npos || (n = std::stoul(text)) < 1)
      throw std::invalid_argument("a message number from 1");
    return n;
  };
  console.AddCommand("copy", 1, [messageNumber](auto& a, auto&) {
    if (!UIManager::Instance()->CopyMessage(messageNumber(a[0])))
      throw std::invalid_argument("no message " + a[0] + " in the thread");
  });
  console.AddCommand("edit", 2, [messageNumber](auto& a, auto&) {
    if (!UIManager::Instance()->EditMessage(messageNumber(a[0]), a[1]))
      throw std::invalid_argument("message " + a[0] + " is not a question that can be edited now");
  });
  console.AddCommand("microphone", 1, [&host](auto& a, auto&) {
    std::error_code error;
    // Tested now so that a wrong path fails at the command, not at the next recording. The
    // overload with an error code turns a path that cannot be examined into the same message. The
    // contents are not looked at.
    if (!std::filesystem::is_regular_file(a[0], error))
      throw std::runtime_error("no WAV file at " + a[0]);
    host.services().config.microphoneWav = a[0];
  });
  console.AddCommand("speaking", 0, [](auto&, std::ostream& out) {
    // With no speech output in the scene the answer is 0, as when nothing is being spoken.
    auto* speech = StreamResponse::Instance()->speech.Get();
    out << (speech && speech->Speaking() ? 1 : 0) << std::endl;
  });
  console.AddCommand("camera", 0, [](auto&, std::ostream& out) {
    auto* ui = UIManager::Instance();
    const platform::CameraStream* stream = ui->webcamTexture.get();
    if (!stream) {
      out << "none" << std::endl;
      return;
    }
    out << stream->DeviceName() << ' ' << stream->Width() << 'x' << stream->Height() << ' '
        << (stream->IsPlaying() ? "playing" : "stopped") << ' '
        << (ui->isUsingFrontCamera ? "front" : "back") << std::endl;
  });
  console.AddCommand("drop", 1, [&host](auto& a, auto&) {
    std::vector<std::string> paths;
    size_t start = 0;
    for (;;) {
      // Splits at line breaks and skips empty pieces. For "a.png", two breaks and "b.pdf", the
      // first break is at 5, the second at 6 gives an empty piece, and the rest from 7 is b.pdf:
      // two paths. A break at the very end leaves start equal to the size, which substr allows.
      const size_t end = a[0].find('\n', start);
      std::string path = a[0].substr(start, end == std::string::npos ? end : end - start);
      // Made absolute from the current folder and tidied as text only: from /home/x,
      // "../p/./a.png" becomes /home/p/a.png. Links are not followed and the file need not exist,
      // so a missing file goes on to the drop handler like any other.
      if (!path.empty()) paths.push_back(std::filesystem::absolute(path).lexically_normal());
      if (end == std::string::npos) break;
      start = end + 1;
    }
    if (paths.empty()) throw std::invalid_argument("drop takes a path");
    host.runtime().onFilesDropped.Invoke(std::move(paths));
  });
  console.AddCommand("attachment", 0, [](auto&, std::ostream& out) {
    auto* ui = UIManager::Instance();
    out << (ui->Attached() ? ui->Caption() : std::string()) << std::endl;
  });
  console.AddCommand("clipboard", 0, [&host](auto&, std::ostream& out) {
    auto* clipboard = host.runtime().services.clipboard;
    // Only the in-memory clipboard can be asked for a picture here; for another kind the cast
    // gives null and the text is printed. A picture takes precedence over text.
    auto* memory = dynamic_cast<platform::MemoryClipboard*>(clipboard);
    if (memory && !memory->Image().empty()) {
      platform::Texture picture;
      // The size is not stored with the bytes, so the picture is decoded to learn it.
      if (platform::DecodeImage(memory->Image(), picture))
        out << "image/png " << picture.Width() << 'x' << picture.Height() << std::endl;
      else
        out << "image/png unreadable" << std::endl;
      return;
    }
    out << engine::Console::Escape(clipboard ? clipboard->GetText() : std::string()) << std::endl;
  });
  console.AddCommand("streams", 0, [&host](auto&, std::ostream& out) {
    auto* camera = host.services().camera;
    // There may be no camera at all, for example when TULVOR_CAMERAS could not be understood at
    // start; that counts as no open streams.
    out << (camera ? camera->PlayingStreams() : 0) << std::endl;
  });
  console.AddCommand("loads", 0, [&host](auto&, std::ostream& out) {
    out << host.runtime().SceneLoadCount() << std::endl;
  });
  console.AddCommand("reviews", 0, [&host](auto&, std::ostream& out) {
    out << host.services().reviewFlowsLaunched << std::endl;
  });
  console.AddCommand("rename", 2, [](auto& a, auto&) {
    auto* ui = UIManager::Instance();
    if (!ui->RenameEntry(HistoryEntryAt(a[0]), a[1]))
      throw std::runtime_error("this entry cannot be renamed");
  });
  console.AddCommand("delete", 1, [](auto& a, auto&) {
    auto* ui = UIManager::Instance();
    engine::SceneObject& entry = HistoryEntryAt(a[0]);
    // Asked before the deletion so that an answer in progress gets its own message and the file
    // stays where it is.
    if (ui->IsStreaming(entry)) throw std::runtime_error("this conversation is being answered");
    if (!ui->DeleteEntry(entry))
      throw std::runtime_error("the conversation could not be moved to the trash");
  });
  console.AddCommand("undo", 0, [](auto&, auto&) {
    if (!UIManager::Instance()->OnClickUndoDelete()) throw std::runtime_error("nothing to undo");
  });
  console.AddCommand("export", 2, [](auto& a, auto&) {
    // The file name is checked before the entry is looked up, so a call without one gets the usage
    // message whatever the number.
    if (a[1].empty()) throw std::invalid_argument("export takes N and a file");
    if (!UIManager::Instance()->ExportEntry(HistoryEntryAt(a[0]), a[1]))
      throw std::runtime_error("could not write " + a[1]);
  });
  console.AddCommand("search", 1, [&console](auto& a, std::ostream& out) {
    auto* ui = UIManager::Instance();
    auto* field = ui->searchField.Get();
    if (!field) throw std::runtime_error("no search field");
    field->SetText(a[0]);
    // The search runs on a worker: frames paced in real time until its hits are on screen.
    console.RunFrames(1);
    if (!RunUntil(
            console, [ui] { return !ui->SearchPending(); }, 60))
      throw std::runtime_error("the search did not finish in 60 s");
    const std::vector<engine::SceneObject*> entries = ui->ShownEntries();
    // Without a search on screen, as after an empty TEXT, the entries are the ordinary history and
    // are not printed as hits; the closing empty line still follows.
    if (ui->SearchShown())
      for (size_t i = 0; i < entries.size(); ++i)
        out << i + 1 << ' ' << engine::Console::Escape(ui->EntryTitle(*entries[i])) << '\n';
    out << std::endl;
  });
  console.AddCommand("notifications", 0, [&host](auto&, std::ostream& out) {
    auto* notifications = host.runtime().services.notifications;
    out << (notifications ? notifications->Scheduled().size() : 0) << std::endl;
  });
  // One scheduled notification, from 1 in the order they were sent: title, text, first firing
  // (local time), repeat seconds and channel, separated by tabs.
  console.AddCommand("notification", 1, [&host](auto& a, std::ostream& out) {
    auto* notifications = host.runtime().services.notifications;
    // Without a notification service the list is empty, so the range check below refuses every
    // number.
    auto scheduled =
        notifications ? notifications->Scheduled() : std::vector<platform::ScheduledNotification>{};
    size_t n = 0;
    // The digits and the length, four at most, are checked before the conversion, and the range
    // last, so n - 1 is a valid index afterwards.
    if (a[0].empty() || a[0].size() > 4 ||
        a[0].find_first_not_of("0123456789") != std::string::npos || (n = std::stoul(a[0])) < 1 ||
        n > scheduled.size())
      throw std::invalid_argument("notification takes a number from 1 to " +
                                  std::to_string(scheduled.size()));
    const auto& s = scheduled[n - 1];
    const auto& note = s.notification;
    // A reminder that does not repeat has no interval and prints 0 in that field, which keeps the
    // number of fields the same for both kinds.
    out << note.Title << '\t' << note.Text << '\t' << FormatLocalIsoDateTime(note.FireTime) << '\t'
        << (note.RepeatInterval ? note.RepeatInterval->count() : 0) << '\t' << s.channelId
        << std::endl;
  });
}
