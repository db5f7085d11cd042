#pragma once

#include <memory>
#include <optional>
#include <string>

namespace platform {

// Where the app keeps a secret (a language-model key) per account (a server address). Calls
// may block (a D-Bus round trip, an unlock prompt of the desktop's keyring), so they belong on
// a worker thread; an implementation is safe to call from one thread at a time.
class SecretStore {
 public:
  enum class Kind { SecretService, File };

  virtual ~SecretStore() = default;

  virtual Kind Where() const = 0;
  // Stores `secret` for `account`, replacing an earlier one. On failure returns false and says
  // why in `error` (never with the secret in it).
  virtual bool Store(const std::string& account, const std::string& secret, std::string* error) = 0;
  // The secret kept for `account`; nullopt when there is none or it cannot be read (then
  // `error` says why).
  virtual std::optional<std::string> Lookup(const std::string& account, std::string* error) = 0;
  // Forgets the secret of `account` (none kept is no failure).
  virtual bool Clear(const std::string& account, std::string* error) = 0;
};

// The freedesktop Secret Service on the session bus (libsecret), under the app's own schema
// "ai.tulvor.Connection" with the attribute "server". Returns nullptr, with the reason in
// `whyNot`, when no secret service answers (no session bus, no keyring daemon).
std::unique_ptr<SecretStore> MakeSecretServiceStore(std::string* whyNot);

// A file readable only by the user (mode 0600), replaced atomically on every change; one
// "account<TAB>secret" line each, with tabs, line breaks and backslashes escaped.
std::unique_ptr<SecretStore> MakeFileSecretStore(std::string path);

}  // namespace platform
