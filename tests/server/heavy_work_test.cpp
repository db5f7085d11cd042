// Heavy work on queues of its own: a full queue refuses at once with 503 and Retry-After,
// work of a client that has gone is dropped before it starts, streams are bounded, and logins
// are answered all the while.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <regex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "backend_fixture.h"
#include "server/backend/WorkQueue.h"
#include "server/chat/ChatEndpoint.h"
#include "server/images/ImageEndpoint.h"

namespace {

using Outcome = server::WorkQueue::Outcome;
using namespace std::chrono_literals;

// A job that holds its worker until released.
class Gate {
 public:
  void Wait() {
    std::unique_lock lock(mutex_);
    ++waiting_;
    changed_.notify_all();
    changed_.wait(lock, [this] { return open_; });
  }
  void Open() {
    std::lock_guard lock(mutex_);
    open_ = true;
    changed_.notify_all();
  }
  // Waits until `count` jobs hold the gate.
  bool Held(int count) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, 10s, [&] { return waiting_ >= count; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  int waiting_ = 0;
  bool open_ = false;
};

// Waits until `condition` holds, for at most ten seconds.
template <class Condition>
bool Eventually(Condition condition) {
  for (int i = 0; i < 2000; ++i) {
    if (condition()) return true;
    std::this_thread::sleep_for(5ms);
  }
  return condition();
}

TEST(WorkQueue, RunsOnItsWorkersRefusesWhenFullAndDropsWorkOfGoneClients) {
  server::WorkQueue queue("test", 1, 1);
  Gate gate;
  auto running = std::async(std::launch::async, [&] { return queue.Run([&] { gate.Wait(); }); });
  ASSERT_TRUE(gate.Held(1));
  // One may wait; the one after it is refused without waiting.
  bool ranWaiting = false;
  auto waiting = std::async(std::launch::async, [&] {
    return queue.Run([&] { ranWaiting = true; }, [] { return false; });
  });
  ASSERT_TRUE(Eventually([&] { return queue.Busy() == 2; }));
  bool ranRefused = false;
  EXPECT_EQ(queue.Run([&] { ranRefused = true; }), Outcome::Full);
  EXPECT_FALSE(ranRefused);
  gate.Open();
  EXPECT_EQ(running.get(), Outcome::Done);
  EXPECT_EQ(waiting.get(), Outcome::Done);
  EXPECT_TRUE(ranWaiting);

  // A job whose client has gone is not run.
  bool ranGone = false;
  EXPECT_EQ(queue.Run([&] { ranGone = true; }, [] { return true; }), Outcome::Dropped);
  EXPECT_FALSE(ranGone);
  EXPECT_EQ(queue.Busy(), 0u);
}

// Workers cost nothing at rest: they start as jobs come, never more than the cap, and end
// after a while without work.
TEST(WorkQueue, StartsWorkersAsJobsComeAndEndsThemWhenIdle) {
  server::WorkQueue queue("test", 3, 4, 100ms);
  EXPECT_EQ(queue.LiveWorkers(), 0u);
  Gate gate;
  std::vector<std::future<Outcome>> jobs;
  for (int i = 0; i < 5; ++i)
    jobs.push_back(std::async(std::launch::async, [&] { return queue.Run([&] { gate.Wait(); }); }));
  ASSERT_TRUE(gate.Held(3));
  ASSERT_TRUE(Eventually([&] { return queue.Busy() == 5; }));
  EXPECT_EQ(queue.LiveWorkers(), 3u);
  gate.Open();
  for (auto& job : jobs) EXPECT_EQ(job.get(), Outcome::Done);
  EXPECT_TRUE(Eventually([&] { return queue.LiveWorkers() == 0; })) << queue.LiveWorkers();
  // Ended workers were joined; new ones start for the next job.
  EXPECT_EQ(queue.Run([] {}), Outcome::Done);
}

TEST(WorkQueue, StopEndsWaitingJobsAndRefusesLaterOnes) {
  auto queue = std::make_unique<server::WorkQueue>("test", 1, 4);
  Gate gate;
  auto running = std::async(std::launch::async, [&] { return queue->Run([&] { gate.Wait(); }); });
  ASSERT_TRUE(gate.Held(1));
  bool ran = false;
  auto waiting = std::async(std::launch::async, [&] { return queue->Run([&] { ran = true; }); });
  ASSERT_TRUE(Eventually([&] { return queue->Busy() == 2; }));
  std::thread stopper([&] { queue->Stop(); });
  EXPECT_EQ(waiting.get(), Outcome::Stopped);
  gate.Open();
  stopper.join();
  EXPECT_EQ(running.get(), Outcome::Done);
  EXPECT_FALSE(ran);
  EXPECT_EQ(queue->Run([] {}), Outcome::Stopped);
}

class HeavyWorkTest : public backend_test::BackendTest {
 protected:
  void SetUp() override {
    BackendTest::SetUp();
    settings_.heavyWorkers = 1;
    settings_.heavyWaiting = 1;
  }

  // Fills the picture queue: one job on its worker, one waiting.
  void FillPictureQueue(Gate& gate, std::vector<std::future<Outcome>>& jobs) {
    for (int i = 0; i < 2; ++i)
      jobs.push_back(std::async(std::launch::async,
                                [&] { return backend_.ImageQueue().Run([&] { gate.Wait(); }); }));
    ASSERT_TRUE(gate.Held(1));
    ASSERT_TRUE(Eventually([&] { return backend_.ImageQueue().Busy() == 2; }));
  }
};

// With the picture queue full, a picture request is refused at once and asked to come back,
// while a login and title data are answered as ever.
TEST_F(HeavyWorkTest, AFullQueueRefusesWithRetryAfterAndLoginsGoOn) {
  StartBackend();
  Gate gate;
  std::vector<std::future<Outcome>> jobs;
  FillPictureQueue(gate, jobs);

  httplib::Client client("127.0.0.1", backend_.Port());
  const auto refused =
      client.Post("/v1/images/generations", R"({"prompt":"a fox"})", "application/json");
  ASSERT_TRUE(refused);
  EXPECT_EQ(refused->status, 503) << refused->body;
  EXPECT_EQ(refused->get_header_value("Retry-After"), "1");
  rapidjson::Document body;
  body.Parse(refused->body.c_str());
  ASSERT_TRUE(body.IsObject() && body.HasMember("error")) << refused->body;
  EXPECT_STREQ(body["error"]["type"].GetString(), "server_error");

  const std::string ticket = Login();
  ASSERT_FALSE(ticket.empty());
  EXPECT_EQ(Op("GetTitleData", "{}", ticket).status, 200);

  gate.Open();
  for (auto& job : jobs) EXPECT_EQ(job.get(), Outcome::Done);
  const auto served = client.Post("/v1/images/generations",
                                  R"({"prompt":"a fox","size":"256x256"})", "application/json");
  ASSERT_TRUE(served);
  EXPECT_EQ(served->status, 200) << served->body;
}

// A request whose client hung up while it waited in line is never worked on.
TEST_F(HeavyWorkTest, WorkOfAClientThatHasGoneIsDropped) {
  settings_.heavyWaiting = 2;
  StartBackend();
  Gate gate;
  auto blocker = std::async(std::launch::async,
                            [&] { return backend_.ImageQueue().Run([&] { gate.Wait(); }); });
  ASSERT_TRUE(gate.Held(1));

  const int sock = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(backend_.Port()));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::connect(sock, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  const std::string body = R"({"prompt":"never drawn","size":"256x256"})";
  const std::string request =
      "POST /v1/images/generations HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(backend_.Port()) +
      "\r\nContent-Type: application/json\r\nContent-Length: " + std::to_string(body.size()) +
      "\r\n\r\n" + body;
  ASSERT_EQ(::write(sock, request.data(), request.size()), static_cast<ssize_t>(request.size()));
  ASSERT_TRUE(Eventually([&] { return backend_.ImageQueue().Busy() == 2; }));
  ::close(sock);

  gate.Open();
  EXPECT_EQ(blocker.get(), Outcome::Done);
  ASSERT_TRUE(Eventually([&] { return backend_.ImageQueue().Busy() == 0; }));
  EXPECT_EQ(backend_.Images().Generated(), 0u);

  // A client that stays is served.
  httplib::Client client("127.0.0.1", backend_.Port());
  const auto served = client.Post("/v1/images/generations", body, "application/json");
  ASSERT_TRUE(served);
  EXPECT_EQ(served->status, 200);
  EXPECT_EQ(backend_.Images().Generated(), 1u);
}

// Streams beyond the limit are refused while the others run; logins are answered meanwhile.
TEST_F(HeavyWorkTest, StreamsBeyondTheLimitAreRefused) {
  settings_.maxStreams = 2;
  settings_.offlineDelay = 50ms;
  StartBackend();
  const std::string body =
      R"({"model":"tulvor-offline","stream":true,"messages":[{"role":"user","content":"Hi"}]})";
  std::atomic<int> started{0};
  std::vector<std::thread> streams;
  for (int i = 0; i < 2; ++i) {
    streams.emplace_back([&] {
      httplib::Client client("127.0.0.1", backend_.Port());
      httplib::Request request;
      request.method = "POST";
      request.path = "/v1/chat/completions";
      request.body = body;
      request.set_header("Content-Type", "application/json");
      bool counted = false;
      request.content_receiver = [&](const char*, size_t, uint64_t, uint64_t) {
        if (!counted) ++started;
        counted = true;
        return true;
      };
      client.send(request);
    });
  }
  ASSERT_TRUE(Eventually([&] { return started.load() == 2; }));
  httplib::Client client("127.0.0.1", backend_.Port());
  const auto refused = client.Post("/v1/chat/completions", body, "application/json");
  ASSERT_TRUE(refused);
  EXPECT_EQ(refused->status, 503);
  EXPECT_EQ(refused->get_header_value("Retry-After"), "1");
  EXPECT_FALSE(Login().empty());
  // Answers that are not streamed do not hold a thread and are served.
  const auto whole = client.Post(
      "/v1/chat/completions",
      R"({"model":"tulvor-offline","stream":false,"messages":[{"role":"user","content":"Hi"}]})",
      "application/json");
  ASSERT_TRUE(whole);
  EXPECT_EQ(whole->status, 200);
  for (auto& stream : streams) stream.join();
  EXPECT_TRUE(Eventually([&] { return backend_.Chat().Streaming() == 0; }));
  // A slot is free again.
  const auto again = client.Post(
      "/v1/chat/completions",
      R"({"model":"tulvor-offline","stream":true,"messages":[{"role":"user","content":"Hi"}]})",
      "application/json");
  ASSERT_TRUE(again);
  EXPECT_EQ(again->status, 200);
}

// Ids of chat answers are not a count that another instance would repeat.
TEST_F(HeavyWorkTest, ChatIdsAreRandom) {
  StartBackend();
  httplib::Client client("127.0.0.1", backend_.Port());
  std::set<std::string> ids;
  for (int i = 0; i < 3; ++i) {
    const auto reply = client.Post(
        "/v1/chat/completions", R"({"stream":false,"messages":[{"role":"user","content":"Hi"}]})",
        "application/json");
    ASSERT_TRUE(reply);
    rapidjson::Document json;
    json.Parse(reply->body.c_str());
    const std::string id = json["id"].GetString();
    EXPECT_TRUE(std::regex_match(id, std::regex("chatcmpl-[0-9a-f]{24}"))) << id;
    ids.insert(id);
  }
  EXPECT_EQ(ids.size(), 3u);
}

}  // namespace
