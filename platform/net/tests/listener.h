// A TCP peer for tests, on loopback.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>

namespace nettest {

// A listening socket on a free loopback port; accepts one connection when asked. One that is never
// asked is a peer that takes connections (the system's backlog completes them) and never answers.
class Listener {
 public:
  explicit Listener(int backlog = 4) {
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a);
    ::listen(fd_, backlog);
    socklen_t len = sizeof a;
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len);
    port_ = ntohs(a.sin_port);
  }
  ~Listener() {
    if (peer_ >= 0) ::close(peer_);
    Close();
  }
  // Stops listening: connections still waiting to be accepted are reset.
  void Close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }
  int Port() const { return port_; }
  int Accept() { return peer_ = ::accept(fd_, nullptr, nullptr); }
  int Peer() const { return peer_; }
  void Send(const std::string& s) { ::send(peer_, s.data(), s.size(), MSG_NOSIGNAL); }
  std::string Receive(size_t n) {
    std::string out;
    char buf[256];
    while (out.size() < n) {
      ssize_t r = ::recv(peer_, buf, sizeof buf, 0);
      if (r <= 0) break;
      out.append(buf, static_cast<size_t>(r));
    }
    return out;
  }
  void ClosePeer(bool reset = false) {
    if (reset) {
      linger l{1, 0};
      ::setsockopt(peer_, SOL_SOCKET, SO_LINGER, &l, sizeof l);
    }
    ::close(peer_);
    peer_ = -1;
  }

 private:
  int fd_ = -1;
  int peer_ = -1;
  int port_ = 0;
};

}  // namespace nettest
