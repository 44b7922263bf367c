/*
 * Answers HTTP requests on a loopback port with responses scripted by the test, faults included.
 * The constructor starts an accepting thread, which gives each connection its own thread; that
 * thread reads one request, copies the matching route and sends the body in pieces. Routes,
 * counters and open sockets are shared under one mutex. One condition variable serves both the
 * test waiting for a held response and the response waiting for its release.
 */
#include "tests/kit/http_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <stdexcept>

#include <fmt/format.h>

namespace zenta::testkit {

namespace {

const char* reason(int status) {
  switch (status) {
    case 200: return "OK";
    case 302: return "Found";
    case 404: return "Not Found";
    case 500: return "Internal Server Error";
    default: return "Status";
  }
}

bool send_all(int fd, const char* p, size_t n) {
  while (n > 0) {
    // MSG_NOSIGNAL turns a client's hang-up into an error return; otherwise SIGPIPE could end the
    // test process. A send may take only part of the data, so the loop continues from there.
    ssize_t w = ::send(fd, p, n, MSG_NOSIGNAL);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) return false;
    p += w;
    n -= static_cast<size_t>(w);
  }
  return true;
}

}  // namespace

HttpRoute HttpRoute::file(std::string body) {
  HttpRoute r;
  r.body = std::move(body);
  return r;
}

HttpRoute HttpRoute::error(int status) {
  HttpRoute r;
  r.status = status;
  r.body = reason(status);
  return r;
}

HttpRoute HttpRoute::redirect(std::string location) {
  HttpRoute r;
  r.status = 302;
  r.location = std::move(location);
  return r;
}

// The body becomes a pattern and must not be empty when n is above 0, as serve() indexes it modulo
// its size.
HttpRoute HttpRoute::repeated(uint64_t n) const {
  HttpRoute r = *this;
  r.length = n;
  return r;
}

HttpRoute HttpRoute::closing_at(uint64_t n) const {
  HttpRoute r = *this;
  r.close_at = n;
  return r;
}

HttpRoute HttpRoute::stalling_at(uint64_t n) const {
  HttpRoute r = *this;
  r.stall_at = n;
  return r;
}

HttpRoute HttpRoute::holding_at(uint64_t n) const {
  HttpRoute r = *this;
  r.hold_at = n;
  return r;
}

HttpRoute HttpRoute::without_length() const {
  HttpRoute r = *this;
  r.announce_length = false;
  return r;
}

HttpServer::HttpServer() {
  listen_fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (listen_fd_ < 0) throw std::runtime_error("test server: no socket");
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  // The port is still 0 here, so the kernel picks a free one, which getsockname() reads back.
  // Listening starts before the thread does, so clients can connect once the constructor returns.
  if (::bind(listen_fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
      ::listen(listen_fd_, 16) != 0 ||
      ::getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&addr), &len) != 0)
    throw std::runtime_error("test server: cannot listen on 127.0.0.1");
  port_ = ntohs(addr.sin_port);
  acceptor_ = std::thread([this] { accept_loop(); });
}

HttpServer::~HttpServer() {
  stopping_ = true;
  ::shutdown(listen_fd_, SHUT_RDWR);
  {
    std::lock_guard g(mu_);
    released_ = true;
    for (int fd : conns_) ::shutdown(fd, SHUT_RDWR);
  }
  cv_.notify_all();
  // The acceptor is joined first, since it alone adds to threads_. The lock is already dropped,
  // because serve() calls need it to finish.
  acceptor_.join();
  for (auto& t : threads_) t.join();
  ::close(listen_fd_);
}

std::string HttpServer::base() const { return fmt::format("http://127.0.0.1:{}", port_); }

void HttpServer::route(const std::string& path, HttpRoute r) {
  std::lock_guard g(mu_);
  routes_[path] = std::move(r);
}

uint64_t HttpServer::sent(const std::string& path) {
  std::lock_guard g(mu_);
  return sent_[path];
}

int HttpServer::hits(const std::string& path) {
  std::lock_guard g(mu_);
  return hits_[path];
}

void HttpServer::wait_held(const std::string& path) {
  std::unique_lock g(mu_);
  cv_.wait(g, [&] { return held_[path] > 0 || stopping_; });
}

void HttpServer::release() {
  {
    std::lock_guard g(mu_);
    released_ = true;
  }
  cv_.notify_all();
}

bool HttpServer::wait_for_release(const std::string& path) {
  std::unique_lock g(mu_);
  held_[path]++;
  cv_.notify_all();
  cv_.wait(g, [&] { return released_; });
  return !stopping_;
}

void HttpServer::accept_loop() {
  while (!stopping_) {
    int fd = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) {
      if (stopping_) return;
      continue;
    }
    std::lock_guard g(mu_);
    // Under the lock, a new socket either joins conns_ before the destructor shuts those down, or
    // meets stopping_ here and is closed at once.
    if (stopping_) {
      ::close(fd);
      return;
    }
    conns_.push_back(fd);
    threads_.emplace_back([this, fd] { serve(fd); });
  }
}

void HttpServer::serve(int fd) {
  std::string req;
  char buf[4096];
  while (req.find("\r\n\r\n") == std::string::npos && req.size() < 65536) {
    ssize_t n = ::recv(fd, buf, sizeof buf, 0);
    if (n <= 0) break;
    req.append(buf, static_cast<size_t>(n));
  }
  std::string path;
  if (req.rfind("GET ", 0) == 0) path = req.substr(4, req.find(' ', 4) - 4);

  HttpRoute r;
  bool known;
  {
    std::lock_guard g(mu_);
    hits_[path]++;
    auto it = routes_.find(path);
    known = it != routes_.end();
    if (known) r = it->second;
  }
  if (!known) {
    r.status = 404;
    r.body = "no such file";
  }
  uint64_t length = r.length.value_or(r.body.size());
  std::string head = fmt::format("HTTP/1.1 {} {}\r\nConnection: close\r\n", r.status, reason(r.status));
  if (r.announce_length) head += fmt::format("Content-Length: {}\r\n", length);
  if (!r.location.empty()) head += fmt::format("Location: {}\r\n", r.location);
  head += "\r\n";

  auto count = [&](uint64_t n) {
    std::lock_guard g(mu_);
    sent_[path] += n;
  };
  auto hold_connection = [&] {
    // Silent but open until the client gives up or the server stops.
    while (!stopping_) {
      pollfd p{fd, POLLIN, 0};
      if (::poll(&p, 1, 50) > 0 && ::recv(fd, buf, sizeof buf, 0) <= 0) return;
    }
  };

  bool ok = send_all(fd, head.data(), head.size());
  uint64_t done = 0;
  std::string piece;
  while (ok && done < length) {
    if (r.close_at && done >= *r.close_at) break;
    if (r.stall_at && done >= *r.stall_at) {
      hold_connection();
      break;
    }
    if (r.hold_at && done >= *r.hold_at) {
      // Clearing the mark, in this response's own copy of the route, makes the hold happen once
      // instead of before each later piece.
      r.hold_at.reset();
      if (!wait_for_release(path)) break;
    }
    // A piece ends at the next mark ahead, so the fault falls on the exact byte: with length
    // 100000 and close_at 70000 the pieces are 65536 and 4464 bytes. Marks at or beyond the length
    // have no effect.
    uint64_t stop = length;
    for (auto mark : {r.close_at, r.stall_at, r.hold_at})
      if (mark && *mark > done) stop = std::min(stop, *mark);
    size_t n = static_cast<size_t>(std::min<uint64_t>(stop - done, 65536));
    piece.clear();
    if (r.length) {
      // Adding done keeps the pattern in step across pieces: with "abc", a piece starting at 65536
      // begins at index 65536 % 3 = 1, the 'b'.
      for (size_t i = 0; i < n; i++) piece += r.body[(done + i) % r.body.size()];
    } else {
      piece.assign(r.body, done, n);
    }
    ok = send_all(fd, piece.data(), piece.size());
    if (ok) {
      done += n;
      count(n);
    }
  }
  {
    std::lock_guard g(mu_);
    // The socket leaves the list before it is closed: its number may be reused at once, and the
    // destructor would then shut down an unrelated descriptor.
    conns_.erase(std::find(conns_.begin(), conns_.end(), fd));
  }
  ::shutdown(fd, SHUT_WR);
  ::close(fd);
}

}  // namespace zenta::testkit
