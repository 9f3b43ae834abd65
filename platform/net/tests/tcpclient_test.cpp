/*
 * Tests TcpClient against a loopback Listener peer: line writing and buffer reading with their
 * ASCII conversions, a peer's close coming only after its bytes, resets seen while writing and
 * while reading, connect failures and the connect time-out, and a sender that never stops. Each
 * test makes its own Listener and clients, and the Client helper sets a two-second connect
 * time-out so a failing case cannot hang long.
 */
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <csignal>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <memory>
#include <thread>
#include <vector>

#include "platform/net/tcpclient.h"
#include "platform/net/tests/listener.h"

namespace {

using nettest::Listener;

// Heap-allocated because TcpClient can be neither copied nor moved.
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
  // "localhost" makes Connect go through name resolution.
  auto cp = Client(l.Port(), "localhost");
  net::TcpClient& c = *cp;
  int events = 0;
  c.OnConnected = [&] { ++events; };
  c.OnDisconnected = [&] { events += 10; };
  c.Connect();
  ASSERT_GE(l.Accept(), 0);
  EXPECT_TRUE(c.Connected());
  // OnConnected adds 1 and OnDisconnected adds 10, so 11 later means each fired once.
  EXPECT_EQ(events, 1);

  // Each character above 127 is one "?", however many bytes it takes in UTF-8.
  c.WriteLn(std::string("a\0b", 3) + "ї€é😀z");
  EXPECT_EQ(l.Receive(10), std::string("a\0b????z\r\n", 10));

  EXPECT_TRUE(c.InputBufferIsEmpty());
  // Nothing has been sent yet, so the 30 ms wait ends empty.
  EXPECT_FALSE(c.WaitForData(30));
  // One two-byte UTF-8 character becomes two U+FFFD, because reading converts bytes rather than
  // characters, unlike WriteLn.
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
  // A non-empty buffer keeps PeerClosed false and Connected true even after the close has been
  // seen.
  EXPECT_FALSE(c.PeerClosed());
  EXPECT_TRUE(c.Connected());
  EXPECT_EQ(c.InputBufferAsString(), "{\"a\":1}");
  c.WaitForData(50);
  EXPECT_TRUE(c.PeerClosed());
  EXPECT_FALSE(c.Connected());
  EXPECT_EQ(c.CloseReason(), "Connection closed by peer");
  EXPECT_EQ(c.CloseKind(), net::Failure::Closed);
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
  // Closing with a zero linger resets the connection instead of closing it in order.
  l.ClosePeer(true);
  std::string err;
  // The first writes after the reset may still succeed, so the loop retries up to 20 times, 20 ms
  // apart, until one throws.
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

  // A reset seen while reading.
  Listener l2;
  auto rp = Client(l2.Port());
  rp->Connect();
  ASSERT_GE(l2.Accept(), 0);
  l2.ClosePeer(true);
  // Polls up to 100 times, 20 ms each, until the reset is recorded.
  for (int i = 0; i < 100 && !rp->PeerClosed(); ++i) rp->WaitForData(20);
  EXPECT_TRUE(rp->PeerClosed());
  EXPECT_EQ(rp->CloseKind(), net::Failure::Reset);
  EXPECT_EQ(rp->CloseReason(), "Connection reset by peer");
}

TEST(TcpClient, ConnectFailuresCarryTheSystemsMessage) {
  // The listener is closed when the block ends, leaving a port with nothing listening.
  int freePort;
  {
    Listener l;
    freePort = l.Port();
  }
  struct {
    const char* host;
    int port;
    const char* want;
    net::Failure kind;
  } cases[] = {
      {"127.0.0.1", freePort, "Connection refused", net::Failure::Refused},
      {"", 0, "Name or service not known", net::Failure::NoAddress},
      {"no-such-host.invalid", 80, nullptr, net::Failure::NoAddress},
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
      EXPECT_EQ(e.Kind(), k.kind) << k.host;
    }
    // After a failed Connect there is no socket, so a write throws and a wait returns false at
    // once.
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
      timedOut = std::string(e.what()) == "Connection timed out" && e.Kind() == net::Failure::TimedOut;
    }
    filled.push_back(std::move(c));
  }
  EXPECT_TRUE(timedOut);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
}

TEST(TcpClient, APeerThatNeverStopsSendingIsTakenASliceAtATime) {
  Listener l;
  auto cp = Client(l.Port());
  net::TcpClient& c = *cp;
  c.Connect();
  ASSERT_GE(l.Accept(), 0);
  std::atomic<bool> stop{false};
  std::atomic<size_t> sent{0};
  std::thread flood([&] {
    // Non-blocking sends of 256 KiB chunks keep the client's receive side flooded until stop is
    // set.
    const std::string chunk(256 * 1024, '\0');
    while (!stop) {
      ssize_t n = ::send(l.Peer(), chunk.data(), chunk.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
      if (n > 0) sent += static_cast<size_t>(n);
      else if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) break;
      else std::this_thread::yield();
    }
  });
  size_t taken = 0;
  for (int i = 0; i < 200; ++i) {
    auto start = std::chrono::steady_clock::now();
    ASSERT_TRUE(c.WaitForData(2000));
    // Each call returns; a generous bound, the slice's own time is far shorter.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
    // Asked again without taking what it holds, it reads nothing more.
    EXPECT_TRUE(c.WaitForData(0));
    std::string piece = c.InputBufferAsString();
    // Every byte sent is NUL, which the conversion keeps as one byte, so a piece's size is exactly
    // what one slice read.
    EXPECT_LE(piece.size(), net::TcpClient::kReadSlice);
    taken += piece.size();
  }
  stop = true;
  flood.join();
  // More than one slice was taken in all, yet never more than was sent.
  EXPECT_GT(taken, net::TcpClient::kReadSlice);
  EXPECT_LE(taken, sent.load());
}
