#include "engine/runtime/Runtime.h"

#include <algorithm>
#include <chrono>
#include <functional>

#include "engine/widgets/EventSystem.h"

namespace engine {
namespace {
Runtime* gCurrent = nullptr;

constexpr float kCanvasWidth = 750;
constexpr float kCanvasHeight = 1334;

std::unique_ptr<SceneObject> MakeRoot(const char* name, Runtime* rt) {
  auto root = std::make_unique<SceneObject>(name);
  root->transform.sizeDelta = {kCanvasWidth, kCanvasHeight};
  root->transform.anchorMin = root->transform.anchorMax = {0, 0};
  root->transform.pivot = {0, 0};
  (void)rt;
  return root;
}
}  // namespace

Runtime::Runtime(Clock& clock) : clock_(clock) {
  sceneRoot_ = MakeRoot("(scene)", this);
  survivorRoot_ = MakeRoot("(survivors)", this);
  sceneRoot_->SetRuntimeRecursive(this);
  survivorRoot_->SetRuntimeRecursive(this);
  time_ = clock_.Now();
  fixedTime_ = time_;
  lastActivity_ = time_;
  // Routines started before the first frame measure their waits from the clock's time.
  scheduler_.BeginFrame(frame_, time_);
  gCurrent = this;
}

Runtime::~Runtime() {
  UnloadScene();
  DestroyChildren(*survivorRoot_);
  if (gCurrent == this) gCurrent = nullptr;
}

Runtime* Runtime::Current() { return gCurrent; }

Vec2 Runtime::CanvasSize() const { return sceneRoot_->transform.sizeDelta; }

void Runtime::SetCanvasSize(Vec2 size, float pixelsPerUnit) {
  pixelsPerUnit_ = pixelsPerUnit;
  sceneRoot_->transform.sizeDelta = size;
  survivorRoot_->transform.sizeDelta = size;
}

void Runtime::LoadScene(SceneBuilder builder) {
  ++loading_;
  UnloadScene();
  builder_ = std::move(builder);
  ++loadCount_;
  ++batchDepth_;
  if (builder_) builder_(*sceneRoot_);
  --batchDepth_;
  fixedTime_ = time_;
  // Creation steps, in tree order, once the whole scene exists; then those of objects the
  // builder marked to survive (earlier survivors have had theirs).
  for (size_t i = 0; i < sceneRoot_->children_.size(); ++i) AwakeTree(*sceneRoot_->children_[i]);
  for (size_t i = 0; i < survivorRoot_->children_.size(); ++i)
    AwakeTree(*survivorRoot_->children_[i]);
  --loading_;
}

void Runtime::ReloadScene() {
  // Never in the middle of something that walks the scene: a frame, a load, or the pause and
  // resume notification.
  if (inFrame_ || loading_ > 0 || dispatching_ > 0) {
    reloadRequested_ = true;
    return;
  }
  reloadRequested_ = false;
  LoadScene(builder_);
}

void Runtime::DestroyChildren(SceneObject& root) {
  // A snapshot: OnDestroy may add objects (a class-wide lookup creating its fallback, say) or
  // move them to the survivors. Those it adds stay.
  std::vector<Ref<SceneObject>> doomed;
  for (auto& child : root.children_) doomed.emplace_back(*child);
  for (auto& ref : doomed)
    if (SceneObject* o = ref.Get()) MarkPendingDestroy(*o);
  for (auto& ref : doomed)
    if (SceneObject* o = ref.Get()) CallOnDestroy(*o);
  for (auto& ref : doomed)
    if (SceneObject* o = ref.Get(); o && o->parent_) o->parent_->Detach(*o);
}

void Runtime::UnloadScene() {
  DestroyChildren(*sceneRoot_);
  std::erase_if(pendingStart_, [](auto& r) { return !r; });
  // Survivors queued for destruction still go at the end of the frame.
  std::erase_if(destroyObjects_, [](auto& r) { return !r; });
  std::erase_if(destroyComponents_, [](auto& r) { return !r; });
}

void Runtime::DontDestroyOnLoad(SceneObject& object) {
  if (!object.parent_) return;
  for (auto* p = object.parent_; p; p = p->parent_)
    if (p == survivorRoot_.get()) return;  // it survives already
  auto owned = object.parent_->Detach(object);
  survivorRoot_->InsertChild(std::move(owned), -1);
}

void Runtime::MarkPendingDestroy(SceneObject& object) {
  TreeChanged();
  object.pendingDestroy_ = true;
  for (auto& c : object.components_) c->pendingDestroy_ = true;
  for (auto& child : object.children_) MarkPendingDestroy(*child);
}

void Runtime::Destroy(SceneObject& object) {
  if (object.pendingDestroy_ || !object.parent_) return;
  MarkPendingDestroy(object);
  destroyObjects_.emplace_back(object);
}

void Runtime::Destroy(Component& component) {
  if (component.pendingDestroy_) return;
  TreeChanged();
  component.pendingDestroy_ = true;
  destroyComponents_.emplace_back(component);
}

SceneObject& Runtime::Instantiate(const Template& tmpl, SceneObject& parent, int index) {
  ++batchDepth_;
  SceneObject& root = parent.AddChild(tmpl.name + "(Clone)", index);
  if (tmpl.build) tmpl.build(root);
  --batchDepth_;
  if (batchDepth_ == 0) AwakeTree(root);
  return root;
}

void Runtime::AwakeComponent(Component& component) {
  if (component.awoken_ || component.pendingDestroy_) return;
  component.awoken_ = true;
  pendingStart_.emplace_back(component);
  component.Awake();
}

void Runtime::AwakeTree(SceneObject& object) {
  if (!object.ActiveInHierarchy() || object.pendingDestroy_) return;
  Ref<SceneObject> guard(object);
  // Indices, not iterators: a creation step may add components or children.
  for (size_t i = 0; guard && i < object.components_.size(); ++i)
    AwakeComponent(*object.components_[i]);
  for (size_t i = 0; guard && i < object.children_.size(); ++i) AwakeTree(*object.children_[i]);
}

void Runtime::RunPendingStarts() {
  // Components that awake during a Start run theirs in the same pass.
  for (size_t i = 0; i < pendingStart_.size(); ++i) {
    Component* c = pendingStart_[i].Get();
    if (!c || c->started_ || c->pendingDestroy_) continue;
    if (!c->gameObject().ActiveInHierarchy()) continue;
    c->started_ = true;
    TreeChanged();
    c->Start();
  }
  std::erase_if(pendingStart_, [](auto& r) { return !r || r->started_ || r->pendingDestroy_; });
}

void Runtime::CollectLive(SceneObject& object, std::vector<Component*>& out) {
  if (!object.activeSelf_ || object.pendingDestroy_) return;
  for (auto& c : object.components_)
    if (c->started_ && !c->pendingDestroy_) out.push_back(c.get());
  for (auto& child : object.children_) CollectLive(*child, out);
}

template <class F>
void Runtime::ForEachLiveComponent(F&& f) {
  // Collected again only after the tree changed: a frame at rest walks no tree.
  if (liveGeneration_ != treeGeneration_) {
    live_.clear();
    for (auto& child : sceneRoot_->children_) CollectLive(*child, live_);
    for (auto& child : survivorRoot_->children_) CollectLive(*child, live_);
    liveGeneration_ = treeGeneration_;
  }
  // A change made during the pass shows at the next one: live_ is collected only on entry.
  // Nothing is deleted inside a frame, so the pointers stay valid; a component destroyed or
  // deactivated by an earlier one in this pass is skipped.
  for (Component* c : live_) {
    if (c->pendingDestroy_ || !c->gameObject().ActiveInHierarchy()) continue;
    f(*c);
  }
}

void Runtime::Frame() {
  inFrame_ = true;
  ++frame_;
  double now = clock_.Now();
  deltaTime_ = std::max(0.0, now - time_);
  time_ = now;
  scheduler_.BeginFrame(frame_, time_);

  std::vector<std::function<void()>> posted;
  {
    std::lock_guard<std::mutex> lock(postedLock_);
    posted.swap(posted_);
  }
  for (auto& callback : posted) callback();
  // The running pumps are moved aside, so a pump may add another (which runs from the next
  // frame on) without moving the one that is running.
  std::vector<std::function<bool()>> running;
  running.swap(pumps_);
  std::vector<std::function<bool()>> kept;
  for (auto& pump : running)
    if (pump()) kept.push_back(std::move(pump));
  for (auto& added : pumps_) kept.push_back(std::move(added));
  pumps_ = std::move(kept);

  RunPendingStarts();

  int steps = 0;
  while (fixedTime_ + kFixedStep <= time_ + 1e-9) {
    if (steps++ == kMaxFixedStepsPerFrame) {
      fixedTime_ = time_;  // too far behind: drop the rest rather than spiral
      break;
    }
    fixedTime_ += kFixedStep;
    ForEachLiveComponent([](Component& c) { c.FixedUpdate(); });
  }

  ForEachLiveComponent([](Component& c) { c.Update(); });
  scheduler_.StepFrame();
  scheduler_.StepEndOfFrame();
  ProcessDestroyQueue();
  inFrame_ = false;
  if (reloadRequested_) ReloadScene();
  NoteWhatComesNext();
}

void Runtime::NoteWhatComesNext() {
  bool posted;
  {
    std::lock_guard<std::mutex> lock(postedLock_);
    posted = !posted_.empty();
  }
  const double routines = scheduler_.NextWakeTime();
  const bool busy = keepAwake_ || posted || !pendingStart_.empty() || reloadRequested_ ||
                    routines <= time_ || wakeAt_ <= time_;
  keepAwake_ = false;
  if (busy)
    settleFrames_ = kSettleFrames;
  else if (settleFrames_ > 0)
    --settleFrames_;
  nextWake_ = settleFrames_ > 0 ? time_ : std::min({routines, wakeAt_, time_ + kMaxRestSeconds});
  if (wakeAt_ <= time_) wakeAt_ = kNever;
}

double Runtime::RestSeconds() const {
  {
    std::lock_guard<std::mutex> lock(postedLock_);
    if (!posted_.empty()) return 0;
  }
  // WakeAt may also come after the frame (the window asks while it draws).
  return std::max(0.0, std::min(nextWake_, wakeAt_) - clock_.Now());
}

bool Runtime::WaitForPost(double seconds) {
  std::unique_lock<std::mutex> lock(postedLock_);
  return postedSignal_.wait_for(lock, std::chrono::duration<double>(std::max(0.0, seconds)),
                                [this] { return !posted_.empty(); });
}

void Runtime::CallOnDestroy(Component& component) {
  if (component.destroyed_) return;
  component.destroyed_ = true;
  scheduler_.StopAll(&component);
  if (component.awoken_) component.OnDestroy();
  scheduler_.StopAll(&component);  // any routine OnDestroy started ends with it
}

void Runtime::CallOnDestroy(SceneObject& object) {
  for (size_t i = 0; i < object.components_.size(); ++i) CallOnDestroy(*object.components_[i]);
  for (size_t i = 0; i < object.children_.size(); ++i) CallOnDestroy(*object.children_[i]);
}

void Runtime::ProcessDestroyQueue() {
  // OnDestroy may destroy further objects; keep going until the queues are empty.
  while (!destroyObjects_.empty() || !destroyComponents_.empty()) {
    auto components = std::move(destroyComponents_);
    destroyComponents_.clear();
    for (auto& ref : components) {
      Component* c = ref.Get();
      if (!c) continue;
      CallOnDestroy(*c);
      auto& list = c->owner_->components_;
      TreeChanged();
      std::erase_if(list, [c](auto& p) { return p.get() == c; });
    }
    auto objects = std::move(destroyObjects_);
    destroyObjects_.clear();
    for (auto& ref : objects) {
      SceneObject* o = ref.Get();
      if (!o) continue;
      CallOnDestroy(*o);
      if (SceneObject* parent = o->parent_) parent->Detach(*o);  // the unique_ptr dies here
    }
  }
}

SceneObject* Runtime::Find(const std::string& path, std::string* error) {
  auto fail = [&](const std::string& why) -> SceneObject* {
    if (error) *error = why;
    return nullptr;
  };
  if (path.empty()) return fail("empty name");
  auto resolveFrom = [&](SceneObject& root) -> SceneObject* {
    SceneObject* cur = &root;
    size_t start = 0;
    while (cur && start <= path.size()) {
      size_t slash = path.find('/', start);
      std::string seg =
          path.substr(start, slash == std::string::npos ? std::string::npos : slash - start);
      if (seg.size() > 1 && seg[0] == '#' &&
          std::all_of(seg.begin() + 1, seg.end(), [](char ch) { return ch >= '0' && ch <= '9'; }))
        // More than nine digits is past any child count (and past what stoi could hold).
        cur = seg.size() > 10 ? nullptr : cur->Child(std::stoi(seg.substr(1)));
      else
        cur = cur->FindChild(seg);
      if (slash == std::string::npos) break;
      start = slash + 1;
    }
    return cur;
  };
  if (path.find('/') != std::string::npos || path[0] == '#') {
    if (auto* o = resolveFrom(*sceneRoot_)) return o;
    if (auto* o = resolveFrom(*survivorRoot_)) return o;
    return fail("no object at " + path);
  }
  // A bare name must be unique in the scene.
  std::vector<SceneObject*> found;
  std::function<void(SceneObject&)> walk = [&](SceneObject& o) {
    for (auto& child : o.children_) {
      if (child->pendingDestroy_) continue;
      if (child->name == path) found.push_back(child.get());
      walk(*child);
    }
  };
  walk(*sceneRoot_);
  walk(*survivorRoot_);
  if (found.empty()) return fail("no object named " + path);
  if (found.size() > 1) return fail(path + " is not unique; use a path");
  return found[0];
}

void Runtime::SetPaused(bool paused) {
  if (paused_ == paused) return;
  paused_ = paused;
  std::vector<Component*> live;
  auto collect = [&](SceneObject& root) {
    for (auto& child : root.children_) {
      std::function<void(SceneObject&)> walk = [&](SceneObject& o) {
        if (!o.activeSelf_ || o.pendingDestroy_) return;
        for (auto& c : o.components_)
          if (c->awoken_ && !c->pendingDestroy_) live.push_back(c.get());
        for (auto& ch : o.children_) walk(*ch);
      };
      walk(*child);
    }
  };
  collect(*sceneRoot_);
  collect(*survivorRoot_);
  // A handler may destroy (deferred) or ask for a reload; the reload waits until every
  // component has been told.
  ++dispatching_;
  for (Component* c : live)
    if (!c->pendingDestroy_) c->OnApplicationPause(paused);
  --dispatching_;
  if (reloadRequested_ && !inFrame_ && loading_ == 0 && dispatching_ == 0) ReloadScene();
}

void Runtime::Post(std::function<void()> callback) {
  {
    std::lock_guard<std::mutex> lock(postedLock_);
    posted_.push_back(std::move(callback));
  }
  postedSignal_.notify_all();
  std::lock_guard<std::mutex> lock(postedLock_);
  if (postHook_) postHook_();
}

void Runtime::SetPostHook(std::function<void()> hook) {
  std::lock_guard<std::mutex> lock(postedLock_);
  postHook_ = std::move(hook);
}

void Runtime::AddFramePump(std::function<bool()> pump) { pumps_.push_back(std::move(pump)); }

bool Runtime::EventDispatcherActive() { return FindFirstActive<EventSystem>() != nullptr; }

}  // namespace engine
