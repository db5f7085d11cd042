#pragma once

#include <chrono>
#include <memory>
#include <mutex>
#include <string>

#include "platform/memory/IdleRelease.h"

namespace platform {

// The heavy outside libraries (text recognition, PDF text, speech recognition and synthesis)
// are wrapped in shared modules of ours that the program opens with dlopen the first time one
// is needed, so that a run which never needs one neither maps its libraries nor pays for their
// start. A module exports one function, extern "C", whose name carries the version of the
// interface it was built for (`tulvor_text_recognition_v1`); it returns the module's interface
// object, which lives as long as the module is open. A module built for another version is
// then not found, rather than called through the wrong interface.
//
// The modules live in one folder: TULVOR_MODULE_DIR when set; for a program of the build tree,
// the build's lib/tulvor; else lib/tulvor beside the program's own folder
// (PREFIX/bin/../lib/tulvor when installed, wherever the tree was moved).
std::string ModuleFolder();

// Whether a file named `fileName` is mapped into this process now (from /proc/self/maps).
bool ModuleMapped(const std::string& fileName);

// Whether a module is closed once nothing uses it. Closing gives back the pages of its libraries
// only where glibc can unload them: a library with GNU unique symbols (libtesseract's and
// libpoppler's C++ statics) is never unloaded, and a callback it keeps into our module would
// then point at unmapped code. Such modules stay open once opened; the memory their engines
// hold is given back all the same (see IdleRelease).
enum class Unload { WhenUnused, Never };

// One module of the process: opened on first Open and shared by everything that uses it. With
// Unload::WhenUnused it is closed (dlclose) once the last shared pointer to its interface is
// let go, and the next Open opens it again; an owner keeps the pointer for as long as anything
// made by the module lives, so that the module's code is never unmapped under an object.
// Thread-safe.
class ModuleSlot {
 public:
  ModuleSlot(std::string fileName, std::string entry, Unload unload = Unload::WhenUnused);
  ModuleSlot(const ModuleSlot&) = delete;
  ModuleSlot& operator=(const ModuleSlot&) = delete;

  // The module's interface object; nullptr, with a sentence that names the module and why it
  // could not be opened in *error, when the file is missing, does not load, or lacks the entry.
  // A failed open is tried again next time (the module may have been installed meanwhile).
  std::shared_ptr<void> Open(std::string* error);
  // Opens from `folder` instead of ModuleFolder() (tests).
  std::shared_ptr<void> OpenFrom(const std::string& folder, std::string* error);

 private:
  const std::string fileName_;
  const std::string entry_;
  const Unload unload_;
  std::mutex mutex_;
  std::weak_ptr<void> open_;
  std::shared_ptr<void> pinned_;  // Unload::Never: the module once open
};

// The module whose interface is `Api` (which names its kFile, kEntry and kUnload), typed.
template <typename Api>
ModuleSlot& SlotOf() {
  static ModuleSlot slot(Api::kFile, Api::kEntry, Api::kUnload);
  return slot;
}
template <typename Api>
std::shared_ptr<Api> OpenModule(std::string* error) {
  return std::static_pointer_cast<Api>(SlotOf<Api>().Open(error));
}

// A module kept open between uses and closed once it has not been used for `idle`, for
// engines that hold nothing between calls (PDF text, speech synthesis): each use opens it, or
// finds it open, and holds the pointer while it works. Thread-safe.
template <typename Api>
class IdleModule {
 public:
  static constexpr std::chrono::milliseconds kIdle{60000};

  explicit IdleModule(std::chrono::milliseconds idle = kIdle)
      : release_(idle, [this] {
          std::shared_ptr<Api> unused;
          std::lock_guard lock(mutex_);
          unused.swap(kept_);
        }) {}

  // The module for one use; nullptr with the reason in *error.
  std::shared_ptr<Api> Open(std::string* error) {
    std::shared_ptr<Api> module;
    {
      std::lock_guard lock(mutex_);
      if (!kept_) kept_ = OpenModule<Api>(error);
      module = kept_;
    }
    if (module) release_.Touch();
    return module;
  }

 private:
  std::mutex mutex_;
  std::shared_ptr<Api> kept_;
  IdleRelease release_;  // last: it goes first
};

}  // namespace platform
