#pragma once

#include <algorithm>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "engine/core/Event.h"
#include "engine/core/Math.h"
#include "engine/core/Ref.h"
#include "engine/input/Keys.h"
#include "engine/routine/Routine.h"
#include "engine/scene/Component.h"
#include "engine/scene/SceneObject.h"
#include "engine/time/Clock.h"

namespace platform {
class HttpClient;
class Clipboard;
class Reachability;
class UrlOpener;
class AudioOutput;
class Analytics;
class Messaging;
class InstallAttribution;
class LocalNotifications;
namespace a11y {
class Announcer;
}
}  // namespace platform

namespace engine {

class PreferenceStore;
class Screen;

// The platform services the app uses. The program (or a test) owns the implementations and
// puts them in these slots; the app never constructs a platform implementation itself.
struct Services {
  platform::HttpClient* http = nullptr;
  platform::Clipboard* clipboard = nullptr;
  platform::Reachability* reachability = nullptr;
  platform::UrlOpener* urls = nullptr;
  platform::AudioOutput* audio = nullptr;  // nullptr: sources keep their state silently
  platform::Analytics* analytics = nullptr;
  platform::Messaging* messaging = nullptr;  // push messaging (token events)
  platform::InstallAttribution* attribution = nullptr;
  platform::LocalNotifications* notifications = nullptr;  // nullptr: no reminders
  PreferenceStore* prefs = nullptr;
  Screen* screen = nullptr;                        // nullptr: nothing can be read from the screen
  platform::a11y::Announcer* announcer = nullptr;  // nullptr: announcements go nowhere
  std::string dataFolder;                          // the app's persistent, writable folder
  std::string cacheFolder;                         // temporary files
  std::string resourceFolder;                      // read-only resources shipped with the app
  // The app's window as the desktop's portals name a parent ("x11:1a00007"); empty without a
  // window or where it has no such name.
  std::string windowHandle;
};

// The game-style runtime: owns the scene tree, runs the lifecycle of its components (see
// Component.h for the order), steps routines, and holds the services. One runtime exists at a
// time; Current() finds it for class-wide lookups.
class Runtime {
 public:
  static constexpr double kFixedStep = 0.02;
  static constexpr int kMaxFixedStepsPerFrame = 10;

  explicit Runtime(Clock& clock);
  ~Runtime();
  Runtime(const Runtime&) = delete;
  Runtime& operator=(const Runtime&) = delete;

  static Runtime* Current();

  Services services;
  // The app's keys, offered before the focused widget gets them (Escape closing what is on
  // top, shortcuts such as Ctrl+N). Returns true when it took the key.
  std::function<bool(Key, KeyModifiers)> keyHandler;
  // Files dropped on the window, as absolute paths in the order the desktop gave them: one
  // invocation per drop, however many files it carried. Raised at the start of a frame, before
  // the frame's steps; the console's `drop` raises it too.
  Event<std::vector<std::string>> onFilesDropped;
  // An object that should take the keyboard focus (an input field, or a button the keyboard
  // can reach); the window's input router takes it on its next frame.
  Ref<SceneObject> focusRequest;
  // The parts of the screen that F6 moves between, in order (a list, a thread, a field): the
  // keyboard goes to the first control it can reach inside the next one that has any.
  std::vector<Ref<SceneObject>> focusRegions;
  // Whether a press of the pointer, or a key, is held down in the window: what appears on its
  // own waits until nothing is, so that it never takes a click meant for something else.
  bool pointerHeld = false;
  int keysHeld = 0;
  bool InputInProgress() const { return pointerHeld || keysHeld > 0; }
  // How much larger than laid out the interface is drawn (1: as laid out). The window lays the
  // canvas out that much smaller in units and draws it at the same size, so that everything,
  // text rasterised at its drawn size, comes out larger and as sharp.
  float Zoom() const { return zoom_; }
  void SetZoom(float zoom) {
    zoom_ = zoom > 0 ? zoom : 1;
    KeepAwake();
  }
  Clock& clock() const { return clock_; }

  // Builds a scene; replaces the current one (survivors stay). All creation steps run after
  // the whole tree is built. Must not be called from inside a frame: use ReloadScene there.
  using SceneBuilder = std::function<void(SceneObject& root)>;
  void LoadScene(SceneBuilder builder);
  // Rebuilds the current scene with its builder: at once when called between frames, at the
  // end of the frame when called inside one (or inside a load), and right after the
  // notification when called from OnApplicationPause.
  void ReloadScene();
  int SceneLoadCount() const { return loadCount_; }

  // The invisible root whose children are the scene's top-level objects.
  SceneObject& SceneRoot() { return *sceneRoot_; }
  // The canvas the scene is laid out on, in canvas units: 750 × 1334 (the phone's shape)
  // unless a window wider than that shape makes it wider. Everything anchored to the root's
  // edges follows a change at once.
  Vec2 CanvasSize() const;
  // `pixelsPerUnit`: how large a canvas unit is drawn, for layouts that decide by window size.
  void SetCanvasSize(Vec2 size, float pixelsPerUnit = 1);
  float PixelsPerUnit() const { return pixelsPerUnit_; }
  // The root of objects that survive scene loads.
  SceneObject& SurvivorRoot() { return *survivorRoot_; }
  void DontDestroyOnLoad(SceneObject& object);

  // Deferred: the object (with its subtree) or component goes at the end of the frame.
  void Destroy(SceneObject& object);
  void Destroy(Component& component);

  // A template is a function that builds an object tree under the given root and wires its
  // references. Instantiating names the copy's root after the template with "(Clone)" appended
  // ("Bubble" gives "Bubble(Clone)") and places it as the last child of `parent` (or at
  // `index`, clamped). Creation steps run after the whole tree is built (when the parent is
  // active; otherwise on its activation).
  struct Template {
    std::string name;
    std::function<void(SceneObject& root)> build;
    explicit operator bool() const { return static_cast<bool>(build); }
  };
  SceneObject& Instantiate(const Template& tmpl, SceneObject& parent, int index = -1);

  // The first component of type T on an active object, scene first, then survivors.
  template <class T>
  T* FindFirstActive() {
    if (auto* t = sceneRoot_->GetComponentInChildren<T>(false)) return t;
    return survivorRoot_->GetComponentInChildren<T>(false);
  }
  // An object by "/"-separated path from the scene root ("#N" selects child N), or by a bare
  // name that is unique in the scene (survivors included). Sets `error` when not found.
  SceneObject* Find(const std::string& path, std::string* error = nullptr);

  // Runs one frame. Reads the clock once.
  void Frame();
  double Time() const { return time_; }
  double DeltaTime() const { return deltaTime_; }
  std::uint64_t FrameCount() const { return frame_; }

  // The app going to the background (true) and back (false).
  void SetPaused(bool paused);
  bool Paused() const { return paused_; }

  // Queues a callback for the start of the next frame; safe from any thread. Wakes a loop
  // resting in WaitForPost, and calls the post hook.
  void Post(std::function<void()> callback);
  // Called (on the posting thread) after each Post; the window wakes its event wait with it.
  void SetPostHook(std::function<void()> hook);
  // Waits until something is posted or `seconds` have passed; true when something was.
  bool WaitForPost(double seconds);

  // Resting. A loop may leave out frames while nothing needs one: RestSeconds(), read after a
  // frame, says how long. Something needs the next frame when, in the frame just run, a
  // callback was posted, a component awaits its start or destruction, a routine waits for a
  // frame or a condition, or a component or pump called KeepAwake (whatever moves: an
  // animation, a transfer, a stream); a routine waiting seconds, and WakeAt, need the frame
  // of their time. A few frames more run after every busy one, so that layouts and labels
  // settle on what changed, and a frame runs at least every kMaxRestSeconds, for the few
  // things that are polled (reachability, reminders). Frames that run keep the fixed step.
  static constexpr double kMaxRestSeconds = 0.5;
  static constexpr int kSettleFrames = 3;
  // Asks for the next frame at the normal rate.
  void KeepAwake() { keepAwake_ = true; }
  // Asks for a frame at app time `time` (or the first after it).
  void WakeAt(double time) { wakeAt_ = std::min(wakeAt_, time); }
  // Seconds the loop may wait for the next frame, 0 when it is due at the normal rate.
  double RestSeconds() const;
  // The user did something (input in the window) or data is arriving (a transfer runs); also
  // keeps the next frame awake. Decorations rest a while after the last of these.
  void NoteActivity() {
    lastActivity_ = clock_.Now();
    keepAwake_ = true;
  }
  double LastActivityTime() const { return lastActivity_; }
  // Called at the start of every frame (HTTP pumps and the like) until it returns false.
  void AddFramePump(std::function<bool()> pump);

  Scheduler& scheduler() { return scheduler_; }

  // Called by every change to which components a frame calls and in what order (objects
  // added, removed, moved, (de)activated; components added, started, destroyed), so that the
  // list of them is collected again only then.
  static void TreeChanged() { ++treeGeneration_; }

  // Whether the app's window has the keyboard focus (always, without a window). Set by the
  // window; effects that only decorate hold still without it.
  bool HasFocus() const { return focused_; }
  void SetFocus(bool focused) { focused_ = focused; }
  // Less motion is asked for, by the user (reducedMotion: the environment, the console) or by
  // the desktop's setting (desktopReducedMotion): decorations such as the background particles
  // hold still, whatever the activity, while either asks.
  bool reducedMotion = false;
  bool desktopReducedMotion = false;
  bool ReducedMotion() const { return reducedMotion || desktopReducedMotion; }
  // Asks the window to draw the next frame even when nothing it knows of has changed (for
  // pictures that change behind a component's back).
  void RequestRedraw() { redrawRequested_ = true; }
  // Whether a redraw was asked for since the last call.
  bool TakeRedrawRequest() { return std::exchange(redrawRequested_, false); }

  // Colours the window draws of its own, around and over the scene (the app sets them with
  // its theme; drawing again after a change is the setter's to ask for).
  struct Chrome {
    Color outside = Color::Rgb(0x07090B);  // beyond the canvas
    Color focusRing{0.55f, 0.85f, 1.f, 0.95f};
    Color scrollHandle{1, 1, 1, 0.38f};  // scroll bar handles and sliders' empty track
    Color sliderKnob{1, 1, 1, 1};        // a slider's knob and the track up to it
  };
  Chrome chrome;

  // The widget last pressed (the engine's selected UI object).
  Ref<SceneObject> selectedObject;
  // True while an event dispatcher object is active: only then do taps reach widgets.
  bool EventDispatcherActive();
  int targetFrameRate = 60;
  bool runInBackground = true;
  bool multiTouch = false;
  bool screenNeverSleeps = false;
  // The canvas as drawn, in pixels (the window updates it as it is resized).
  int screenWidth = 750;
  int screenHeight = 1334;

 private:
  friend class SceneObject;
  friend class Component;
  void AwakeTree(SceneObject& object);
  void AwakeComponent(Component& component);
  void RunPendingStarts();
  template <class F>
  void ForEachLiveComponent(F&& f);
  void CollectLive(SceneObject& object, std::vector<Component*>& out);
  void ProcessDestroyQueue();
  // Works out, at the end of a frame, when the next one is needed (see RestSeconds).
  void NoteWhatComesNext();
  void CallOnDestroy(SceneObject& object);
  void CallOnDestroy(Component& component);
  void MarkPendingDestroy(SceneObject& object);
  void UnloadScene();
  // OnDestroy for every child of root and its subtree, then removes them.
  void DestroyChildren(SceneObject& root);

  Clock& clock_;
  std::unique_ptr<SceneObject> sceneRoot_;
  std::unique_ptr<SceneObject> survivorRoot_;
  SceneBuilder builder_;
  Scheduler scheduler_;
  int batchDepth_ = 0;
  int loadCount_ = 0;
  bool reloadRequested_ = false;
  bool inFrame_ = false;
  int loading_ = 0;      // inside LoadScene
  int dispatching_ = 0;  // inside SetPaused's notification
  bool paused_ = false;
  bool focused_ = true;
  float pixelsPerUnit_ = 1;
  float zoom_ = 1;
  bool redrawRequested_ = false;
  std::uint64_t frame_ = 0;
  double time_ = 0;
  double deltaTime_ = 0;
  double fixedTime_ = 0;
  std::vector<Ref<Component>> pendingStart_;
  std::vector<Ref<SceneObject>> destroyObjects_;
  std::vector<Ref<Component>> destroyComponents_;
  std::vector<std::function<bool()>> pumps_;
  static inline uint64_t treeGeneration_ = 0;
  uint64_t liveGeneration_ = ~uint64_t{0};
  std::vector<Component*> live_;  // as of liveGeneration_
  mutable std::mutex postedLock_;
  std::condition_variable postedSignal_;
  std::vector<std::function<void()>> posted_;
  std::function<void()> postHook_;  // under postedLock_
  bool keepAwake_ = false;
  double wakeAt_ = kNever;
  int settleFrames_ = kSettleFrames;
  double nextWake_ = 0;  // app time of the next frame needed, as of the last frame
  double lastActivity_ = 0;
  static constexpr double kNever = 1e300;
};

}  // namespace engine
