#pragma once

// The app binary as a process of its own, for the benchmarks that run it exactly as a user
// starts it: spawned with pipes to its console, a private Xvfb server, and what the kernel
// says of a process tree's memory.

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

extern char** environ;

#ifndef TULVOR_APP_PATH
#define TULVOR_APP_PATH "tulvor"
#endif

namespace bench {

// The app binary to run: TULVOR_APP, else the one of this build.
inline std::string AppPath() {
  const char* env = std::getenv("TULVOR_APP");
  return env && *env ? env : TULVOR_APP_PATH;
}

struct Child {
  pid_t pid = -1;
  int in = -1;   // its standard input
  int out = -1;  // its standard output
};

inline Child Spawn(const std::vector<std::string>& args, const std::vector<std::string>& extraEnv,
                   bool pipes) {
  Child child;
  int inPipe[2] = {-1, -1}, outPipe[2] = {-1, -1};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (pipes) {
    if (pipe2(inPipe, O_CLOEXEC) != 0 || pipe2(outPipe, O_CLOEXEC) != 0) std::abort();
    posix_spawn_file_actions_adddup2(&actions, inPipe[0], 0);
    posix_spawn_file_actions_adddup2(&actions, outPipe[1], 1);
  }
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e) {
    std::string entry = *e;
    // The run stays on this machine; these would point the app elsewhere.
    if (entry.rfind("OPENAI_", 0) == 0 || entry.rfind("TULVOR_", 0) == 0 ||
        entry.rfind("DISPLAY=", 0) == 0)
      continue;
    env.push_back(entry);
  }
  for (const auto& e : extraEnv) env.push_back(e);
  std::vector<char*> argv, envp;
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  for (auto& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  if (posix_spawnp(&child.pid, argv[0], &actions, nullptr, argv.data(), envp.data()) != 0)
    child.pid = -1;
  posix_spawn_file_actions_destroy(&actions);
  if (pipes) {
    close(inPipe[0]);
    close(outPipe[1]);
    child.in = inPipe[1];
    child.out = outPipe[0];
  }
  return child;
}

inline void Send(const Child& child, const std::string& line) {
  std::string text = line + "\n";
  if (write(child.in, text.data(), text.size()) != static_cast<ssize_t>(text.size())) return;
}

// One line of the child's output, or empty after `seconds`.
inline std::string ReadLine(const Child& child, double seconds) {
  std::string line;
  auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  while (std::chrono::steady_clock::now() < end) {
    pollfd p{child.out, POLLIN, 0};
    if (poll(&p, 1, 100) <= 0) continue;
    char c;
    if (read(child.out, &c, 1) != 1) break;
    if (c == '\n') return line;
    line += c;
  }
  return {};
}

inline void Stop(Child& child) {
  if (child.pid <= 0) return;
  if (child.in >= 0) close(child.in);
  kill(child.pid, SIGTERM);
  int status = 0;
  waitpid(child.pid, &status, 0);
  if (child.out >= 0) close(child.out);
  child = Child{};
}

// A private X server; its display number, or -1.
struct Xvfb {
  Child server;
  int display = -1;
  Xvfb() {
    int fds[2];
    if (pipe(fds) != 0) return;
    std::string fd = std::to_string(fds[1]);
    server = Spawn({"Xvfb", "-displayfd", fd, "-screen", "0", "1024x1400x24", "-nolisten", "tcp"},
                   {}, false);
    close(fds[1]);
    if (server.pid <= 0) {
      close(fds[0]);
      return;
    }
    char buffer[16] = {};
    pollfd p{fds[0], POLLIN, 0};
    if (poll(&p, 1, 10000) > 0 && read(fds[0], buffer, sizeof buffer - 1) > 0)
      display = std::atoi(buffer);
    close(fds[0]);
  }
  ~Xvfb() { Stop(server); }
};

// The process and every process below it (children, their children, ...), from /proc.
inline std::vector<pid_t> ProcessTree(pid_t root) {
  std::vector<std::pair<pid_t, pid_t>> parents;  // pid, parent
  if (DIR* proc = ::opendir("/proc")) {
    while (dirent* entry = ::readdir(proc)) {
      const pid_t pid = std::atoi(entry->d_name);
      if (pid <= 0) continue;
      std::ifstream stat(std::string("/proc/") + entry->d_name + "/stat");
      std::string line;
      if (!std::getline(stat, line)) continue;
      // "PID (NAME) STATE PPID ...": the name may hold spaces and parentheses.
      const size_t close = line.rfind(')');
      if (close == std::string::npos) continue;
      char state = 0;
      int parent = 0;
      if (std::sscanf(line.c_str() + close + 1, " %c %d", &state, &parent) == 2)
        parents.emplace_back(pid, parent);
    }
    ::closedir(proc);
  }
  std::vector<pid_t> tree = {root};
  for (size_t i = 0; i < tree.size(); ++i)
    for (const auto& [pid, parent] : parents)
      if (parent == tree[i]) tree.push_back(pid);
  return tree;
}

// One figure of a process, in MB: a "Name:" line of /proc/PID/status (VmHWM, VmRSS) or of
// /proc/PID/smaps_rollup (Pss, Rss); 0 when absent.
inline double ProcessFigureMb(pid_t pid, const char* file, const std::string& name) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/" + file);
  std::string line;
  const std::string key = name + ":";
  while (std::getline(in, line))
    if (line.rfind(key, 0) == 0) return std::atof(line.c_str() + key.size()) / 1024.0;
  return 0;
}

}  // namespace bench
