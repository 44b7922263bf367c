// A small HTTP/1.1 server on 127.0.0.1 for tests of downloads. Each path
// answers as its route says: a status, a redirect, a body of any length made
// by repeating a pattern, and the ways servers go wrong (a body cut off, a
// silent connection, a body held until the test lets it go). It counts the
// body bytes it could hand to the kernel, so a test can tell that a client
// stopped reading. Every connection is closed after one response.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace zenta::testkit {

struct HttpRoute {
  int status = 200;
  std::string location;                 // sent as Location when set
  std::string body;                     // the body, or the pattern repeated to `length`
  std::optional<uint64_t> length;       // body length when the pattern repeats
  std::optional<uint64_t> close_at;     // closes the connection after this many body bytes
  std::optional<uint64_t> stall_at;     // then sends nothing more, holding the connection open
  std::optional<uint64_t> hold_at;      // then waits for release() before going on
  bool announce_length = true;          // false: no Content-Length, the body ends with the connection

  // 200 with this body.
  static HttpRoute file(std::string body);
  // This status with a short body.
  static HttpRoute error(int status);
  // 302 to `location`.
  static HttpRoute redirect(std::string location);
  // `pattern` repeated to `n` bytes.
  HttpRoute repeated(uint64_t n) const;
  // Content-Length announces the whole body; the connection closes after `n` bytes.
  HttpRoute closing_at(uint64_t n) const;
  HttpRoute stalling_at(uint64_t n) const;
  HttpRoute holding_at(uint64_t n) const;
  // The same body without Content-Length.
  HttpRoute without_length() const;
};

class HttpServer {
 public:
  HttpServer();
  ~HttpServer();
  HttpServer(const HttpServer&) = delete;
  HttpServer& operator=(const HttpServer&) = delete;

  // "http://127.0.0.1:<port>".
  std::string base() const;
  void route(const std::string& path, HttpRoute r);
  // Body bytes sent for a path, over all its requests.
  uint64_t sent(const std::string& path);
  int hits(const std::string& path);
  // Blocks until some request of `path` reached its hold point.
  void wait_held(const std::string& path);
  // Lets every held response go on, now and later.
  void release();

 private:
  void accept_loop();
  void serve(int fd);
  bool wait_for_release(const std::string& path);

  int listen_fd_ = -1;
  uint16_t port_ = 0;
  std::mutex mu_;
  std::condition_variable cv_;
  std::map<std::string, HttpRoute> routes_;
  std::map<std::string, uint64_t> sent_;
  std::map<std::string, int> hits_;
  std::map<std::string, int> held_;
  bool released_ = false;
  std::atomic<bool> stopping_{false};
  std::vector<int> conns_;
  std::vector<std::thread> threads_;
  std::thread acceptor_;
};

}  // namespace zenta::testkit
