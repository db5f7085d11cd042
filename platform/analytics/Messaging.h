#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>

namespace platform {

// What a token event carries: the device's push-messaging token.
struct TokenReceivedEventArgs {
  std::string Token;
};

// The push-messaging service. Token events arrive on the main thread.
class Messaging {
 public:
  using TokenHandler = std::function<void(const void* sender, const TokenReceivedEventArgs&)>;
  virtual ~Messaging() = default;
  // Subscribes to the token event; the number returned ends the subscription.
  virtual int AddTokenReceived(TokenHandler handler) = 0;
  virtual void RemoveTokenReceived(int subscription) = 0;
};

// The install-attribution service, which learns the device's push token.
class InstallAttribution {
 public:
  virtual ~InstallAttribution() = default;
  virtual void SetDeviceToken(const std::string& token) = 0;
};

// A desktop has no push service: subscriptions are kept, and no token ever arrives.
class DesktopMessaging final : public Messaging {
 public:
  int AddTokenReceived(TokenHandler handler) override {
    handlers_[++last_] = std::move(handler);
    return last_;
  }
  void RemoveTokenReceived(int subscription) override { handlers_.erase(subscription); }
  size_t SubscriberCount() const { return handlers_.size(); }

 private:
  std::map<int, TokenHandler> handlers_;
  int last_ = 0;
};

// Keeps the latest push token on the device; a desktop has no attribution account to send it to.
class LocalInstallAttribution final : public InstallAttribution {
 public:
  void SetDeviceToken(const std::string& token) override { deviceToken = token; }
  std::string deviceToken;
};

}  // namespace platform
