#pragma once

#include <functional>
#include <istream>
#include <map>
#include <ostream>
#include <string>
#include <vector>

namespace engine {

class Runtime;
class ManualClock;
class SceneObject;

// One line of the console's help: how a command is written (its name first) and what it does.
// Every layer that adds commands lists them this way; `tulvor --help` and the manual page
// print these lists, and a test keeps them equal to the commands actually added.
struct CommandHelp {
  const char* usage;    // "set NAME TEXT"
  const char* summary;  // one line
};

// The automation console: one command a line, acting as a user would and reading back what is
// on screen. Words are separated by single spaces; the last argument takes the rest of the line,
// in which "\n" stands for a line break and "\\" for a backslash. A query prints exactly one
// line (tree prints its lines and then an empty one); a command that only acts prints nothing;
// a command that cannot be done prints one line beginning "error: ".
class Console {
 public:
  // `manualClock` is set when app time advances only as frames run (1/60 s a frame).
  Console(Runtime& runtime, std::ostream& out, ManualClock* manualClock);

  // How one frame is run; by default Runtime::Frame. The window adds its drawing.
  std::function<void()> runFrame;
  // Called between paced frames to let real time pass (the window uses it to handle events).
  std::function<void(double seconds)> idle;
  // Names of the application and its window in the accessible tree (a11y).
  std::string applicationName;
  std::string frameName;
  // The object the keyboard reached with Tab, for the accessible tree's focus (the window's).
  std::function<SceneObject*()> keyFocus;

  using Handler = std::function<void(const std::vector<std::string>& args, std::ostream& out)>;
  // Adds a command taking exactly `argCount` arguments (the last takes the rest of the line);
  // kRestOfLine: one argument, the rest of the line, empty when there is none.
  static constexpr int kRestOfLine = -1;
  void AddCommand(const std::string& name, int argCount, Handler handler);

  // The names of the commands this console takes, quit included, in alphabetical order.
  std::vector<std::string> CommandNames() const;
  // The help of the commands every console has (AddBuiltins and quit).
  static const std::vector<CommandHelp>& BuiltinHelp();

  // Runs one line. Returns false when the console should end (quit).
  bool Execute(const std::string& line);
  // Runs lines until quit or the end of input.
  void Run(std::istream& in);

  // Runs frames for `seconds` of app time.
  void RunFor(double seconds);
  void RunFrames(int count);

  static std::string Escape(const std::string& text);
  static std::string Unescape(const std::string& text);
  // Throws std::invalid_argument with a reason when the object is not found.
  SceneObject& Resolve(const std::string& name);

 private:
  struct Command {
    int argCount;
    Handler handler;
  };
  void Frame();
  void AddBuiltins();

  Runtime& runtime_;
  std::ostream& out_;
  ManualClock* manualClock_;
  std::map<std::string, Command> commands_;
};

}  // namespace engine
