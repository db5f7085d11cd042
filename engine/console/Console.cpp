/*
 * Turns a line of text into a call on the running app: the line is split into a command name and
 * arguments, the name is looked up in a map of handlers, and the handler acts on scene objects or
 * prints what it reads from them. Handlers refuse by throwing, and Execute turns the exception
 * into an error line, so one bad command doesn't end the session. Commands that pass time go
 * through Frame, which moves the manual clock on, if there is one, and then calls the runFrame
 * hook. Between frames paced in real time, the idle hook fills the gap.
 */
#include "engine/console/Console.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <limits>
#include <regex>
#include <stdexcept>

#include "engine/a11y/AccessibleScene.h"
#include "engine/prefs/PreferenceStore.h"
#include "engine/runtime/Runtime.h"
#include "engine/widgets/Button.h"
#include "engine/widgets/Image.h"
#include "engine/widgets/InputField.h"
#include "engine/widgets/Label.h"
#include "engine/widgets/Slider.h"

namespace engine {
namespace {

constexpr double kFrameSeconds = 1.0 / 60.0;

// Accepts a finite number of zero or more that fills the whole text. std::stod stops at the first
// character it can't use, so the count it used is compared with the length: "2.5" passes, while
// "2.5s" uses 3 of 4 characters and is refused.
double ParseNumber(const std::string& text) {
  size_t used = 0;
  double value = -1;
  try {
    value = std::stod(text, &used);
  } catch (const std::exception&) {
    used = 0;
  }
  // std::stod also reads "inf" and "nan"; an infinite wait on a real clock would never reach its
  // end, so the test for a finite value must stay.
  if (used == 0 || used != text.size() || !std::isfinite(value) || value < 0)
    throw std::invalid_argument("not a number: " + text);
  return value;
}

// An input field is tried before a label, so an object with both gives the field's text. The
// result points at the string itself and is not a copy: read it before more frames run.
const std::string* TextOf(SceneObject& object) {
  if (auto* field = object.GetComponent<InputField>()) {
    // A secret is read as it is shown, in bullets.
    if (field->masked) return field->textComponent ? &field->textComponent->Text() : nullptr;
    return &field->Text();
  }
  if (auto* label = object.GetComponent<Label>()) return &label->Text();
  return nullptr;
}

// Depth first, each parent before its children. The object passed in is not printed itself, so a
// root's children start without indent.
void PrintTree(const SceneObject& object, int depth, std::ostream& out) {
  for (auto& child : object.Children()) {
    // An object waiting to be destroyed is left out with all that lies below it.
    if (child->IsPendingDestroy()) continue;
    out << std::string(static_cast<size_t>(depth) * 2, ' ') << child->name << '\n';
    PrintTree(*child, depth + 1, out);
  }
}

}  // namespace

Console::Console(Runtime& runtime, std::ostream& out, ManualClock* manualClock)
    : runtime_(runtime), out_(out), manualClock_(manualClock) {
  // Both hooks get a default here and may be replaced later; they are looked up at each use, so a
  // replacement counts from the next call.
  runFrame = [this] { runtime_.Frame(); };
  // Something posted from another thread ends the wait early.
  idle = [this](double seconds) { runtime_.WaitForPost(seconds); };
  AddBuiltins();
}

void Console::AddCommand(const std::string& name, int argCount, Handler handler) {
  // Assignment replaces an earlier command of the same name, built-ins included. A command named
  // quit would not be reached, since Execute handles that word before it looks in the map.
  commands_[name] = Command{argCount, std::move(handler)};
}

// The backslash is doubled too, so that a line break and a typed backslash followed by n stay
// distinct in the output: the first has one backslash, the second two.
std::string Console::Escape(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    if (c == '\\')
      out += "\\\\";
    else if (c == '\n')
      out += "\\n";
    else
      out += c;
  }
  return out;
}

// Reverses Escape. A backslash before any other character, or at the end of the text, is kept as
// it stands.
std::string Console::Unescape(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\\' && i + 1 < text.size() && (text[i + 1] == 'n' || text[i + 1] == '\\')) {
      out += text[i + 1] == 'n' ? '\n' : '\\';
      // Steps over the second character of the pair, so that a doubled backslash followed by n
      // gives one backslash and a plain n, not a line break.
      ++i;
    } else {
      out += text[i];
    }
  }
  return out;
}

SceneObject& Console::Resolve(const std::string& name) {
  std::string error;
  SceneObject* object = runtime_.Find(name, &error);
  if (!object) throw std::invalid_argument(error);
  return *object;
}

void Console::Frame() {
  // The clock moves before the frame runs, so the frame already sees its new time.
  if (manualClock_) manualClock_->Advance(kFrameSeconds);
  runFrame();
}

void Console::RunFrames(int count) {
  for (int i = 0; i < count; ++i) Frame();
}

void Console::RunFor(double seconds) {
  if (manualClock_) {
    // Rounds to the nearest whole frame: 0.1 s gives 6 frames, 0.01 s gives 1 and 0.005 s none.
    // Truncating could lose a frame when the division lands just below a whole number.
    const double frames = std::round(seconds / kFrameSeconds);
    // Tested before the cast, because converting a double beyond int's range is undefined.
    if (frames > std::numeric_limits<int>::max())
      throw std::invalid_argument("too long a wait for the manual clock");
    RunFrames(static_cast<int>(frames));
    return;
  }
  // Frames run at the frame rate while something needs them; at rest the wait lasts until
  // the next frame that is needed (see Runtime::RestSeconds).
  double end = runtime_.clock().Now() + seconds;
  while (runtime_.clock().Now() < end) {
    Frame();
    const double pause = std::max(kFrameSeconds, runtime_.RestSeconds());
    // The pause is cut to what is left of the wait: with 0.5 s left and a rest of 3 s it is 0.5 s.
    // The clock is read again after the frame, and the inner max keeps a frame that ran past the
    // end from giving a negative pause.
    idle(std::min(pause, std::max(0.0, end - runtime_.clock().Now())));
  }
}

bool Console::Execute(const std::string& rawLine) {
  std::string line = rawLine;
  // With Windows line endings the carriage return can stay on the line and would become part of
  // the last argument.
  if (!line.empty() && line.back() == '\r') line.pop_back();
  if (line.empty()) return true;
  size_t space = line.find(' ');
  std::string name = line.substr(0, space);
  std::string rest = space == std::string::npos ? std::string() : line.substr(space + 1);
  if (name == "quit") return false;
  // A command may change what frames show, so the next few run; reading the screen is not
  // the kind of activity that wakes decorations (Runtime::NoteActivity is the window's input).
  runtime_.KeepAwake();
  auto it = commands_.find(name);
  if (it == commands_.end()) {
    out_ << "error: unknown command " << name << std::endl;
    return true;
  }
  std::vector<std::string> args;
  int count = it->second.argCount;
  bool ok = true;
  // Cuts off the arguments before the last one. "set Name Hello world" has a count of 2, so the
  // loop takes Name and leaves "Hello world". For a count of 1, 0 or kRestOfLine it doesn't run.
  for (int i = 0; i + 1 < count && ok; ++i) {
    size_t gap = rest.find(' ');
    ok = gap != std::string::npos;
    if (ok) {
      args.push_back(rest.substr(0, gap));
      rest = rest.substr(gap + 1);
    }
  }
  // The last argument takes the rest of the line and may be empty ("set NAME " empties).
  if (count == kRestOfLine) {
    args.push_back(Unescape(rest));
  } else if (ok && count > 0) {
    // The space tells an empty last argument from a missing one: "text " passes an empty name,
    // "text" alone is an error.
    ok = space != std::string::npos;
    args.push_back(Unescape(rest));
  }
  if (!ok) {
    out_ << "error: " << name << " takes " << count << " argument" << (count == 1 ? "" : "s")
         << std::endl;
    return true;
  }
  try {
    it->second.handler(args, out_);
  } catch (const std::exception& e) {
    out_ << "error: " << e.what() << std::endl;
  }
  // A handler may write without flushing; a program reading through a pipe gets the whole answer
  // before the next line is taken.
  out_.flush();
  return true;
}

void Console::Run(std::istream& in) {
  std::string line;
  while (std::getline(in, line))
    if (!Execute(line)) break;
}

std::vector<std::string> Console::CommandNames() const {
  // quit has no entry in the map, so it is put in by hand and the sort moves it to its place.
  std::vector<std::string> names{"quit"};
  for (const auto& [name, command] : commands_) names.push_back(name);
  std::sort(names.begin(), names.end());
  return names;
}

const std::vector<CommandHelp>& Console::BuiltinHelp() {
  // This list is separate from AddBuiltins, so a new built-in needs an entry in both.
  static const std::vector<CommandHelp> help = {
      {"set NAME TEXT", "replaces an input field's text as typing would"},
      {"click NAME", "taps a button (only when interactable, active and touch input is on)"},
      {"slide NAME VALUE",
       "moves a slider to VALUE (clamped to its range) as a drag would; only when interactable, "
       "active and touch input is on"},
      {"submit NAME", "the keyboard's submit on an input field"},
      {"wait SECONDS", "runs the app for that much app time"},
      {"frames N", "runs N frames"},
      {"until NAME SECONDS REGEX",
       "runs frames until NAME's text matches REGEX (ECMAScript), at most SECONDS of real time; "
       "prints ok or timeout"},
      {"text NAME", "a label's or input field's text"},
      {"active NAME", "1 or 0: active in the hierarchy"},
      {"interactable NAME", "1 or 0"},
      {"count NAME", "number of children"},
      {"pref KEY", "a stored preference, or an empty line"},
      {"picture NAME", "an image's in-memory texture size as WIDTHxHEIGHT, or none"},
      {"transform NAME",
       "an object's anchored position, scale and rotation: X Y SCALE_X SCALE_Y "
       "DEGREES"},
      {"tree", "the object tree, two spaces of indent per level"},
      {"a11y",
       "the accessible tree, one line an object in reading order: depth, role, name and "
       "states, separated by tabs; then an empty line"},
      {"pause", "sends the app to the background"},
      {"resume", "brings the app back from the background"},
      {"quit", "ends (so does the end of input)"},
  };
  return help;
}

void Console::AddBuiltins() {
  AddCommand("set", 2, [this](auto& a, auto&) {
    auto* field = Resolve(a[0]).template GetComponent<InputField>();
    if (!field) throw std::invalid_argument(a[0] + " is not an input field");
    field->SetText(a[1]);
  });
  AddCommand("click", 1, [this](auto& a, auto&) {
    auto* button = Resolve(a[0]).template GetComponent<Button>();
    if (!button) throw std::invalid_argument(a[0] + " is not a button");
    button->Tap();
  });
  AddCommand("slide", 2, [this](auto& a, auto&) {
    auto* slider = Resolve(a[0]).template GetComponent<Slider>();
    if (!slider) throw std::invalid_argument(a[0] + " is not a slider");
    // ParseNumber would refuse a negative value, which a slider's range may include, so the text
    // is parsed here.
    size_t used = 0;
    float value = 0;
    try {
      value = std::stof(a[1], &used);
    } catch (const std::exception&) {
      used = 0;
    }
    if (used == 0 || used != a[1].size() || !std::isfinite(value))
      throw std::invalid_argument("not a number: " + a[1]);
    // As a drag would: only a slider that can be touched moves, clamped to its range.
    if (slider->interactable && slider->gameObject().ActiveInHierarchy() &&
        runtime_.EventDispatcherActive())
      slider->SetValue(value);
  });
  AddCommand("submit", 1, [this](auto& a, auto&) {
    auto* field = Resolve(a[0]).template GetComponent<InputField>();
    if (!field) throw std::invalid_argument(a[0] + " is not an input field");
    // As with slide, a field that can't take input now is left alone without an error line.
    if (field->interactable && field->gameObject().ActiveInHierarchy() &&
        runtime_.EventDispatcherActive())
      field->Submit();
  });
  AddCommand("wait", 1, [this](auto& a, auto&) { RunFor(ParseNumber(a[0])); });
  AddCommand("frames", 1, [this](auto& a, auto&) {
    const double frames = ParseNumber(a[0]);
    if (frames > std::numeric_limits<int>::max())
      throw std::invalid_argument("too many frames: " + a[0]);
    // The fraction is dropped: "frames 2.9" runs 2.
    RunFrames(static_cast<int>(frames));
  });
  AddCommand("until", 3, [this](auto& a, std::ostream& out) {
    SceneObject& object = Resolve(a[0]);
    double limit = ParseNumber(a[1]);
    std::regex pattern;
    try {
      pattern = std::regex(a[2], std::regex::ECMAScript);
    } catch (const std::regex_error&) {
      throw std::invalid_argument("bad regular expression");
    }
    // The frames run below may destroy the object. The Ref then reads as empty, nothing can match
    // any more, and the command ends in timeout.
    Ref<SceneObject> target(object);
    auto matches = [&] {
      const std::string* text = target ? TextOf(*target) : nullptr;
      return text && std::regex_search(*text, pattern);
    };
    // Real time is measured even with a manual clock, which moves 1/60 s a frame however long the
    // frame takes; work on other threads needs real time to finish.
    auto start = std::chrono::steady_clock::now();
    auto elapsed = [&] {
      return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    };
    // Tested before any frame runs, so a text that matches already gives ok even with a limit of
    // 0.
    bool ok = matches();
    while (!ok && elapsed() < limit) {
      Frame();
      ok = matches();
      if (!ok) idle(kFrameSeconds);
    }
    out << (ok ? "ok" : "timeout") << std::endl;
  });
  AddCommand("text", 1, [this](auto& a, std::ostream& out) {
    const std::string* text = TextOf(Resolve(a[0]));
    if (!text) throw std::invalid_argument(a[0] + " has no text");
    out << Escape(*text) << std::endl;
  });
  AddCommand("active", 1, [this](auto& a, std::ostream& out) {
    out << (Resolve(a[0]).ActiveInHierarchy() ? 1 : 0) << std::endl;
  });
  AddCommand("interactable", 1, [this](auto& a, std::ostream& out) {
    SceneObject& object = Resolve(a[0]);
    // This is the component's own flag; whether the object is active is a separate question. With
    // several components on one object, the first found in this order answers.
    bool value;
    if (auto* button = object.GetComponent<Button>())
      value = button->interactable;
    else if (auto* field = object.GetComponent<InputField>())
      value = field->interactable;
    else if (auto* slider = object.GetComponent<Slider>())
      value = slider->interactable;
    else
      throw std::invalid_argument(a[0] + " is not interactable");
    out << (value ? 1 : 0) << std::endl;
  });
  AddCommand("picture", 1, [this](auto& a, std::ostream& out) {
    auto* image = Resolve(a[0]).template GetComponent<Image>();
    if (!image) throw std::invalid_argument(a[0] + " is not an image");
    if (!image->texture || image->texture->Empty()) {
      out << "none" << std::endl;
      return;
    }
    out << image->texture->Width() << 'x' << image->texture->Height() << std::endl;
  });
  AddCommand("transform", 1, [this](auto& a, std::ostream& out) {
    const RectTransform& t = Resolve(a[0]).transform;
    out << t.anchoredPosition.x << ' ' << t.anchoredPosition.y << ' ' << t.scale.x << ' '
        << t.scale.y << ' ' << t.rotation << std::endl;
  });
  AddCommand("count", 1, [this](auto& a, std::ostream& out) {
    // Counts direct children without those waiting to be destroyed, as tree does for one level.
    int count = 0;
    for (auto& child : Resolve(a[0]).Children())
      if (!child->IsPendingDestroy()) ++count;
    out << count << std::endl;
  });
  AddCommand("pref", 1, [this](auto& a, std::ostream& out) {
    PreferenceStore* prefs = runtime_.services.prefs;
    std::string text;
    if (prefs) {
      if (auto value = prefs->Find(a[0])) {
        // The value holds one of three types, and std::get would throw for a fourth. With no store
        // or no such key, text stays empty.
        if (auto* s = std::get_if<std::string>(&*value))
          text = *s;
        else if (auto* i = std::get_if<int32_t>(&*value))
          text = std::to_string(*i);
        else
          text = PreferenceStore::FormatFloat(std::get<float>(*value));
      }
    }
    out << Escape(text) << std::endl;
  });
  AddCommand("tree", 0, [this](auto&, std::ostream& out) {
    PrintTree(runtime_.SceneRoot(), 0, out);
    PrintTree(runtime_.SurvivorRoot(), 0, out);
    out << std::endl;
  });
  AddCommand("a11y", 0, [this](auto&, std::ostream& out) {
    AccessibleScene scene(runtime_);
    // Filled anew at each call, so names and a keyFocus hook set after construction are used.
    AccessibleScene::Options options;
    options.applicationName = applicationName;
    options.frameName = frameName;
    if (keyFocus) options.keyFocus = keyFocus();
    PrintAccessibleTree(scene.Snapshot(options), out);
  });
  AddCommand("pause", 0, [this](auto&, auto&) { runtime_.SetPaused(true); });
  AddCommand("resume", 0, [this](auto&, auto&) { runtime_.SetPaused(false); });
}

}  // namespace engine
