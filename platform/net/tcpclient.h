// A plain TCP client for the devices the server talks to on the local network (the bank card
// terminals): one object per connection, blocking only for as long as the caller asks.
#pragma once

#include <functional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace net {

// A failure of the network layer; what() is the system's own message ("Connection refused").
class Error : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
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

  bool InputBufferIsEmpty() const { return buffer_.empty(); }
  // Waits up to `ms` for data and moves whatever has arrived into the receive buffer. Returns
  // whether the buffer holds data afterwards.
  bool WaitForData(int ms);
  // Takes the whole receive buffer as text: ASCII as it stands, every byte above 127 as U+FFFD.
  std::string InputBufferAsString();
  // The peer closed or reset the connection and every byte it sent before has been taken.
  bool PeerClosed() const { return closed_ && buffer_.empty(); }
  // The system's words for how the connection ended ("Connection reset by peer"), or for there
  // being no connection at all.
  std::string CloseReason() const;

 private:
  void ReadAvailable();
  void CloseSocket();

  int fd_ = -1;
  bool closed_ = false;
  std::string closeReason_;
  std::string buffer_;
};

}  // namespace net
