#pragma once

#include <httplib.h>
#include <sys/socket.h>

#include <chrono>
#include <cstddef>
#include <deque>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "server/backend/ConnectionLimits.h"
#include "server/backend/OnDemandWorkers.h"

namespace server {

// An httplib server whose worker threads are taken only by requests that have arrived: one
// reader thread waits on every connection until its request's headers (and a small body) are
// in, within the deadlines of ConnectionLimits, and only then hands it to a worker. A client that
// sends slowly, or opens connections and sends nothing, holds a socket, never a worker. Between
// requests a kept-alive connection goes back to the reader.
//
// At a cap, a new connection takes the place of the connection that has waited longest for
// its request (from the same address when that address is at its cap); when every one is
// being answered, the new one gets a 503 and is closed.
class GuardedHttpServer final : public httplib::Server {
 public:
  explicit GuardedHttpServer(ConnectionLimits limits = {});
  // Closes every connection and joins the threads; stop() must have returned from listen.
  ~GuardedHttpServer() override;

  // Lets `backlog` connections wait to be accepted (the library listens with 5); call after
  // binding.
  void WidenBacklog(int backlog = SOMAXCONN);

  // Connections open now (waiting for a request or being answered).
  std::size_t OpenConnections() const;

  // Threads answering requests now: a few spare ones at rest, more as requests wait for one
  // (up to the limits' `workers`); those past the spare ones end after a while idle.
  std::size_t Workers() const;
  static constexpr std::size_t kSpareWorkers = 4;

 private:
  struct Connection;
  class BufferedStream;

  // Called on the accept thread for every accepted socket (httplib's task queue here runs
  // the call at once): counts the connection and hands it to the reader.
  bool process_and_close_socket(socket_t sock) override;

  void ReadLoop();
  // Answers the first ready request (under lock_, which it lets go of while it answers).
  void AnswerFirst(std::unique_lock<std::mutex>& lock);
  void Answer(const std::shared_ptr<Connection>& connection);
  // Whether the connection's buffer holds what the reader waits for.
  bool Complete(Connection& connection) const;
  // Takes a connection out of the counts (under lock_).
  void Uncount(const Connection& connection);
  // Makes room for one more connection from `address` (under lock_); false when none can go.
  bool MakeRoom(const std::string& address);
  void Wake();
  // Ends the reader and the workers' waits; every read and write of an answer fails from now.
  void Halt();

  const ConnectionLimits limits_;
  mutable std::mutex lock_;
  // Waiting for a request, oldest first.
  std::list<std::shared_ptr<Connection>> waiting_;
  std::deque<std::shared_ptr<Connection>> ready_;
  std::map<std::string, std::size_t> perAddress_;
  std::size_t open_ = 0;
  bool stopping_ = false;
  int wakeRead_ = -1;
  int wakeWrite_ = -1;
  // Readable once halted, and stays so.
  int stopFd_ = -1;
  std::thread reader_;
  OnDemandWorkers workers_;
};

}  // namespace server
