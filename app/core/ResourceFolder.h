#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

// Where the app's read-only resources (sounds, pictures, language documents, persona data)
// are found. In order:
//   1. TULVOR_RESOURCES, when set (it must name a resource folder);
//   2. the source tree's resources folder, when the program runs from its build tree;
//   3. PREFIX/share/tulvor next to the program (PREFIX/bin/..), so an installed tree can move;
//   4. the install prefix the program was built for (PREFIX/share/tulvor);
//   5. each folder of XDG_DATA_DIRS (default /usr/local/share:/usr/share) with tulvor added.
// A folder counts when it holds both "sounds" and "pictures".
struct ResourceSearch {
  // The running program, as /proc/self/exe names it.
  std::string executable;
  // The build tree and the source tree's resources folder; empty in a build without them.
  std::string buildTree;
  std::string sourceResources;
  // PREFIX/share/tulvor as configured at build time.
  std::string installedResources;
  // Returns nullptr for an unset variable.
  std::function<const char*(const char*)> getEnv;

  // The search as this program was built.
  static ResourceSearch ForThisProgram();

  // The folders looked at, in order (TULVOR_RESOURCES, when set, is the only one).
  std::vector<std::string> Candidates() const;
  // The first candidate that is a resource folder.
  std::optional<std::string> Find() const;
  // One line for the user saying what was looked at and how to fix it.
  std::string NotFoundMessage() const;
};

// Whether `folder` holds the app's resources.
bool IsResourceFolder(const std::string& folder);
