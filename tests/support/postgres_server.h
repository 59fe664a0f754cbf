// SPDX-FileCopyrightText: 2026 The K7740 companion program developers
// SPDX-License-Identifier: GPL-3.0-or-later

// A real PostgreSQL server for the tests (Debian's postgresql package): initdb into a temporary
// folder, listening only on a Unix socket in that folder, stopped and removed at the end. As
// root (CI) the server runs as an unprivileged user, since PostgreSQL refuses to run as root.
//
// A test that needs it calls K7740_REQUIRE_POSTGRES(server): the test is skipped on a
// developer's machine without the package, but fails when CI=true, so CI never passes a
// library test it did not run. Without Google Test (the benchmark) only the class is used.
#pragma once

#include <arpa/inet.h>
#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <libpq-fe.h>
#include <netinet/in.h>
#include <pwd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/child_process.h"

namespace k7740::test {

inline bool RunningInCi() {
  const char* ci = std::getenv("CI");
  return ci != nullptr && std::string(ci) == "true";
}

// The superuser the cluster is made with; the tests' library owner.
inline constexpr const char* kPostgresOwner = "k7740_owner";

class PostgresServer {
 public:
  PostgresServer() = default;
  ~PostgresServer() { Remove(); }
  PostgresServer(const PostgresServer&) = delete;
  PostgresServer& operator=(const PostgresServer&) = delete;

  // Makes the cluster (once) and starts the server. False with error() set when it cannot.
  bool Start() {
    if (running_) return true;
    if (dir_.empty() && !Make()) return false;
    const std::string log = dir_ + "/server.log";
    // -w: return when the server accepts connections; no TCP at all, the socket in our folder
    // (with TLS also 127.0.0.1, since PostgreSQL speaks TLS only over TCP).
    const std::string tcp = tls_ ? "-c listen_addresses='127.0.0.1' -c ssl=on -c ssl_cert_file='" + certificate() +
                                       "' -c ssl_key_file='" + dir_ + "/server.key'"
                                 : "-c listen_addresses=''";
    if (!RunAsServerUser({bin_ + "/pg_ctl", "-D", dir_ + "/data", "-l", log, "-w", "-t", "60", "-o",
                          tcp + " -c port=" + std::to_string(port_) + " -c unix_socket_directories='" + dir_ +
                              "' -c max_connections=60" +
                              (durable_ ? "" : " -c fsync=off -c synchronous_commit=off"),
                          "start"})) {
      error_ = "pg_ctl start failed: " + Tail(log);
      return false;
    }
    running_ = true;
    return true;
  }

  // Stops the server (fast shutdown: open connections are cut), keeping its data.
  bool Stop() {
    if (!running_) return true;
    running_ = false;
    return RunAsServerUser({bin_ + "/pg_ctl", "-D", dir_ + "/data", "-w", "-m", "fast", "stop"});
  }

  const std::string& error() const { return error_; }
  const std::string& socketFolder() const { return dir_; }

  // A connection string for user to database (the owner's database "postgres" by default).
  std::string Conninfo(const std::string& database = "postgres",
                       const std::string& user = kPostgresOwner) const {
    return "host=" + dir_ + " port=" + std::to_string(port_) + " dbname=" + database + " user=" + user +
           " connect_timeout=5";
  }

  // Before the first Start: TLS on 127.0.0.1 at a free port besides the socket, with a
  // self-signed certificate for "localhost" that the fixture makes with openssl.
  void setTls() {
    tls_ = true;
    // A port nobody listens on now: the one the kernel gives a socket bound to port 0.
    const int s = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof a;
    if (s >= 0 && ::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
        ::getsockname(s, reinterpret_cast<sockaddr*>(&a), &size) == 0)
      port_ = ntohs(a.sin_port);
    if (s >= 0) ::close(s);
  }
  int port() const { return port_; }
  // The server's certificate (with setTls), which a client names as sslrootcert.
  std::string certificate() const { return dir_ + "/server.crt"; }

  // Runs SQL as the superuser in database; the error text, or empty when it ran.
  std::string Sql(const std::string& sql, const std::string& database = "postgres") const {
    PGconn* c = PQconnectdb(Conninfo(database).c_str());
    std::string problem;
    if (PQstatus(c) != CONNECTION_OK) {
      problem = PQerrorMessage(c);
    } else {
      PGresult* r = PQexec(c, sql.c_str());
      const ExecStatusType s = PQresultStatus(r);
      if (s != PGRES_COMMAND_OK && s != PGRES_TUPLES_OK) problem = PQresultErrorMessage(r);
      PQclear(r);
    }
    PQfinish(c);
    return problem;
  }

  // The first column of the first row of a query as the superuser; empty on an error or no row.
  std::string Value(const std::string& sql, const std::string& database = "postgres") const {
    PGconn* c = PQconnectdb(Conninfo(database).c_str());
    std::string value;
    if (PQstatus(c) == CONNECTION_OK) {
      PGresult* r = PQexec(c, sql.c_str());
      if (PQresultStatus(r) == PGRES_TUPLES_OK && PQntuples(r) > 0) value = PQgetvalue(r, 0, 0);
      PQclear(r);
    }
    PQfinish(c);
    return value;
  }

  // A new empty database, so that tests sharing one server start from nothing; empty with
  // problem set when it could not be made.
  std::string NewDatabase(std::string& problem) {
    const std::string name = "test_" + std::to_string(++databases_);
    problem = Sql("CREATE DATABASE " + name);
    return problem.empty() ? name : std::string();
  }

  // Off (the default) for speed in tests; on for a benchmark that counts the commit to disk.
  void setDurable(bool durable) { durable_ = durable; }

 private:
  static std::string ServerBinFolder() {
    // The newest installed major version.
    std::vector<std::string> found;
    if (DIR* d = ::opendir("/usr/lib/postgresql")) {
      while (const dirent* e = ::readdir(d)) {
        const std::string bin = std::string("/usr/lib/postgresql/") + e->d_name + "/bin";
        if (e->d_name[0] != '.' && ::access((bin + "/initdb").c_str(), X_OK) == 0) found.push_back(bin);
      }
      ::closedir(d);
    }
    std::sort(found.begin(), found.end(), [](const std::string& a, const std::string& b) {
      return std::atoi(a.c_str() + 20) < std::atoi(b.c_str() + 20);
    });
    return found.empty() ? std::string() : found.back();
  }

  static std::string Tail(const std::string& path) {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    const std::string text = s.str();
    return text.size() > 2000 ? text.substr(text.size() - 2000) : text;
  }

  bool Make() {
    bin_ = ServerBinFolder();
    if (bin_.empty()) {
      error_ = "no initdb under /usr/lib/postgresql: Debian's postgresql package is not installed";
      return false;
    }
    if (::getuid() == 0) {
      // PostgreSQL will not run as root: the package's own user, else nobody.
      const passwd* pw = ::getpwnam("postgres");
      if (pw == nullptr) pw = ::getpwnam("nobody");
      if (pw == nullptr) {
        error_ = "running as root and there is neither a postgres nor a nobody user to run the server as";
        return false;
      }
      uid_ = pw->pw_uid;
      gid_ = pw->pw_gid;
    }
    // Short: the socket's path must fit in sun_path (108 bytes).
    char pattern[] = "/tmp/k7740-pg-XXXXXX";
    if (::mkdtemp(pattern) == nullptr) {
      error_ = std::string("mkdtemp: ") + std::strerror(errno);
      return false;
    }
    dir_ = pattern;
    if (uid_ != 0 && ::chown(dir_.c_str(), uid_, gid_) != 0) {
      error_ = std::string("chown of ") + dir_ + ": " + std::strerror(errno);
      return false;
    }
    const std::string log = dir_ + "/initdb.log";
    if (!RunAsServerUser({bin_ + "/initdb", "-D", dir_ + "/data", "-U", kPostgresOwner, "-A", "trust", "-E",
                          "UTF8", "--locale=C.UTF-8", "--no-sync"},
                         log)) {
      error_ = "initdb failed: " + Tail(log);
      return false;
    }
    if (tls_ && (!RunAsServerUser({"/usr/bin/openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "2",
                                   "-subj", "/CN=localhost", "-addext", "subjectAltName=DNS:localhost", "-keyout",
                                   dir_ + "/server.key", "-out", certificate()},
                                  dir_ + "/openssl.log") ||
                 ::chmod((dir_ + "/server.key").c_str(), 0600) != 0)) {
      error_ = "openssl could not make the test certificate: " + Tail(dir_ + "/openssl.log");
      return false;
    }
    // One password user for the wrong-password case; every other role connects without one
    // (over TLS only, on TCP).
    std::ofstream hba(dir_ + "/data/pg_hba.conf", std::ios::trunc);
    hba << "local all k7740_password_user scram-sha-256\n"
        << "local all all trust\n"
        << "hostssl all all 127.0.0.1/32 trust\n";
    return hba.good();
  }

  // Runs argv as the server's user (root drops to it); its output goes to log (or /dev/null).
  bool RunAsServerUser(const std::vector<std::string>& argv, const std::string& log = "/dev/null") const {
    const pid_t pid = ::fork();
    if (pid < 0) return false;
    if (pid == 0) {
      const int fd = ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
      if (fd >= 0) {
        ::dup2(fd, 1);
        ::dup2(fd, 2);
      }
      CloseInheritedDescriptors();
      if (uid_ != 0) {
        // The server keeps writing its log after it drops to the user; a log it cannot own is
        // still written through the descriptor open here.
        if (fd >= 0 && log != "/dev/null" && ::fchown(fd, uid_, gid_) != 0) errno = 0;
        if (::setgroups(0, nullptr) != 0 || ::setgid(gid_) != 0 || ::setuid(uid_) != 0) ::_exit(126);
      }
      std::vector<char*> args;
      for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
      args.push_back(nullptr);
      ::execv(args[0], args.data());
      ::_exit(127);
    }
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
  }

  void Remove() {
    if (running_) {
      running_ = false;
      RunAsServerUser({bin_ + "/pg_ctl", "-D", dir_ + "/data", "-w", "-m", "immediate", "stop"});
    }
    if (!dir_.empty()) {
      std::error_code ignored;
      std::filesystem::remove_all(dir_, ignored);
    }
  }

  std::string bin_;
  std::string dir_;
  std::string error_;
  uid_t uid_ = 0;
  gid_t gid_ = 0;
  bool running_ = false;
  bool durable_ = false;
  bool tls_ = false;
  int port_ = 5432;
  int databases_ = 0;
};

// Fails in CI, skips elsewhere, when the server cannot be started.
#define K7740_REQUIRE_POSTGRES(server)                                                                \
  do {                                                                                                \
    if (!(server).Start()) {                                                                          \
      if (::k7740::test::RunningInCi()) FAIL() << "PostgreSQL could not start: " << (server).error(); \
      GTEST_SKIP() << "PostgreSQL could not start: " << (server).error();                             \
    }                                                                                                 \
  } while (0)

}  // namespace k7740::test
