// A small HTTP/1.1 server for the request components' tests, on a port of 127.0.0.1
// that the kernel chooses: one thread per connection, one request per connection
// ("Connection: close"). Paths: /text, /echo (the method and the body back), /missing
// (404), /redirect (to /text), /to-file (a redirect to a file URL), /large (11 MiB),
// /slow (a part of the body, then nothing until the client goes or the server stops),
// /png (the bytes a test sets), /empty. Every request is recorded whole.
#pragma once
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "components/devices/network/tests/NetworkTestKit.h"

namespace qm::nettest {

class CHttpTestServer {
 public:
  static constexpr size_t kLargeBody = 11u << 20;

  CHttpTestServer() : m_stop(::eventfd(0, EFD_CLOEXEC)) {
    m_port = m_listener.Listen(64);
    m_acceptThread = std::thread([this] { AcceptLoop(); });
  }
  ~CHttpTestServer() {
    const uint64_t one = 1;
    (void)!::write(m_stop, &one, sizeof one);
    m_acceptThread.join();
    for (std::thread& t : m_connections) t.join();
    ::close(m_stop);
  }
  CHttpTestServer(const CHttpTestServer&) = delete;
  CHttpTestServer& operator=(const CHttpTestServer&) = delete;

  std::string Url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(m_port) + path; }
  void SetPng(std::string bytes) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_png = std::move(bytes);
  }
  std::vector<std::string> Requests() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_requests;
  }

 private:
  void AcceptLoop() {
    for (;;) {
      pollfd fds[2] = {{m_listener.Fd(), POLLIN, 0}, {m_stop, POLLIN, 0}};
      if (::poll(fds, 2, -1) < 0 || (fds[1].revents & POLLIN)) return;
      const int fd = ::accept(m_listener.Fd(), nullptr, nullptr);
      if (fd < 0) continue;
      m_connections.emplace_back([this, fd] {
        Serve(fd);
        ::close(fd);
      });
    }
  }

  // Reads with the stop event watched; false at the end, on an error or on stop.
  bool ReadMore(int fd, std::string& data) {
    pollfd fds[2] = {{fd, POLLIN, 0}, {m_stop, POLLIN, 0}};
    if (::poll(fds, 2, 10000) <= 0 || (fds[1].revents & POLLIN)) return false;
    char buffer[8192];
    const ssize_t got = ::recv(fd, buffer, sizeof buffer, 0);
    if (got <= 0) return false;
    data.append(buffer, (size_t)got);
    return true;
  }
  static void SendAll(int fd, const std::string& data) {
    size_t done = 0;
    while (done < data.size()) {
      const ssize_t sent = ::send(fd, data.data() + done, data.size() - done, MSG_NOSIGNAL);
      if (sent <= 0) return;
      done += (size_t)sent;
    }
  }
  static void Respond(int fd, const std::string& status, const std::string& body, const std::string& extra = "") {
    SendAll(fd, "HTTP/1.1 " + status + "\r\nContent-Length: " + std::to_string(body.size()) +
                    "\r\nConnection: close\r\n" + extra + "\r\n" + body);
  }

  void Serve(int fd) {
    std::string request;
    size_t headEnd;
    while ((headEnd = request.find("\r\n\r\n")) == std::string::npos)
      if (!ReadMore(fd, request)) return;
    const std::string head = request.substr(0, headEnd);
    size_t length = 0;
    for (const char* name : {"Content-Length: ", "content-length: "})
      if (size_t at = head.find(name); at != std::string::npos) length = std::stoul(head.substr(at + 16));
    if (head.find("100-continue") != std::string::npos) SendAll(fd, "HTTP/1.1 100 Continue\r\n\r\n");
    while (request.size() < headEnd + 4 + length)
      if (!ReadMore(fd, request)) return;
    std::string png;
    {
      std::lock_guard<std::mutex> lock(m_mutex);
      m_requests.push_back(request);
      png = m_png;
    }
    const std::string method = head.substr(0, head.find(' '));
    const size_t pathStart = head.find(' ') + 1;
    const std::string path = head.substr(pathStart, head.find(' ', pathStart) - pathStart);
    if (path == "/text") return Respond(fd, "200 OK", "hello body");
    if (path == "/echo") return Respond(fd, "200 OK", method + "\n" + request.substr(headEnd + 4));
    if (path == "/redirect") return Respond(fd, "302 Found", "", "Location: /text\r\n");
    if (path == "/to-file") return Respond(fd, "302 Found", "", "Location: file:///etc/hostname\r\n");
    if (path == "/large") return Respond(fd, "200 OK", std::string(kLargeBody, 'x'));
    if (path == "/png") return Respond(fd, "200 OK", png, "Content-Type: image/png\r\n");
    if (path == "/empty") return Respond(fd, "200 OK", "");
    if (path == "/slow") {
      SendAll(fd, "HTTP/1.1 200 OK\r\nContent-Length: 100\r\nConnection: close\r\n\r\n0123456789");
      std::string rest;
      while (ReadMore(fd, rest)) {
      }
      return;
    }
    Respond(fd, "404 Not Found", "not here");
  }

  CRawPeer m_listener;
  int m_port = 0;
  int m_stop;
  std::thread m_acceptThread;
  std::vector<std::thread> m_connections;  // the accept thread's alone until it is joined
  std::mutex m_mutex;
  std::vector<std::string> m_requests;
  std::string m_png;
};

}  // namespace qm::nettest
