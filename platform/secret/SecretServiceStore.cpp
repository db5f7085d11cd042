/*
 * Keeps secrets in the desktop's keyring through libsecret's blocking calls. Each secret is filed
 * under one schema with the account as its "server" attribute, and the same pair finds it again
 * for lookup and removal. Failures arrive as a GError, which Take turns into text and frees. The
 * factory asks the service one question first and makes a store only when that succeeds.
 */
#include <libsecret/secret.h>

#include "platform/secret/SecretStore.h"

namespace platform {
namespace {

const SecretSchema* Schema() {
  // Built once and kept for the life of the process, so the returned pointer stays valid. The
  // zeroed remainder of the attribute array marks the end of the list.
  static const SecretSchema schema = [] {
    SecretSchema made{};
    made.name = "ai.tulvor.Connection";
    made.flags = SECRET_SCHEMA_NONE;
    made.attributes[0] = {"server", SECRET_SCHEMA_ATTRIBUTE_STRING};
    return made;
  }();
  return &schema;
}

// The error's message (libsecret's and D-Bus's say what failed, never a secret), then frees it.
std::string Take(GError* error) {
  std::string text = error && error->message ? error->message : "unknown error";
  if (error) g_error_free(error);
  return text;
}

class SecretServiceStore : public SecretStore {
 public:
  Kind Where() const override { return Kind::SecretService; }

  bool Store(const std::string& account, const std::string& secret, std::string* error) override {
    GError* failure = nullptr;
    const std::string label = "Tulvor AI key for " + account;
    // The account appears twice: in the label, which is for people to read, and as the attribute
    // that identifies the item. The final nullptr ends the list of attribute pairs.
    gboolean ok = secret_password_store_sync(Schema(), SECRET_COLLECTION_DEFAULT, label.c_str(),
                                             secret.c_str(), nullptr, &failure, "server",
                                             account.c_str(), nullptr);
    if (!ok) {
      std::string why = Take(failure);
      if (error) *error = why;
      return false;
    }
    return true;
  }

  std::optional<std::string> Lookup(const std::string& account, std::string* error) override {
    GError* failure = nullptr;
    gchar* found = secret_password_lookup_sync(Schema(), nullptr, &failure, "server",
                                               account.c_str(), nullptr);
    // A null result alone is ambiguous, as it means either no match or an error, so the error is
    // tested first.
    if (failure) {
      std::string why = Take(failure);
      if (error) *error = why;
      return std::nullopt;
    }
    if (!found) return std::nullopt;
    std::string secret = found;
    secret_password_free(found);
    return secret;
  }

  bool Clear(const std::string& account, std::string* error) override {
    GError* failure = nullptr;
    // The returned flag is also false when nothing matched, which is no failure here, so only the
    // error decides.
    secret_password_clear_sync(Schema(), nullptr, &failure, "server", account.c_str(), nullptr);
    if (failure) {
      std::string why = Take(failure);
      if (error) *error = why;
      return false;
    }
    return true;
  }
};

}  // namespace

std::unique_ptr<SecretStore> MakeSecretServiceStore(std::string* whyNot) {
  // A lookup that finds nothing is the cheapest question the service answers; it fails at once
  // without a session bus or without anyone owning org.freedesktop.secrets.
  GError* failure = nullptr;
  gchar* found =
      secret_password_lookup_sync(Schema(), nullptr, &failure, "server", "tulvor-probe", nullptr);
  if (failure) {
    std::string why = Take(failure);
    if (whyNot) *whyNot = why;
    return nullptr;
  }
  if (found) secret_password_free(found);
  return std::make_unique<SecretServiceStore>();
}

}  // namespace platform
