// Sessions started and ended as fast as possible, and a server stopped under a stream of
// connections: every worker thread is joined, and nothing touches the acceptor as it closes.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <stdexcept>
#include <thread>
#include <vector>

#include "platform/web/http/server.h"
#include "platform/web/session/manager.h"

using namespace std::chrono_literals;

namespace {

class TQuickModule : public uni::TUniGUIMainModule {};

TEST(Stress, SessionsStartedAndEndedAsFastAsPossibleAreAllJoined) {
  const size_t before = uni::Session::WorkersNotJoined();
  std::atomic<int> made{0}, failed{0}, created{0};
  uni::WebConfig c;
  c.reaperInterval = 1ms;
  c.sessionTimeout = 1ms;
  c.logSessionCreate = false;
  // The caps are not under test here: a loaded machine reaps slower than this loop creates.
  c.maxSessionsPerAddress = c.maxSessions = c.maxSessionsNotLoggedIn = 2000;
  // Every third module fails to start: its session ends on its own worker at once.
  c.moduleFactory = [&]() -> std::unique_ptr<uni::TUniGUIMainModule> {
    if (made.fetch_add(1) % 3 == 0) throw std::runtime_error("no connection");
    return std::make_unique<TQuickModule>();
  };
  {
    uni::SessionManager m(c);
    m.Start();
    uni::http::Request page;
    page.remoteAddress = "127.0.0.1";
    for (int i = 0; i < 1500; ++i) {
      m.Create(page, [&](uni::Session& s, const std::string& error) {
        ++(error.empty() ? created : failed);
        if (error.empty() && s.Id().back() < '4') s.End();  // some end themselves at once
      });
    }
    auto deadline = std::chrono::steady_clock::now() + 20s;
    while (created + failed < 1500 && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(1ms);
    m.Stop();
  }
  EXPECT_EQ(created + failed, 1500);
  EXPECT_GT(failed, 0);
  EXPECT_EQ(uni::Session::WorkersNotJoined(), before);
}

// Opens connections and sends a request on each until told to stop; a refused or reset
// connection is part of the game.
void Hammer(uint16_t port, const std::atomic<bool>& stop, std::atomic<int>& sent) {
  const std::string req = "GET /x HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
  for (int i = 0; i < 100000 && !stop; ++i) {
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0) return;
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
        send(fd, req.data(), req.size(), MSG_NOSIGNAL) > 0) {
      ++sent;
      if (i % 2 == 0) {
        char buf[256];
        timeval tv{0, 200000};
        setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
        (void)recv(fd, buf, sizeof buf, 0);
      }
    }
    close(fd);
  }
}

TEST(Stress, TheServerStopsCleanlyUnderAStreamOfConnections) {
  for (int round = 0; round < 15; ++round) {
    uni::http::ServerOptions o;
    o.address = "127.0.0.1";
    o.port = 0;
    o.threads = 3;
    uni::http::Server server(o, [](uni::http::Request&&, uni::http::Responder respond) {
      uni::http::Response r;
      r.body = "ok";
      respond(std::move(r));
    });
    server.Start();
    std::atomic<bool> stop{false};
    std::atomic<int> sent{0};
    std::vector<std::thread> clients;
    for (int i = 0; i < 4; ++i) clients.emplace_back([&] { Hammer(server.Port(), stop, sent); });
    for (int i = 0; i < 200 && sent < 20; ++i) std::this_thread::sleep_for(1ms);
    server.Stop();
    stop = true;
    for (auto& t : clients) t.join();
    EXPECT_GT(sent.load(), 0) << round;
  }
}

}  // namespace
