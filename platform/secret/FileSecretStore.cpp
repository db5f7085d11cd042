/*
 * Keeps secrets by account in one small text file that is rewritten whole when an entry changes.
 * Store, Lookup and Clear each load the file into a fresh map, so nothing is cached between calls.
 * Store and Clear then alter the map and pass it to Write, which escapes it and replaces the file.
 * Reading, altering and writing are separate steps without a lock, so calls that change the file
 * must not overlap.
 */
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <map>

#include "platform/fs/AtomicFile.h"
#include "platform/secret/SecretStore.h"

namespace platform {
namespace {

std::string Escape(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (c == '\\')
      out += "\\\\";
    else if (c == '\t')
      out += "\\t";
    else if (c == '\n')
      out += "\\n";
    else if (c == '\r')
      out += "\\r";
    else
      out += c;
  }
  return out;
}

// Undoes Escape. A backslash that ends the text is kept as it is, and after a backslash a
// character other than t, n or r stands for itself, which is how a doubled backslash becomes one.
std::string Unescape(const std::string& text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\\' || i + 1 == text.size()) {
      out += text[i];
      continue;
    }
    const char next = text[++i];
    out += next == 't' ? '\t' : next == 'n' ? '\n' : next == 'r' ? '\r' : next;
  }
  return out;
}

class FileSecretStore : public SecretStore {
 public:
  explicit FileSecretStore(std::string path) : path_(std::move(path)) {}

  Kind Where() const override { return Kind::File; }

  bool Store(const std::string& account, const std::string& secret, std::string* error) override {
    std::map<std::string, std::string> all;
    // Giving up here matters: writing after a failed read would replace the whole file with this
    // one entry.
    if (!Read(all, error)) return false;
    all[account] = secret;
    return Write(all, error);
  }

  std::optional<std::string> Lookup(const std::string& account, std::string* error) override {
    std::map<std::string, std::string> all;
    if (!Read(all, error)) return std::nullopt;
    auto it = all.find(account);
    if (it == all.end()) return std::nullopt;
    return it->second;
  }

  bool Clear(const std::string& account, std::string* error) override {
    std::map<std::string, std::string> all;
    if (!Read(all, error)) return false;
    if (all.erase(account) == 0) return true;
    return Write(all, error);
  }

 private:
  // A missing file holds nothing; one that others may read is still read (it was made so by
  // someone else), and the next write makes it private again.
  bool Read(std::map<std::string, std::string>& all, std::string* error) const {
    struct stat st;
    if (::stat(path_.c_str(), &st) != 0) {
      if (errno == ENOENT) return true;
      if (error) *error = "cannot read " + path_ + ": " + std::strerror(errno);
      return false;
    }
    std::string bytes;
    if (!ReadWholeFile(path_, bytes)) {
      if (error) *error = "cannot read " + path_;
      return false;
    }
    size_t start = 0;
    while (start < bytes.size()) {
      size_t end = bytes.find('\n', start);
      // A last line without a line break still counts; start then passes the end and the loop
      // stops.
      if (end == std::string::npos) end = bytes.size();
      const std::string line = bytes.substr(start, end - start);
      start = end + 1;
      // The first raw tab is the separator, since Escape leaves none inside an account or a
      // secret.
      const size_t tab = line.find('\t');
      if (tab == std::string::npos) continue;
      all[Unescape(line.substr(0, tab))] = Unescape(line.substr(tab + 1));
    }
    return true;
  }

  bool Write(const std::map<std::string, std::string>& all, std::string* error) const {
    std::string bytes;
    for (const auto& [account, secret] : all)
      bytes += Escape(account) + "\t" + Escape(secret) + "\n";
    return WritePrivateFileAtomically(path_, bytes, error);
  }

  std::string path_;
};

}  // namespace

std::unique_ptr<SecretStore> MakeFileSecretStore(std::string path) {
  return std::make_unique<FileSecretStore>(std::move(path));
}

}  // namespace platform
