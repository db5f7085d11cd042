/*
 * Shows the desktop portal's file chooser through D-Bus calls made on one worker thread, so Choose
 * returns without waiting for the dialog. Choose leaves a Job in pending_ and sets interrupt_; Run
 * takes the job, and Ask makes the call, waits for the Response signal and turns it into a
 * FileChooserResult for the job's callback. lock_ guards pending_ and stopping_, while interrupt_
 * is atomic because the wait inside Ask polls it without the lock.
 */
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <optional>
#include <thread>

#include "platform/portal/FileChooser.h"
#include "platform/portal/Portal.h"

namespace platform {
namespace {

constexpr const char* kInterface = "org.freedesktop.portal.FileChooser";

// (sa(us)): the filter's name, then its patterns (0) and MIME types (1).
int AppendFilter(sd_bus_message* m, const FileChooserFilter& filter) {
  int r = sd_bus_message_open_container(m, 'r', "sa(us)");
  if (r >= 0) r = sd_bus_message_append(m, "s", filter.name.c_str());
  if (r >= 0) r = sd_bus_message_open_container(m, 'a', "(us)");
  for (const auto& pattern : filter.patterns)
    if (r >= 0) r = sd_bus_message_append(m, "(us)", 0u, pattern.c_str());
  for (const auto& type : filter.mimeTypes)
    if (r >= 0) r = sd_bus_message_append(m, "(us)", 1u, type.c_str());
  if (r >= 0) r = sd_bus_message_close_container(m);
  if (r >= 0) r = sd_bus_message_close_container(m);
  return r;
}

// Adds up to two entries to the open options dictionary: "filters" with the whole list and
// "current_filter" with the one preselected. An empty list adds neither.
int AppendFilters(sd_bus_message* m, const FileChooserRequest& request) {
  if (request.filters.empty()) return 0;
  int r = sd_bus_message_open_container(m, 'e', "sv");
  if (r >= 0) r = sd_bus_message_append(m, "s", "filters");
  if (r >= 0) r = sd_bus_message_open_container(m, 'v', "a(sa(us))");
  if (r >= 0) r = sd_bus_message_open_container(m, 'a', "(sa(us))");
  for (const auto& filter : request.filters)
    if (r >= 0) r = AppendFilter(m, filter);
  if (r >= 0) r = sd_bus_message_close_container(m);
  if (r >= 0) r = sd_bus_message_close_container(m);
  if (r >= 0) r = sd_bus_message_close_container(m);
  const int current = request.currentFilter;
  // With two filters, 0 and 1 are sent; -1 or 2 leaves the entry out, and the choice is then the
  // portal's.
  if (r >= 0 && current >= 0 && current < static_cast<int>(request.filters.size())) {
    r = sd_bus_message_open_container(m, 'e', "sv");
    if (r >= 0) r = sd_bus_message_append(m, "s", "current_filter");
    if (r >= 0) r = sd_bus_message_open_container(m, 'v', "(sa(us))");
    // The portal takes the preselected filter as a full copy of a list element, not as an index,
    // so both are built by the same function.
    if (r >= 0) r = AppendFilter(m, request.filters[static_cast<size_t>(current)]);
    if (r >= 0) r = sd_bus_message_close_container(m);
    if (r >= 0) r = sd_bus_message_close_container(m);
  }
  return r;
}

class PortalFileChooser final : public FileChooser {
 public:
  explicit PortalFileChooser(unsigned long long timeout)
      : timeout_(timeout), worker_([this] { Run(); }) {}
  ~PortalFileChooser() override {
    {
      std::lock_guard lock(lock_);
      stopping_ = true;
      // Both flags are needed: stopping_ ends Run's loop, and interrupt_ ends a wait for the user
      // inside Ask, without which the join would last as long as the dialog stays open.
      interrupt_ = true;
    }
    wake_.notify_all();
    worker_.join();
    // Only after the join, since the worker uses the connection until it ends.
    if (bus_) sd_bus_flush_close_unref(bus_);
  }

  void Choose(const FileChooserRequest& request, Done done) override {
    {
      std::lock_guard lock(lock_);
      // Replaces a job the worker has not taken yet; that job's callback is dropped without being
      // called.
      pending_ = Job{request, std::move(done)};
      // The dialog open now (if any) closes without an answer.
      interrupt_ = true;
    }
    wake_.notify_all();
  }

 private:
  struct Job {
    FileChooserRequest request;
    Done done;
  };

  void Run() {
    for (;;) {
      Job job;
      {
        std::unique_lock lock(lock_);
        wake_.wait(lock, [this] { return stopping_ || pending_.has_value(); });
        // Checked before pending_, so a job still waiting when the chooser is destroyed is not
        // started.
        if (stopping_) return;
        job = std::move(*pending_);
        pending_.reset();
        // Cleared under the same lock that takes the job: a Choose coming later sets it again, so
        // its interrupt cannot be wiped out here.
        interrupt_ = false;
      }
      std::optional<FileChooserResult> result = Ask(job.request);
      // Runs without the lock held, so the callback may itself call Choose.
      if (result && job.done) job.done(std::move(*result));
    }
  }

  // Keeps one connection across requests and replaces it once it is no longer open. After a
  // failure bus_ is null, so the next request tries again.
  sd_bus* Bus(std::string* error) {
    if (bus_ && sd_bus_is_open(bus_) > 0) return bus_;
    if (bus_) bus_ = sd_bus_flush_close_unref(bus_);
    bus_ = portal::OpenSessionBus(error);
    return bus_;
  }

  static FileChooserResult Unavailable(std::string why) {
    FileChooserResult result;
    result.outcome = FileChooserResult::Outcome::Unavailable;
    result.error = std::move(why);
    return result;
  }

  // Nothing when the request was interrupted (a newer one, or the chooser's end).
  std::optional<FileChooserResult> Ask(const FileChooserRequest& request) {
    std::string error;
    sd_bus* bus = Bus(&error);
    if (!bus) return Unavailable(error);
    // The serial gives each request its own token ("tulvor1", then "tulvor2"), and so its own
    // Request path, which keeps a late answer to an earlier dialog away from this one.
    const std::string token = "tulvor" + std::to_string(++serial_);
    std::string handle = portal::RequestPath(bus, token);
    portal::Response response;
    // Subscribed before the call is sent, at the path predicted from the token, so that a quick
    // answer is not missed.
    sd_bus_slot* slot = portal::ListenForResponse(bus, handle, &response);

    const bool save = request.mode == FileChooserRequest::Mode::Save;
    sd_bus_message* call = nullptr;
    sd_bus_message* reply = nullptr;
    sd_bus_error callError = SD_BUS_ERROR_NULL;
    int r = sd_bus_message_new_method_call(bus, &call, portal::kService, portal::kPath, kInterface,
                                           save ? "SaveFile" : "OpenFile");
    if (r >= 0)
      r = sd_bus_message_append(call, "ss", request.parentWindow.c_str(), request.title.c_str());
    if (r >= 0) r = sd_bus_message_open_container(call, 'a', "{sv}");
    if (r >= 0) r = portal::AppendStringOption(call, "handle_token", token);
    if (r >= 0) r = portal::AppendBoolOption(call, "modal", true);
    if (r >= 0 && !request.acceptLabel.empty())
      r = portal::AppendStringOption(call, "accept_label", request.acceptLabel);
    // Only one path is returned, so several files are not asked for; the option exists for
    // OpenFile alone.
    if (r >= 0 && !save) r = portal::AppendBoolOption(call, "multiple", false);
    if (r >= 0) r = AppendFilters(call, request);
    if (r >= 0 && !request.currentFolder.empty())
      r = portal::AppendPathOption(call, "current_folder", request.currentFolder);
    if (r >= 0 && save && !request.currentName.empty())
      r = portal::AppendStringOption(call, "current_name", request.currentName);
    if (r >= 0) r = sd_bus_message_close_container(call);
    // Waits for the method's reply, which only carries the Request's path; the user's choice comes
    // later as the signal. timeout_ therefore does not limit the time spent in the dialog.
    if (r >= 0) r = sd_bus_call(bus, call, timeout_, &callError, &reply);
    const char* returned = nullptr;
    if (r >= 0) r = sd_bus_message_read(reply, "o", &returned);
    if (r < 0) {
      // The portal's own message is preferred; a failure on this side, such as in building the
      // call, has none and is described by its errno.
      error = callError.message ? callError.message : strerror(-r);
      sd_bus_error_free(&callError);
      sd_bus_message_unref(reply);
      sd_bus_message_unref(call);
      sd_bus_slot_unref(slot);
      return Unavailable(std::string(kInterface) + " did not answer (" + error + ")");
    }
    // Portals older than the handle token name the Request themselves.
    if (returned && handle != returned) {
      // Copied while the reply is still held, because `returned` points into that message.
      handle = returned;
      sd_bus_slot_unref(slot);
      slot = portal::ListenForResponse(bus, handle, &response);
    }
    sd_bus_message_unref(reply);
    sd_bus_message_unref(call);

    // Watches interrupt_ rather than stopping_, since a newer request has to end this wait too.
    // With the default interval it is looked at about every 0.1 seconds.
    portal::WaitForResponse(bus, response, interrupt_);
    sd_bus_slot_unref(slot);
    if (response.code < 0) {
      if (interrupt_.load()) {
        // The dialog goes with the request it belonged to.
        sd_bus_call_method(bus, portal::kService, handle.c_str(), portal::kRequestInterface,
                           "Close", nullptr, nullptr, "");
        // No result means that Run calls nobody back for this request.
        return std::nullopt;
      }
      return Unavailable("the connection to the portal was lost");
    }
    FileChooserResult result;
    if (response.code == 1) {
      result.outcome = FileChooserResult::Outcome::Cancelled;
      return result;
    }
    // Covers code 2, which OnResponse also sets for an unreadable answer, adding its reason in
    // response.error.
    if (response.code != 0)
      return Unavailable("the file chooser ended without a choice" +
                         (response.error.empty() ? std::string() : ": " + response.error));
    // PathFromFileUri gives an empty string for an address that is not a local file, so an empty
    // path here means either no address or an unusable one; the message below tells them apart.
    result.path = response.uris.empty() ? std::string() : portal::PathFromFileUri(response.uris[0]);
    if (result.path.empty())
      return Unavailable(response.uris.empty() ? "the file chooser gave no file"
                                               : "the chosen file is not a local file");
    result.outcome = FileChooserResult::Outcome::Chosen;
    return result;
  }

  // In microseconds, as sd_bus_call takes it.
  const unsigned long long timeout_;
  std::mutex lock_;
  std::condition_variable wake_;
  // Holds one job at most: the newest request not yet taken by the worker.
  std::optional<Job> pending_;
  bool stopping_ = false;
  std::atomic<bool> interrupt_{false};
  // Worker thread only.
  sd_bus* bus_ = nullptr;
  unsigned serial_ = 0;
  // Declared last so that the members above are constructed before the thread starts using them in
  // Run.
  std::thread worker_;
};

}  // namespace

std::unique_ptr<FileChooser> MakePortalFileChooser(unsigned long long callTimeoutMicroseconds) {
  return std::make_unique<PortalFileChooser>(callTimeoutMicroseconds);
}

}  // namespace platform
