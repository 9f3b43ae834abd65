#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <csignal>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <memory>
#include <thread>
#include <vector>

#include "platform/net/tcpclient.h"
#include "platform/net/tests/listener.h"

namespace {

using nettest::Listener;

std::unique_ptr<net::TcpClient> Client(int port, const char* host = "127.0.0.1") {
  auto c = std::make_unique<net::TcpClient>();
  c->Host = host;
  c->Port = port;
  c->ConnectTimeout = 2000;
  return c;
}

}  // namespace

TEST(TcpClient, WritesAsciiLinesAndReadsTextWithReplacement) {
  Listener l;
  auto cp = Client(l.Port(), "localhost");
  net::TcpClient& c = *cp;
  int events = 0;
  c.OnConnected = [&] { ++events; };
  c.OnDisconnected = [&] { events += 10; };
  c.Connect();
  ASSERT_GE(l.Accept(), 0);
  EXPECT_TRUE(c.Connected());
  EXPECT_EQ(events, 1);

  // Each character above 127 is one "?", however many bytes it takes in UTF-8.
  c.WriteLn(std::string("a\0b", 3) + "ї€é😀z");
  EXPECT_EQ(l.Receive(10), std::string("a\0b????z\r\n", 10));

  EXPECT_TRUE(c.InputBufferIsEmpty());
  EXPECT_FALSE(c.WaitForData(30));
  l.Send("x\xD0\xBFy\x01");
  ASSERT_TRUE(c.WaitForData(2000));
  EXPECT_FALSE(c.InputBufferIsEmpty());
  // Everything that has arrived is taken at once; each raw byte above 127 is U+FFFD.
  EXPECT_EQ(c.InputBufferAsString(), "x\xEF\xBF\xBD\xEF\xBF\xBDy\x01");
  EXPECT_TRUE(c.InputBufferIsEmpty());

  c.Disconnect();
  EXPECT_FALSE(c.Connected());
  EXPECT_EQ(events, 11);
}

TEST(TcpClient, PeerCloseComesAfterTheBytesBeforeIt) {
  Listener l;
  auto cp = Client(l.Port());
  net::TcpClient& c = *cp;
  c.Connect();
  ASSERT_GE(l.Accept(), 0);
  l.Send("{\"a\":1}");
  l.ClosePeer();
  ASSERT_TRUE(c.WaitForData(2000));
  // Closed, but the bytes sent before the close still wait to be taken.
  c.WaitForData(50);
  EXPECT_FALSE(c.PeerClosed());
  EXPECT_TRUE(c.Connected());
  EXPECT_EQ(c.InputBufferAsString(), "{\"a\":1}");
  c.WaitForData(50);
  EXPECT_TRUE(c.PeerClosed());
  EXPECT_FALSE(c.Connected());
  EXPECT_EQ(c.CloseReason(), "Connection closed by peer");
  // A write to a peer that has gone is an error, never a SIGPIPE.
  EXPECT_THROW(c.WriteLn("x"), net::Error);
}

TEST(TcpClient, WritesToAResetPeerFailWithTheSystemsWords) {
  // SIGPIPE stays at its default, which would end this process if a write raised it.
  ASSERT_EQ(std::signal(SIGPIPE, SIG_DFL), SIG_DFL);
  Listener l;
  auto cp = Client(l.Port());
  net::TcpClient& c = *cp;
  c.Connect();
  ASSERT_GE(l.Accept(), 0);
  l.ClosePeer(true);
  std::string err;
  for (int i = 0; i < 20 && err.empty(); ++i) {
    try {
      c.WriteLn("status");
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    } catch (const net::Error& e) {
      err = e.what();
    }
  }
  EXPECT_FALSE(err.empty());
  c.WaitForData(50);
  EXPECT_TRUE(c.PeerClosed());
  EXPECT_FALSE(c.CloseReason().empty());
}

TEST(TcpClient, ConnectFailuresCarryTheSystemsMessage) {
  int freePort;
  {
    Listener l;
    freePort = l.Port();
  }
  struct {
    const char* host;
    int port;
    const char* want;
  } cases[] = {
      {"127.0.0.1", freePort, "Connection refused"},
      {"", 0, "Name or service not known"},
      {"no-such-host.invalid", 80, nullptr},
  };
  for (const auto& k : cases) {
    auto cp = Client(k.port, k.host);
  net::TcpClient& c = *cp;
    try {
      c.Connect();
      ADD_FAILURE() << k.host << " connected";
    } catch (const net::Error& e) {
      EXPECT_EQ(std::string(e.what()), k.want ? k.want : e.what());
      EXPECT_STRNE(e.what(), "");
    }
    EXPECT_FALSE(c.Connected());
    EXPECT_THROW(c.WriteLn("x"), net::Error);
    EXPECT_FALSE(c.WaitForData(10));
  }
}

TEST(TcpClient, ConnectGivesUpAtItsTimeOut) {
  // A listener whose backlog is full leaves further connections waiting on a SYN.
  Listener l(0);
  std::vector<std::unique_ptr<net::TcpClient>> filled;
  bool timedOut = false;
  auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < 8 && !timedOut; ++i) {
    auto c = std::make_unique<net::TcpClient>();
    c->Host = "127.0.0.1";
    c->Port = l.Port();
    c->ConnectTimeout = 200;
    try {
      c->Connect();
    } catch (const net::Error& e) {
      timedOut = std::string(e.what()) == "Connection timed out";
    }
    filled.push_back(std::move(c));
  }
  EXPECT_TRUE(timedOut);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
}
