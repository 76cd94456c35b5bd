/*
 * Listens on a loopback port that the system picks, reads a request's head on a connection thread,
 * records it, passes it to the handler and writes the answer as its flags direct. A connection
 * carries one exchange and then closes; a request body is not parsed. The mutex guards the
 * recorded requests and the list of threads, while the atomic stop flag cuts short waits and paced
 * writes. Destruction sets that flag before it wakes the acceptor, and joins the connection
 * threads last.
 */
#pragma once
// A small HTTP/1.1 server on 127.0.0.1 for the updater tests: one thread per
// connection, a handler that decides each answer, and answers that can
// trickle, stall or never come.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace talvex::testing_support {

struct HttpRequest {
  std::string method, path;
  std::map<std::string, std::string> headers;  // names in lower case
};

// The flags have a precedence: never_answer wins over everything else, then trickle_forever, which
// ignores body, send_length and chunk. With send_length off, the client learns where the body ends
// from the closed connection.
struct HttpResponse {
  int status = 200;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
  bool send_length = true;
  std::size_t chunk = 0;  // >0: body written in pieces of this size
  int chunk_delay_ms = 0;
  bool never_answer = false;     // accept, read, then say nothing
  bool trickle_forever = false;  // headers, then one byte at a time, without end
};

class LoopbackHttpServer {
 public:
  using Handler = std::function<HttpResponse(const HttpRequest&)>;

  // Port 0 asks the system for a free port, and getsockname reads back which one it gave. The
  // thread starts in the body because mutex_ and connections_ are declared after acceptor_ and
  // must exist before accept_loop uses them.
  explicit LoopbackHttpServer(Handler handler) : handler_(std::move(handler)) {
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    int one = 1;
    ::setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = 0;
    ::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    ::listen(fd_, 16);
    socklen_t len = sizeof addr;
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len);
    port_ = ntohs(addr.sin_port);
    acceptor_ = std::thread([this] { accept_loop(); });
  }

  ~LoopbackHttpServer() {
    stopping_ = true;
    ::shutdown(fd_, SHUT_RDWR);
    ::close(fd_);
    // Once the acceptor has ended, no thread can be added to connections_ behind the swap below.
    acceptor_.join();
    std::vector<std::thread> running;
    {
      std::lock_guard lock(mutex_);
      running.swap(connections_);
    }
    // Joined without the lock, since a thread still in serve may need it to record its request.
    for (auto& t : running) t.join();
  }

  int port() const { return port_; }
  std::string base() const { return "http://127.0.0.1:" + std::to_string(port_); }

  std::vector<HttpRequest> requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
  }

 private:
  void accept_loop() {
    while (!stopping_) {
      const int c = ::accept(fd_, nullptr, nullptr);
      if (c < 0) {
        if (stopping_) return;
        continue;
      }
      std::lock_guard lock(mutex_);
      connections_.emplace_back([this, c] { serve(c); });
    }
  }

  // A send may take part of the data, hence the loop. MSG_NOSIGNAL turns a client that hung up
  // into a false return instead of a signal that would end the test process.
  static bool send_all(int c, const std::string& data) {
    std::size_t off = 0;
    while (off < data.size()) {
      const ssize_t n = ::send(c, data.data() + off, data.size() - off, MSG_NOSIGNAL);
      if (n <= 0) return false;
      off += static_cast<std::size_t>(n);
    }
    return true;
  }

  // Sleeps in slices of 10 ms so that destruction need not sit out a 60 s wait. Times round up to
  // a slice: 3 ms waits 10.
  void wait_while_running(int ms) {
    for (int waited = 0; waited < ms && !stopping_; waited += 10) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }

  void serve(int c) {
    std::string raw;
    char buf[4096];
    while (raw.find("\r\n\r\n") == std::string::npos) {
      const ssize_t n = ::recv(c, buf, sizeof buf, 0);
      if (n <= 0) {
        ::close(c);
        return;
      }
      raw.append(buf, static_cast<std::size_t>(n));
    }
    HttpRequest req;
    std::size_t line_end = raw.find("\r\n");
    const std::string first = raw.substr(0, line_end);
    req.method = first.substr(0, first.find(' '));
    // The path lies between the first and the last space: in "GET /a HTTP/1.1" it starts at 4 and
    // has 6 - 3 - 1 = 2 characters.
    req.path = first.substr(req.method.size() + 1, first.rfind(' ') - req.method.size() - 1);
    for (std::size_t pos = line_end + 2; pos < raw.size();) {
      const std::size_t end = raw.find("\r\n", pos);
      if (end == std::string::npos || end == pos) break;
      const std::string h = raw.substr(pos, end - pos);
      const auto colon = h.find(':');
      if (colon != std::string::npos) {
        std::string name = h.substr(0, colon);
        for (auto& ch : name) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
        req.headers[name] = h.substr(h.find_first_not_of(' ', colon + 1));
      }
      pos = end + 2;
    }
    {
      std::lock_guard lock(mutex_);
      requests_.push_back(req);
    }
    // Runs on the connection's thread without mutex_, so a handler must guard its own state.
    const HttpResponse r = handler_(req);
    if (r.never_answer) {
      wait_while_running(60000);
      ::close(c);
      return;
    }
    std::string head = "HTTP/1.1 " + std::to_string(r.status) + " X\r\nConnection: close\r\n";
    for (const auto& [k, v] : r.headers) head += k + ": " + v + "\r\n";
    if (r.trickle_forever) head += "Content-Length: 100000000\r\n";
    else if (r.send_length) head += "Content-Length: " + std::to_string(r.body.size()) + "\r\n";
    head += "\r\n";
    if (!send_all(c, head)) {
      ::close(c);
      return;
    }
    if (r.trickle_forever) {
      while (!stopping_ && send_all(c, "x")) wait_while_running(50);
    } else if (r.chunk == 0) {
      send_all(c, r.body);
    } else {
      for (std::size_t off = 0; off < r.body.size() && !stopping_; off += r.chunk) {
        if (!send_all(c, r.body.substr(off, r.chunk))) break;
        if (r.chunk_delay_ms) wait_while_running(r.chunk_delay_ms);
      }
    }
    ::shutdown(c, SHUT_WR);
    ::close(c);
  }

  Handler handler_;
  int fd_ = -1;
  int port_ = 0;
  std::atomic<bool> stopping_{false};
  std::thread acceptor_;
  mutable std::mutex mutex_;
  std::vector<std::thread> connections_;
  std::vector<HttpRequest> requests_;
};

}  // namespace talvex::testing_support
