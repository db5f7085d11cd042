/*
 * Builds an ordered list of folders that might hold the resources and picks the first that passes
 * a disk test. Candidates compares paths as text, while Find checks the folders on disk through
 * IsResourceFolder. NotFoundMessage runs Candidates again instead of keeping what Find tried, so
 * it reports the same list as long as the fields and the environment stay unchanged. Environment
 * reads go through getEnv, and an empty getEnv makes each variable read as unset.
 */
#include "app/core/ResourceFolder.h"

#include <cstdlib>
#include <filesystem>
#include <system_error>

#ifndef TULVOR_SOURCE_RESOURCES
#define TULVOR_SOURCE_RESOURCES ""
#endif
#ifndef TULVOR_BUILD_TREE
#define TULVOR_BUILD_TREE ""
#endif
#ifndef TULVOR_INSTALLED_RESOURCES
#define TULVOR_INSTALLED_RESOURCES "/usr/local/share/tulvor"
#endif

namespace fs = std::filesystem;

namespace {

constexpr const char* kOverride = "TULVOR_RESOURCES";

// Whether `path` lies inside `folder` (both absolute and normalised).
bool IsInside(const fs::path& path, const fs::path& folder) {
  // For the folder /b/build, the path /b/build/bin/app gives bin/app and is inside, while
  // /b/build2/app gives ../build2/app and is not; a plain prefix test would accept both.
  auto rel = path.lexically_relative(folder);
  return !rel.empty() && *rel.begin() != "..";
}

}  // namespace

bool IsResourceFolder(const std::string& folder) {
  std::error_code ec;
  return !folder.empty() && fs::is_directory(fs::path(folder) / "sounds", ec) &&
         fs::is_directory(fs::path(folder) / "pictures", ec);
}

ResourceSearch ResourceSearch::ForThisProgram() {
  ResourceSearch search;
  std::error_code ec;
  // On failure this yields an empty path instead of an exception, and Candidates then skips the
  // two places derived from the program's location.
  search.executable = fs::read_symlink("/proc/self/exe", ec).string();
  search.buildTree = TULVOR_BUILD_TREE;
  search.sourceResources = TULVOR_SOURCE_RESOURCES;
  search.installedResources = TULVOR_INSTALLED_RESOURCES;
  search.getEnv = [](const char* name) -> const char* { return std::getenv(name); };
  return search;
}

std::vector<std::string> ResourceSearch::Candidates() const {
  auto env = [this](const char* name) -> std::string {
    const char* value = getEnv ? getEnv(name) : nullptr;
    return value ? value : "";
  };
  if (std::string chosen = env(kOverride); !chosen.empty()) return {chosen};

  std::vector<std::string> out;
  auto add = [&out](const fs::path& folder) {
    // Slashes at the end are dropped so that /usr/share/tulvor/ and /usr/share/tulvor count as one
    // folder in the duplicate test below.
    std::string text = folder.lexically_normal().string();
    while (text.size() > 1 && text.back() == '/') text.pop_back();
    for (const auto& seen : out)
      if (seen == text) return;
    out.push_back(text);
  };
  const fs::path program = fs::path(executable).lexically_normal();
  if (!buildTree.empty() && !sourceResources.empty() && program.is_absolute() &&
      IsInside(program, fs::path(buildTree).lexically_normal()))
    add(sourceResources);
  if (program.is_absolute()) add(program.parent_path().parent_path() / "share" / "tulvor");
  if (!installedResources.empty()) add(installedResources);

  // XDG Base Directory Specification: a colon-separated list, relative entries ignored.
  std::string dirs = env("XDG_DATA_DIRS");
  if (dirs.empty()) dirs = "/usr/local/share/:/usr/share/";
  size_t start = 0;
  // With "/a:/b", of size 5, the first pass takes /a and moves start to 3; the second takes /b and
  // moves it to 6, which ends the loop.
  while (start <= dirs.size()) {
    size_t end = dirs.find(':', start);
    if (end == std::string::npos) end = dirs.size();
    fs::path dir = dirs.substr(start, end - start);
    if (dir.is_absolute()) add(dir / "tulvor");
    start = end + 1;
  }
  return out;
}

std::optional<std::string> ResourceSearch::Find() const {
  for (const auto& folder : Candidates())
    if (IsResourceFolder(folder)) return folder;
  return std::nullopt;
}

std::string ResourceSearch::NotFoundMessage() const {
  const char* chosen = getEnv ? getEnv(kOverride) : nullptr;
  if (chosen && *chosen)
    return std::string(kOverride) + "=" + chosen +
           " is not a resource folder (it needs the folders sounds and pictures)";
  std::string text = "cannot find the resource folder; looked in";
  bool first = true;
  for (const auto& folder : Candidates()) {
    text += (first ? " " : ", ") + folder;
    first = false;
  }
  return text + ". Reinstall the app or set " + kOverride + " to the folder.";
}
