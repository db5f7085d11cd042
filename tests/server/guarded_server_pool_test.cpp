// The threads that answer requests: a few spare ones at rest, more while requests wait for
// one (never past the cap), and back to the spare ones after a while without work.
#include <gtest/gtest.h>
#include <httplib.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "server/backend/GuardedHttpServer.h"
#include "tests/support/WaitUntil.h"

namespace {

using namespace std::chrono_literals;
using server::GuardedHttpServer;

class ServerPool : public ::testing::Test {
 protected:
  void Start(std::size_t cap) {
    server::ConnectionLimits limits;
    limits.workers = cap;
    limits.idleWorkerLife = 200ms;
    server_ = std::make_unique<GuardedHttpServer>(limits);
    server_->Get("/hold", [this](const httplib::Request&, httplib::Response& response) {
      std::unique_lock lock(gateLock_);
      ++inside_;
      peak_ = std::max(peak_.load(), inside_.load());
      gate_.wait(lock, [this] { return open_; });
      --inside_;
      response.set_content("done", "text/plain");
    });
    port_ = server_->bind_to_any_port("127.0.0.1");
    ASSERT_GT(port_, 0);
    listener_ = std::thread([this] { server_->listen_after_bind(); });
    ASSERT_TRUE(WaitUntil([this] { return server_->is_running(); }));
  }
  void TearDown() override {
    Open();
    for (auto& client : clients_) client.join();
    if (server_) server_->stop();
    if (listener_.joinable()) listener_.join();
  }
  // Sends `count` requests at once, each on a connection of its own.
  void Hold(int count) {
    for (int i = 0; i < count; ++i)
      clients_.emplace_back([this] {
        httplib::Client client("127.0.0.1", port_);
        client.set_read_timeout(30, 0);
        auto result = client.Get("/hold");
        if (result && result->status == 200 && result->body == "done") ++answered_;
      });
  }
  void Open() {
    {
      std::lock_guard lock(gateLock_);
      open_ = true;
    }
    gate_.notify_all();
  }

  std::unique_ptr<GuardedHttpServer> server_;
  int port_ = 0;
  std::thread listener_;
  std::vector<std::thread> clients_;
  std::mutex gateLock_;
  std::condition_variable gate_;
  bool open_ = false;
  std::atomic<int> inside_{0}, peak_{0}, answered_{0};
};

TEST_F(ServerPool, GrowsWhileRequestsWaitAndShrinksBackToTheSpareOnesWhenIdle) {
  Start(64);
  EXPECT_EQ(server_->Workers(), GuardedHttpServer::kSpareWorkers);

  Hold(12);
  // Every request is answered at once, by a thread started for it.
  ASSERT_TRUE(WaitUntil([this] { return inside_ == 12; })) << inside_;
  EXPECT_GE(server_->Workers(), 12u);
  Open();
  for (auto& client : clients_) client.join();
  clients_.clear();
  EXPECT_EQ(answered_, 12);
  EXPECT_TRUE(WaitUntil([this] { return server_->Workers() == GuardedHttpServer::kSpareWorkers; }))
      << server_->Workers();

  // Those that ended were joined; the pool grows again as it did.
  {
    std::lock_guard lock(gateLock_);
    open_ = false;
  }
  Hold(8);
  ASSERT_TRUE(WaitUntil([this] { return inside_ == 8; })) << inside_;
}

TEST_F(ServerPool, NeverPassesTheCapAndAnswersTheRestInTurn) {
  Start(6);
  Hold(10);
  ASSERT_TRUE(WaitUntil([this] { return inside_ == 6; }));
  std::this_thread::sleep_for(200ms);
  EXPECT_EQ(inside_, 6);
  EXPECT_EQ(server_->Workers(), 6u);
  Open();
  for (auto& client : clients_) client.join();
  clients_.clear();
  EXPECT_EQ(answered_, 10);
  EXPECT_EQ(peak_, 6);
}

}  // namespace
