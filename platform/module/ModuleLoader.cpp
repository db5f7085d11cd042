/*
 * Finds shared modules on disk, opens them with dlopen and hands out their interface objects. Open
 * picks the folder and OpenFrom does the rest under the slot's mutex: it reuses a module somebody
 * still holds, else loads the file, calls its entry function and wraps the result in a shared
 * pointer whose deleter closes the handle. The slot keeps a weak pointer, so its users decide how
 * long a module stays open, unless it is pinned.
 */
#include "platform/module/ModuleLoader.h"

#include <dlfcn.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace platform {

std::string ModuleFolder() {
  if (const char* env = std::getenv("TULVOR_MODULE_DIR"); env && *env) return env;
  std::error_code ec;
  const std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) return "lib/tulvor";
#ifdef TULVOR_BUILD_TREE
  // A program of the build tree, however deep its folder, uses the build's modules.
  const std::string tree = TULVOR_BUILD_TREE "/";
  // The slash ending `tree` keeps siblings apart: /src/build does not match /src/build2/app.
  if (program.string().rfind(tree, 0) == 0) return tree + "lib/tulvor";
#endif
  // For example, /opt/t/bin/app gives /opt/t/lib/tulvor.
  return (program.parent_path().parent_path() / "lib" / "tulvor").string();
}

bool ModuleMapped(const std::string& fileName) {
  std::ifstream maps("/proc/self/maps");
  std::string line;
  const std::string tail = "/" + fileName;
  while (std::getline(maps, line)) {
    // The slash in `tail` keeps libab.so from matching b.so.
    if (line.size() >= tail.size() &&
        line.compare(line.size() - tail.size(), tail.size(), tail) == 0)
      return true;
  }
  return false;
}

ModuleSlot::ModuleSlot(std::string fileName, std::string entry, Unload unload)
    : fileName_(std::move(fileName)), entry_(std::move(entry)), unload_(unload) {}

std::shared_ptr<void> ModuleSlot::Open(std::string* error) {
  return OpenFrom(ModuleFolder(), error);
}

std::shared_ptr<void> ModuleSlot::OpenFrom(const std::string& folder, std::string* error) {
  std::lock_guard lock(mutex_);
  if (auto open = open_.lock()) return open;
  const std::string path = folder + "/" + fileName_;
  auto fail = [&](const std::string& why) -> std::shared_ptr<void> {
    if (error) *error = "the module " + fileName_ + " " + why;
    return nullptr;
  };
  std::error_code ec;
  if (!std::filesystem::exists(path, ec))
    return fail("is not installed (looked in " + folder + ")");
  // Local: the module's libraries stay out of the program's own symbol lookups.
  void* handle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!handle) {
    const char* why = ::dlerror();
    return fail("could not be loaded: " + std::string(why ? why : "unknown error"));
  }
  using Entry = void* (*)();
  auto entry = reinterpret_cast<Entry>(::dlsym(handle, entry_.c_str()));
  void* api = entry ? entry() : nullptr;
  if (!api) {
    ::dlclose(handle);
    return fail("has no " + entry_ + " (built for another version)");
  }
  // The interface object belongs to the module: the last owner closes the module instead.
  std::shared_ptr<void> open(api, [handle](void*) { ::dlclose(handle); });
  open_ = open;
  // This extra owner keeps the deleter from running while the slot lives.
  if (unload_ == Unload::Never) pinned_ = open;
  return open;
}

}  // namespace platform
