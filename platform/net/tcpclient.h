// A plain TCP client for the devices the server talks to on the local network (the bank card
// terminals): one object per connection, blocking only for as long as the caller asks.
#pragma once

#include <functional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace net {

// What kind of failure ended or prevented a connection, for texts of the caller's own.
enum class Failure {
  Refused,      // nothing listens at the address
  Unreachable,  // no route to the host or its network
  NoAddress,    // the host name gives no address (or there is none)
  TimedOut,     // the peer did not answer in time
  Reset,        // the peer reset the connection
  Closed,       // the peer closed the connection
  Other,
};

// A failure of the network layer; what() is the system's own message ("Connection refused"), for
// the log.
class Error : public std::runtime_error {
 public:
  Error(Failure kind, const std::string& text) : std::runtime_error(text), kind_(kind) {}
  Failure Kind() const { return kind_; }

 private:
  Failure kind_;
};

class TcpClient {
 public:
  TcpClient() = default;
  ~TcpClient();
  TcpClient(const TcpClient&) = delete;
  TcpClient& operator=(const TcpClient&) = delete;

  std::string Host;  // an address or a name
  int Port = 0;
  int ConnectTimeout = 10000;  // ms
  int ReadTimeout = 10000;     // ms; the longest a single wait for data or a blocked write may take
  std::function<void()> OnConnected;
  std::function<void()> OnDisconnected;

  // Throws Error when no address of the host accepts within the connect time-out.
  void Connect();
  // The socket is open and the peer has not been seen to close it (or bytes it sent before
  // closing are still waiting to be taken).
  bool Connected() const;
  void Disconnect();

  // Writes the text and CR LF as 7-bit ASCII: one "?" for every character above 127. Throws Error
  // when the connection is gone; never raises SIGPIPE.
  void WriteLn(std::string_view text);

  // The most one read takes from the connection, and the most the receive buffer holds: a peer
  // that sends without end is taken a slice at a time, and the caller decides between slices.
  static constexpr size_t kReadSlice = 64 * 1024;
  static constexpr int kReadSliceMs = 50;

  bool InputBufferIsEmpty() const { return buffer_.empty(); }
  // Waits up to `ms` for data and moves what has arrived into the receive buffer, up to
  // kReadSlice bytes in all and for no longer than kReadSliceMs once data is there. Returns
  // whether the buffer holds data afterwards.
  bool WaitForData(int ms);
  // Takes the whole receive buffer as text: ASCII as it stands, every byte above 127 as U+FFFD.
  std::string InputBufferAsString();
  // The peer closed or reset the connection and every byte it sent before has been taken.
  bool PeerClosed() const { return closed_ && buffer_.empty(); }
  // The system's words for how the connection ended ("Connection reset by peer"), or for there
  // being no connection at all (Failure::Other).
  std::string CloseReason() const;
  Failure CloseKind() const { return closeKind_; }

 private:
  void ReadAvailable();
  void CloseSocket();

  int fd_ = -1;
  bool closed_ = false;
  std::string closeReason_;
  Failure closeKind_ = Failure::Other;
  std::string buffer_;
};

}  // namespace net
