#pragma once

#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "server/backend/BackendSettings.h"

namespace httplib {
class Server;
}

namespace server {

class AccountStore;
class ChatEndpoint;
class ClientApi;
class ImageEndpoint;
class ModelsEndpoint;
class PictureStore;
class TranscriptionEndpoint;
class VisionEndpoint;
class WorkQueue;

// The local backend title, on 127.0.0.1 unless told another address: the Client API
// (ClientApi), the OpenAI-compatible "/v1/chat/completions" endpoint answered by the offline
// responder, "/v1/images/generations" answered by the offline picture generator, and text
// detection in the Vision wire format (VisionEndpoint, tesseract), served on a thread of its
// own. Embedded in the app by default; `tulvor-backend` runs it standalone, also as one of
// several instances behind a balancer that share a PostgreSQL store. Heavy work (text
// detection, transcription, pictures) runs on queues of its own and streams are bounded, so
// that logins and reads always find a request thread. Expired sessions, pictures and old
// creation counts are purged once a minute.
class LocalBackend {
 public:
  LocalBackend();
  // Stops the server if it runs.
  ~LocalBackend();
  LocalBackend(const LocalBackend&) = delete;
  LocalBackend& operator=(const LocalBackend&) = delete;

  // Opens the accounts database, binds the port (0: a free one) and starts serving. Returns
  // false with a reason in `error` when the database or the port cannot be had. Starting a
  // running backend stops it first.
  //
  // An accounts database that exists but cannot be opened (not a database, unreadable) is
  // renamed "backend.sqlite.unreadable-<local time>" and a fresh one is started; StartNotice()
  // then says so.
  bool Start(const BackendSettings& settings, std::string* error = nullptr);
  // One line about what the last Start had to mend, or empty.
  const std::string& StartNotice() const { return notice_; }
  // Ends running chat streams, stops serving and waits for the server thread. Quick and safe to
  // call more than once.
  void Stop();
  bool IsRunning() const;

  // Valid while running.
  int Port() const { return port_; }
  // "http://127.0.0.1:<port>" (the listening address), the address of the Client API and the
  // chat endpoint.
  std::string BaseUrl() const;
  // Where clients reach this backend: the configured public address, else BaseUrl().
  const std::string& PublicUrl() const { return publicUrl_; }
  // The title identifier every login must name; valid while running.
  const std::string& TitleId() const { return titleId_; }
  // The language-model address the app should use (title data "llmBaseUrl"): the configured
  // one, else the real service when a key is configured, else BaseUrl().
  const std::string& LanguageModelBaseUrl() const { return modelBaseUrl_; }
  // The title data served: "version", "model", "ktext" (only with a key), "llmBaseUrl", and
  // the extra entries of the settings.
  const std::map<std::string, std::string>& TitleData() const { return titleData_; }
  // The chat endpoint, valid while running (tests read its calls).
  ChatEndpoint& Chat() { return *chat_; }
  // The image endpoint, valid while running.
  ImageEndpoint& Images() { return *images_; }
  TranscriptionEndpoint& Transcriptions() { return *transcriptions_; }
  // The accounts store, valid while running.
  AccountStore& Store() { return *store_; }
  // The heavy work queues, valid while running: text detection, transcription, pictures.
  WorkQueue& VisionQueue() { return *visionQueue_; }
  WorkQueue& TranscriptionQueue() { return *transcriptionQueue_; }
  WorkQueue& ImageQueue() { return *imageQueue_; }
  // Threads answering requests, valid while running.
  size_t RequestThreads() const { return requestThreads_; }
  // Runs the periodic purge now (tests).
  void PurgeNow();

  // The title data for `settings` when served at `ownBaseUrl`.
  static std::map<std::string, std::string> BuildTitleData(const BackendSettings& settings,
                                                           const std::string& ownBaseUrl);

 private:
  void Log(const std::string& line) const;
  void PurgeLoop();

  std::function<void(const std::string&)> log_;
  std::unique_ptr<AccountStore> store_;
  std::unique_ptr<PictureStore> pictures_;
  std::unique_ptr<WorkQueue> visionQueue_;
  std::unique_ptr<WorkQueue> transcriptionQueue_;
  std::unique_ptr<WorkQueue> imageQueue_;
  std::unique_ptr<ClientApi> api_;
  std::unique_ptr<ChatEndpoint> chat_;
  std::unique_ptr<ImageEndpoint> images_;
  std::unique_ptr<ModelsEndpoint> models_;
  std::unique_ptr<TranscriptionEndpoint> transcriptions_;
  std::unique_ptr<VisionEndpoint> vision_;
  std::unique_ptr<httplib::Server> server_;
  std::thread thread_;
  std::thread purger_;
  std::mutex purgeMutex_;
  std::condition_variable purgeWake_;
  bool stopPurging_ = false;
  size_t requestThreads_ = 0;
  std::string host_ = "127.0.0.1";
  std::string publicUrl_;
  int port_ = 0;
  std::string modelBaseUrl_;
  std::string notice_;
  std::string titleId_;
  std::map<std::string, std::string> titleData_;
};

}  // namespace server
