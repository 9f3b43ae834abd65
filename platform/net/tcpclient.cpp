/*
 * Implements TcpClient over POSIX sockets. Connect resolves the host and tries each address in
 * turn with a non-blocking connect under one shared deadline, then returns the socket to blocking
 * writes with a send time-out. Reads never block: WaitForData polls once and ReadAvailable drains
 * into buffer_ within a byte and time slice. A peer close or read error is stored in closed_,
 * closeKind_ and closeReason_ rather than thrown, so bytes already buffered can still be taken,
 * and later writes throw the stored failure. Errno values map to Failure kinds, with the system's
 * message as the text.
 */
#include "tcpclient.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/types.h>
#include <unistd.h>

namespace net {
namespace {

std::string SysText(int err) {
  char buf[256];
  // GNU strerror_r returns the text, which may or may not live in buf.
  return ::strerror_r(err, buf, sizeof buf);
}

// Any errno not listed here, such as a permission error, is Failure::Other.
Failure KindOf(int err) {
  switch (err) {
    case ECONNREFUSED:
      return Failure::Refused;
    case EHOSTUNREACH:
    case ENETUNREACH:
    case EHOSTDOWN:
    case ENETDOWN:
    case EADDRNOTAVAIL:
      return Failure::Unreachable;
    case ETIMEDOUT:
      return Failure::TimedOut;
    case ECONNRESET:
    case ECONNABORTED:
    case EPIPE:
      return Failure::Reset;
    default:
      return Failure::Other;
  }
}

[[noreturn]] void Throw(int err) { throw Error(KindOf(err), SysText(err)); }

// A deadline already past gives 0, so poll returns at once instead of taking a negative time-out
// as a wait without end.
int RemainingMs(std::chrono::steady_clock::time_point deadline) {
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
  return left.count() < 0 ? 0 : static_cast<int>(left.count());
}

// Connects one address without blocking beyond the deadline; returns the socket or -1 with errno.
int ConnectOne(const addrinfo* ai, std::chrono::steady_clock::time_point deadline, int& err) {
  // A non-blocking socket makes connect return EINPROGRESS, so the wait is bounded by our deadline
  // instead of the system's own connect time-out.
  int fd = ::socket(ai->ai_family, ai->ai_socktype | SOCK_CLOEXEC | SOCK_NONBLOCK, ai->ai_protocol);
  if (fd < 0) {
    err = errno;
    return -1;
  }
  // A connect can finish at once, for instance on loopback.
  if (::connect(fd, ai->ai_addr, ai->ai_addrlen) == 0) return fd;
  if (errno != EINPROGRESS) {
    err = errno;
    ::close(fd);
    return -1;
  }
  for (;;) {
    pollfd p{fd, POLLOUT, 0};
    // Writability signals that the connect finished, whether it succeeded or failed; SO_ERROR
    // below tells which.
    int r = ::poll(&p, 1, RemainingMs(deadline));
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) {
      // A poll that runs out of time is reported as ETIMEDOUT, so the caller gets
      // Failure::TimedOut.
      err = r == 0 ? ETIMEDOUT : errno;
      ::close(fd);
      return -1;
    }
    int soErr = 0;
    socklen_t len = sizeof soErr;
    if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &soErr, &len) < 0) soErr = errno;
    if (soErr != 0) {
      err = soErr;
      ::close(fd);
      return -1;
    }
    return fd;
  }
}

}  // namespace

TcpClient::~TcpClient() { CloseSocket(); }

// An open connection is left as it is. Otherwise any close state and bytes from an earlier
// connection are cleared before anything can fail.
void TcpClient::Connect() {
  if (fd_ >= 0) return;
  closed_ = false;
  closeReason_.clear();
  closeKind_ = Failure::Other;
  buffer_.clear();
  // An empty host would make the resolver pick this machine: it names no device.
  if (Host.empty()) throw Error(Failure::NoAddress, ::gai_strerror(EAI_NONAME));
  // A port outside 1 to 65535 is refused before the resolver is asked.
  if (Port <= 0 || Port > 65535) Throw(ECONNREFUSED);
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* list = nullptr;
  std::string port = std::to_string(Port);
  int rc = ::getaddrinfo(Host.c_str(), port.c_str(), &hints, &list);
  if (rc != 0) {
    // With EAI_SYSTEM, the cause is in errno.
    if (rc == EAI_SYSTEM) Throw(errno);
    throw Error(rc == EAI_AGAIN || rc == EAI_NONAME || rc == EAI_FAIL || rc == EAI_NODATA ? Failure::NoAddress
                                                                                         : Failure::Other,
                ::gai_strerror(rc));
  }
  // All addresses share one deadline. For example, with 10000 ms, a first address that takes 9 s
  // leaves 1 s to the second.
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ConnectTimeout);
  // Each failed address overwrites err, so the error thrown is that of the last address tried.
  int err = ECONNREFUSED;
  int fd = -1;
  for (addrinfo* ai = list; ai && fd < 0; ai = ai->ai_next) fd = ConnectOne(ai, deadline, err);
  ::freeaddrinfo(list);
  if (fd < 0) Throw(err);
  // Back to blocking for writes, bounded by the read time-out; reads never block (MSG_DONTWAIT).
  int flags = ::fcntl(fd, F_GETFL);
  ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
  // The time-out in milliseconds is split into seconds and microseconds, so 2500 gives {2,
  // 500000}.
  timeval tv{ReadTimeout / 1000, (ReadTimeout % 1000) * 1000};
  ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
  // Short lines go out at once, without Nagle's delay.
  int one = 1;
  ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  fd_ = fd;
  // fd_ is set first, so the callback already sees an open connection.
  if (OnConnected) OnConnected();
}

std::string TcpClient::CloseReason() const {
  if (!closeReason_.empty()) return closeReason_;
  return SysText(ENOTCONN);
}

bool TcpClient::Connected() const { return fd_ >= 0 && !PeerClosed(); }

void TcpClient::CloseSocket() {
  if (fd_ < 0) return;
  ::close(fd_);
  fd_ = -1;
}

// OnDisconnected fires only when a socket was open, so a second Disconnect notifies nothing.
void TcpClient::Disconnect() {
  bool was = fd_ >= 0;
  CloseSocket();
  buffer_.clear();
  closed_ = false;
  if (was && OnDisconnected) OnDisconnected();
}

void TcpClient::WriteLn(std::string_view text) {
  if (fd_ < 0) Throw(ENOTCONN);
  if (closed_) throw Error(closeKind_, closeReason_);
  std::string out;
  out.reserve(text.size() + 2);
  // A byte below 0x80 is kept. A UTF-8 lead byte (0xC0 and up) swallows its continuation bytes
  // into one "?", and a stray continuation byte gets a "?" of its own. For example, "€" (three
  // bytes) becomes a single "?".
  for (size_t i = 0; i < text.size();) {
    unsigned char c = static_cast<unsigned char>(text[i++]);
    if (c < 0x80) {
      out += static_cast<char>(c);
      continue;
    }
    out += '?';
    // The rest of a UTF-8 character belongs to the same "?".
    if (c >= 0xC0)
      while (i < text.size() && (static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) ++i;
  }
  out += "\r\n";
  size_t done = 0;
  // send may take only part of the buffer, so the loop resumes at done until everything is
  // written.
  while (done < out.size()) {
    ssize_t n = ::send(fd_, out.data() + done, out.size() - done, MSG_NOSIGNAL);
    if (n < 0) {
      if (errno == EINTR) continue;
      // EAGAIN here means the SO_SNDTIMEO set in Connect ran out, so it is reported as a time-out.
      int err = errno == EAGAIN || errno == EWOULDBLOCK ? ETIMEDOUT : errno;
      Throw(err);
    }
    done += static_cast<size_t>(n);
  }
}

// Each recv is capped so that buffer_ never passes kReadSlice. With 60 KiB held, only 4 KiB more
// is asked for. The time check comes after each chunk, so a slice may run one chunk past
// kReadSliceMs.
void TcpClient::ReadAvailable() {
  // A slice at most: a sender that never pauses must not keep this call (and the buffer) growing.
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(kReadSliceMs);
  char buf[16 * 1024];
  while (buffer_.size() < kReadSlice) {
    ssize_t n = ::recv(fd_, buf, std::min(sizeof buf, kReadSlice - buffer_.size()), MSG_DONTWAIT);
    if (n > 0) {
      buffer_.append(buf, static_cast<size_t>(n));
      if (std::chrono::steady_clock::now() >= until) return;
      continue;
    }
    // recv returning 0 is the peer's orderly close.
    if (n == 0) {
      closed_ = true;
      closeKind_ = Failure::Closed;
      closeReason_ = "Connection closed by peer";
      return;
    }
    if (errno == EINTR) continue;
    // EAGAIN means the socket is drained for now. Any other error is stored like a close, for the
    // caller to see through PeerClosed and the next WriteLn.
    if (errno != EAGAIN && errno != EWOULDBLOCK) {
      closed_ = true;
      closeKind_ = KindOf(errno);
      closeReason_ = SysText(errno);
    }
    return;
  }
}

// With no socket, a known close or a full buffer, nothing is read and the answer depends on
// buffer_ alone. A negative ms polls without waiting.
bool TcpClient::WaitForData(int ms) {
  if (fd_ < 0 || closed_ || buffer_.size() >= kReadSlice) return !buffer_.empty();
  if (ms > ReadTimeout) ms = ReadTimeout;
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms < 0 ? 0 : ms);
  for (;;) {
    pollfd p{fd_, POLLIN, 0};
    int r = ::poll(&p, 1, RemainingMs(deadline));
    if (r < 0 && errno == EINTR) continue;
    // One poll ends the wait, and only EINTR retries it with the time left. A close or error also
    // wakes poll, and ReadAvailable then records it.
    if (r > 0) ReadAvailable();
    break;
  }
  return !buffer_.empty();
}

// Each byte of 0x80 and up becomes three bytes, so the text can be up to three times the buffer.
// Emptying the buffer is what lets PeerClosed turn true after a close.
std::string TcpClient::InputBufferAsString() {
  std::string out;
  out.reserve(buffer_.size());
  for (unsigned char c : buffer_) {
    if (c < 0x80) out += static_cast<char>(c);
    else out += "\xEF\xBF\xBD";
  }
  buffer_.clear();
  return out;
}

}  // namespace net
