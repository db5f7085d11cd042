#pragma once

// A PostgreSQL cluster of the tests' own: made with initdb in a temporary folder, started
// with pg_ctl on a free loopback port, stopped and removed when the object goes. The server
// programs come from TULVOR_PG_BINDIR, else Debian's /usr/lib/postgresql/<version>/bin, else
// the PATH. initdb refuses to run as root, so a root run starts the cluster as the "postgres"
// user the package makes.
#include <libpq-fe.h>
#include <netinet/in.h>
#include <pwd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>

namespace test_support {

class PostgresCluster {
 public:
  PostgresCluster() = default;
  ~PostgresCluster() { Stop(); }
  PostgresCluster(const PostgresCluster&) = delete;
  PostgresCluster& operator=(const PostgresCluster&) = delete;

  // Starts the cluster; false with the reason (and the tail of the server's log) otherwise.
  bool Start(std::string* error) {
    const std::string bin = BinDir();
    if (bin.empty()) return Fail(error, "no PostgreSQL server programs (initdb, pg_ctl) found");
    std::random_device random;
    folder_ = std::filesystem::temp_directory_path() /
              ("tulvor-pg-" + std::to_string(::getpid()) + "-" + std::to_string(random()));
    std::filesystem::create_directories(folder_);
    std::string as;
    if (::geteuid() == 0) {
      const passwd* user = ::getpwnam("postgres");
      if (!user) return Fail(error, "running as root and there is no postgres user to run as");
      if (::chown(folder_.c_str(), user->pw_uid, user->pw_gid) != 0)
        return Fail(error, "cannot give " + folder_.string() + " to the postgres user");
      as = "runuser -u postgres -- ";
    }
    port_ = FreePort();
    if (port_ <= 0) return Fail(error, "no free loopback port");
    const std::string data = (folder_ / "data").string();
    const std::string log = (folder_ / "server.log").string();
    const std::string initLog = (folder_ / "initdb.log").string();
    if (std::system((as + bin + "/initdb -D " + data +
                     " -U tulvor --auth=trust --no-sync -E UTF8 --locale=C.UTF-8 > " + initLog +
                     " 2>&1")
                        .c_str()) != 0)
      return Fail(error, "initdb failed: " + Tail(initLog));
    started_ = true;
    ctl_ = as + bin + "/pg_ctl -D " + data;
    // Durability is not what these tests are about: fsync off keeps them quick.
    const std::string options = "-c listen_addresses=127.0.0.1 -p " + std::to_string(port_) +
                                " -k " + folder_.string() +
                                " -c fsync=off -c full_page_writes=off -c max_connections=400";
    if (std::system(
            (ctl_ + " -l " + log + " -w -t 60 -o '" + options + "' start > /dev/null").c_str()) !=
        0)
      return Fail(error, "pg_ctl could not start the server: " + Tail(log));
    return true;
  }

  void Stop() {
    if (started_) {
      (void)std::system((ctl_ + " -m immediate -w stop > /dev/null 2>&1").c_str());
      started_ = false;
    }
    if (!folder_.empty()) {
      std::error_code ec;
      std::filesystem::remove_all(folder_, ec);
      folder_.clear();
    }
  }

  // A loopback port that was free a moment ago.
  static int FreePort() {
    const int sock = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    int port = -1;
    if (::bind(sock, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
        ::getsockname(sock, reinterpret_cast<sockaddr*>(&address), &length) == 0)
      port = ntohs(address.sin_port);
    ::close(sock);
    return port;
  }

  int Port() const { return port_; }
  std::string Url(const std::string& database) const {
    return "postgresql://tulvor@127.0.0.1:" + std::to_string(port_) + "/" + database;
  }

  // Makes an empty database; false with the server's reason otherwise.
  bool CreateDatabase(const std::string& name, std::string* error) {
    PGconn* conn = PQconnectdb(Url("postgres").c_str());
    if (PQstatus(conn) != CONNECTION_OK) {
      std::string reason = PQerrorMessage(conn);
      PQfinish(conn);
      return Fail(error, "cannot connect to the test cluster: " + reason);
    }
    PGresult* result = PQexec(conn, ("CREATE DATABASE " + name).c_str());
    const bool ok = PQresultStatus(result) == PGRES_COMMAND_OK;
    std::string reason = ok ? "" : PQerrorMessage(conn);
    PQclear(result);
    PQfinish(conn);
    return ok || Fail(error, "CREATE DATABASE " + name + ": " + reason);
  }

 private:
  static bool Fail(std::string* error, std::string reason) {
    if (error) *error = std::move(reason);
    return false;
  }

  static std::string BinDir() {
    if (const char* dir = std::getenv("TULVOR_PG_BINDIR"); dir && *dir) return dir;
    std::string best;
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator("/usr/lib/postgresql", ec)) {
      const auto bin = entry.path() / "bin";
      if (std::filesystem::exists(bin / "initdb") && bin.string() > best) best = bin.string();
    }
    if (!best.empty()) return best;
    if (std::system("command -v initdb > /dev/null 2>&1") == 0) {
      FILE* which = ::popen("dirname \"$(command -v initdb)\"", "r");
      char line[512] = {};
      if (which && std::fgets(line, sizeof line, which)) best = line;
      if (which) ::pclose(which);
      while (!best.empty() && best.back() == '\n') best.pop_back();
    }
    return best;
  }

  static std::string Tail(const std::string& path) {
    std::ifstream in(path);
    std::stringstream all;
    all << in.rdbuf();
    const std::string text = all.str();
    return text.size() > 1500 ? text.substr(text.size() - 1500) : text;
  }

  std::filesystem::path folder_;
  std::string ctl_;
  int port_ = 0;
  bool started_ = false;
};

}  // namespace test_support
