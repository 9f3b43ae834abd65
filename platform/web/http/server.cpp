#include "platform/web/http/server.h"

#include <atomic>
#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <future>
#include <mutex>
#include <map>
#include <optional>
#include <set>
#include <thread>
#include <unordered_map>

namespace uni::http {

namespace beast = boost::beast;
namespace bhttp = boost::beast::http;
namespace net = boost::asio;
using tcp = net::ip::tcp;

namespace {

std::string_view ReasonOr(int status) {
  return bhttp::obsolete_reason(static_cast<bhttp::status>(status));
}

class Connection;

// Open connections, in all and per client address: a flood of idle connections from one machine
// must not take the file handles every other client and the database need. At a cap, of the
// connections waiting for their client (for a request, or for the rest of one; never one whose
// request is being answered) the one that has kept silent longest gives way to the new one: first
// one of the new connection's own address, else of all. Silence counts from the last byte the
// client sent, or from when it was admitted or answered, whichever came last; so a client that
// holds connections half open can only push out its own, or older silent ones, a request arriving
// byte by byte keeps its place while the bytes come, and a newcomer is always let in.
class ConnectionTable {
 public:
  ConnectionTable(size_t maxTotal, size_t maxPerAddress) : maxTotal_(maxTotal), maxPerAddress_(maxPerAddress) {}

  // The new connection's id, or 0 when it is refused; `victim` is the connection that gave way
  // (already out of the table: the caller closes it).
  uint64_t Admit(const std::string& address, const std::shared_ptr<Connection>& conn,
                 std::shared_ptr<Connection>& victim) {
    std::lock_guard lock(mu_);
    PerAddress& mine = perAddress_[address];
    const bool addressFull = mine.count >= maxPerAddress_;
    const bool serverFull = total_ >= maxTotal_;
    if (addressFull || serverFull) {
      uint64_t gives = 0;
      if (!mine.waiting.empty()) gives = mine.waiting.begin()->second;
      else if (!addressFull && !waiting_.empty()) gives = waiting_.begin()->second;
      if (!gives) {
        if (mine.count == 0) perAddress_.erase(address);
        return 0;
      }
      auto it = entries_.find(gives);
      victim = it->second.conn.lock();
      RemoveLocked(it);
    }
    // The victim may have been the last of its address: look the new one's entry up again.
    PerAddress& now = perAddress_[address];
    const uint64_t id = ++lastId_;
    auto it = entries_.emplace(id, Entry{address, conn}).first;
    ++now.count;
    ++total_;
    WaitLocked(it, now);
    return id;
  }

  // The connection waits for its client (true) or has a request being answered (false). False
  // when it has given way meanwhile: it is to be closed and its request, if any, dropped.
  bool SetWaiting(uint64_t id, bool waiting) {
    std::lock_guard lock(mu_);
    auto it = entries_.find(id);
    if (it == entries_.end()) return false;
    auto& mine = perAddress_[it->second.address];
    if (waiting) {
      WaitLocked(it, mine);
    } else {
      UnwaitLocked(it, mine);
    }
    return true;
  }

  // Bytes of a request arrived: its silence starts again. False when it has given way meanwhile.
  bool Heard(uint64_t id) { return SetWaiting(id, true); }

  void Release(uint64_t id) {
    std::lock_guard lock(mu_);
    auto it = entries_.find(id);
    if (it != entries_.end()) RemoveLocked(it);
  }

 private:
  // (when it was last heard from, as a running count; id): the set's first is the most silent.
  using Silence = std::pair<uint64_t, uint64_t>;
  struct Entry {
    std::string address;
    std::weak_ptr<Connection> conn;
    uint64_t heard = 0;  // 0: not waiting
  };
  struct PerAddress {
    size_t count = 0;
    std::set<Silence> waiting;
  };
  void WaitLocked(std::map<uint64_t, Entry>::iterator it, PerAddress& mine) {
    UnwaitLocked(it, mine);
    it->second.heard = ++lastHeard_;
    mine.waiting.emplace(it->second.heard, it->first);
    waiting_.emplace(it->second.heard, it->first);
  }
  void UnwaitLocked(std::map<uint64_t, Entry>::iterator it, PerAddress& mine) {
    if (!it->second.heard) return;
    mine.waiting.erase({it->second.heard, it->first});
    waiting_.erase({it->second.heard, it->first});
    it->second.heard = 0;
  }
  void RemoveLocked(std::map<uint64_t, Entry>::iterator it) {
    auto a = perAddress_.find(it->second.address);
    if (a != perAddress_.end()) {
      a->second.waiting.erase({it->second.heard, it->first});
      if (--a->second.count == 0) perAddress_.erase(a);
    }
    waiting_.erase({it->second.heard, it->first});
    --total_;
    entries_.erase(it);
  }

  std::mutex mu_;
  size_t total_ = 0;
  uint64_t lastId_ = 0;
  uint64_t lastHeard_ = 0;
  std::map<uint64_t, Entry> entries_;
  std::set<Silence> waiting_;
  std::unordered_map<std::string, PerAddress> perAddress_;
  const size_t maxTotal_, maxPerAddress_;
};

// Errors of the request parser that mean the client sent something that is not HTTP (rather than
// closing or stalling): they get a 400 before the connection closes.
bool IsMalformed(const beast::error_code& ec) {
  if (ec.category() != bhttp::make_error_code(bhttp::error::bad_method).category()) return false;
  return ec != bhttp::error::end_of_stream && ec != bhttp::error::partial_message &&
         ec != bhttp::error::need_more && ec != bhttp::error::need_buffer;
}

class Connection : public std::enable_shared_from_this<Connection> {
 public:
  Connection(tcp::socket socket, const ServerOptions& options, const Handler& handler,
             std::shared_ptr<ConnectionTable> table, std::string address)
      : stream_(std::move(socket)),
        options_(options),
        handler_(handler),
        table_(std::move(table)),
        address_(std::move(address)) {}
  ~Connection() {
    if (id_) table_->Release(id_);
  }

  // Admitted to the table as `id`: starts reading its first request.
  void Begin(uint64_t id) {
    id_ = id;
    net::dispatch(stream_.get_executor(), [self = shared_from_this()] { self->Read(); });
  }

  // Gave way to a newer connection: closed on its own strand.
  void Evict() {
    net::post(stream_.get_executor(), [self = shared_from_this()] { self->Close(); });
  }

  void Refuse() {
    beast::error_code ec;
    stream_.socket().close(ec);
  }

 private:
  void Read() {
    if (!table_->SetWaiting(id_, true)) {
      Close();
      return;
    }
    parser_.emplace();
    parser_->body_limit(options_.bodyLimit);
    parser_->header_limit(static_cast<std::uint32_t>(options_.headerLimit));
    stream_.expires_after(options_.readTimeout);
    ReadSome();
  }

  // The request is read and parsed piece by piece as it arrives (Beast's own read waits for a
  // whole header before it reports anything), so that every piece tells the table the client is
  // still sending; the time-out set in Read still bounds the whole request.
  void ReadSome() {
    for (;;) {
      if (buffer_.size() == 0) break;
      beast::error_code ec;
      buffer_.consume(parser_->put(buffer_.data(), ec));
      if (ec == bhttp::error::need_more) break;
      if (ec || parser_->is_done()) {
        OnRead(ec);
        return;
      }
    }
    auto space = beast::read_size(buffer_, 65536);
    if (space == 0) {
      OnRead(bhttp::error::header_limit);
      return;
    }
    stream_.async_read_some(buffer_.prepare(space), [self = shared_from_this()](beast::error_code ec, std::size_t n) {
      self->buffer_.commit(n);
      if (ec == net::error::eof) {
        if (!self->parser_->got_some()) {
          self->OnRead(bhttp::error::end_of_stream);
          return;
        }
        beast::error_code eof;
        self->parser_->put_eof(eof);
        self->OnRead(eof ? eof : (self->parser_->is_done() ? beast::error_code() : bhttp::error::partial_message));
        return;
      }
      if (ec) {
        self->OnRead(ec);
        return;
      }
      if (!self->table_->Heard(self->id_)) {
        self->Close();
        return;
      }
      self->ReadSome();
    });
  }

  void OnRead(beast::error_code ec) {
    // From here on the connection is being answered and never gives way; one that gave way just
    // before is closed and what it sent is dropped.
    if (!table_->SetWaiting(id_, false)) {
      Close();
      return;
    }
    if (ec == bhttp::error::body_limit || ec == bhttp::error::header_limit) {
      Response r;
      r.status = 413;
      r.body = "Request too large";
      keepAlive_ = false;
      version_ = 11;
      Write(std::move(r));
      return;
    }
    if (IsMalformed(ec)) {
      Response r;
      r.status = 400;
      r.body = "Bad request";
      keepAlive_ = false;
      version_ = 11;
      head_ = false;
      Write(std::move(r));
      return;
    }
    if (ec) {
      Close();
      return;
    }
    auto msg = parser_->release();
    head_ = msg.method() == bhttp::verb::head;
    keepAlive_ = msg.keep_alive();
    version_ = msg.version();
    acceptsDeflate_ = AcceptsEncoding(msg[bhttp::field::accept_encoding], "deflate");
    Request req;
    req.method = std::string(msg.method_string());
    req.target = std::string(msg.target());
    req.body = std::move(msg.body());
    req.userAgent = std::string(msg[bhttp::field::user_agent]);
    req.cookieHeader = std::string(msg[bhttp::field::cookie]);
    req.ifNoneMatch = std::string(msg[bhttp::field::if_none_match]);
    req.acceptEncoding = std::string(msg[bhttp::field::accept_encoding]);
    req.acceptsDeflate = acceptsDeflate_;
    req.remoteAddress = address_;
    // The answer may take as long as the application needs (it bounds that itself).
    stream_.expires_never();
    auto once = std::make_shared<std::atomic<bool>>(false);
    Responder responder = [self = shared_from_this(), once](Response r) {
      if (once->exchange(true)) return;
      net::post(self->stream_.get_executor(),
                [self, r = std::move(r)]() mutable { self->Write(std::move(r)); });
    };
    try {
      handler_(std::move(req), responder);
    } catch (const std::exception&) {
      Response r;
      r.status = 500;
      r.body = "Internal error";
      responder(std::move(r));
    }
  }

  void Write(Response r) {
    auto res = std::make_shared<bhttp::response<bhttp::string_body>>();
    res->version(version_);
    res->result(static_cast<unsigned>(r.status));
    if (res->reason().empty()) res->reason(ReasonOr(r.status));
    res->set(bhttp::field::server, "ewaiter");
    res->set(bhttp::field::content_type, r.contentType);
    for (auto& [k, v] : r.headers) res->set(k, v);
    if (acceptsDeflate_ && r.compressible && r.body.size() > 512) {
      try {
        r.body = Deflate(r.body);
        res->set(bhttp::field::content_encoding, "deflate");
        res->set(bhttp::field::vary, "Accept-Encoding");
      } catch (const std::exception&) {
      }
    }
    res->body() = std::move(r.body);
    res->keep_alive(keepAlive_);
    res->prepare_payload();
    // A HEAD answer carries the headers of the GET answer, Content-Length included, and no body.
    if (head_) res->body().clear();
    stream_.expires_after(options_.writeTimeout);
    bhttp::async_write(stream_, *res, [self = shared_from_this(), res](beast::error_code ec, std::size_t) {
      if (ec || !self->keepAlive_) {
        self->Close();
        return;
      }
      self->Read();
    });
  }

  void Close() {
    beast::error_code ec;
    stream_.socket().shutdown(tcp::socket::shutdown_send, ec);
    stream_.socket().close(ec);
  }

  beast::tcp_stream stream_;
  beast::flat_buffer buffer_;
  std::optional<bhttp::request_parser<bhttp::string_body>> parser_;
  const ServerOptions& options_;
  const Handler& handler_;
  std::shared_ptr<ConnectionTable> table_;
  const std::string address_;
  uint64_t id_ = 0;
  bool head_ = false;
  bool keepAlive_ = true;
  unsigned version_ = 11;
  bool acceptsDeflate_ = false;
};

}  // namespace

struct Server::Impl {
  ServerOptions options;
  Handler handler;
  net::io_context ioc;
  std::optional<net::executor_work_guard<net::io_context::executor_type>> work;
  // The acceptor, its handlers, its back-off timer and its close all run on this strand: an
  // accept handler never sees the acceptor half closed by Stop on another thread.
  net::strand<net::io_context::executor_type> strand{net::make_strand(ioc)};
  tcp::acceptor acceptor{strand};
  net::steady_timer backoff{strand};
  std::shared_ptr<ConnectionTable> table;
  std::vector<std::thread> threads;
  uint16_t port = 0;
  std::mutex mu;
  bool running = false;

  void Accept() {
    acceptor.async_accept(net::make_strand(ioc), [this](beast::error_code ec, tcp::socket socket) {
      if (ec == net::error::operation_aborted || !acceptor.is_open()) return;
      if (ec == net::error::no_descriptors || ec == net::error::no_buffer_space || ec == net::error::no_memory) {
        // Out of handles: retrying at once only spins; the pending connection waits in the
        // backlog until a handle is free.
        backoff.expires_after(std::chrono::milliseconds(100));
        backoff.async_wait([this](beast::error_code tec) {
          if (tec != net::error::operation_aborted && acceptor.is_open()) Accept();
        });
        return;
      }
      if (!ec) {
        beast::error_code nec;
        auto ep = socket.remote_endpoint(nec);
        std::string address = nec ? std::string() : ep.address().to_string();
        socket.set_option(tcp::no_delay(true), nec);
        auto conn = std::make_shared<Connection>(std::move(socket), options, handler, table, address);
        std::shared_ptr<Connection> victim;
        if (uint64_t id = table->Admit(address, conn, victim)) {
          if (victim) victim->Evict();
          conn->Begin(id);
        } else {
          conn->Refuse();
        }
      }
      Accept();
    });
  }
};

Server::Server(ServerOptions options, Handler handler) : impl_(std::make_unique<Impl>()) {
  impl_->options = std::move(options);
  impl_->handler = std::move(handler);
}

Server::~Server() { Stop(); }

void Server::Start() {
  std::lock_guard lock(impl_->mu);
  if (impl_->running) return;
  beast::error_code ec;
  auto address = net::ip::make_address(impl_->options.address, ec);
  if (ec) throw std::runtime_error("Invalid listening address " + impl_->options.address);
  tcp::endpoint ep(address, impl_->options.port);
  impl_->acceptor.open(ep.protocol(), ec);
  if (!ec) impl_->acceptor.set_option(net::socket_base::reuse_address(true), ec);
  if (!ec) impl_->acceptor.bind(ep, ec);
  if (ec == net::error::address_in_use || ec == net::error::access_denied) {
    beast::error_code ignore;
    impl_->acceptor.close(ignore);
    std::string what = "Port " + std::to_string(impl_->options.port) +
                       (ec == net::error::address_in_use ? " is already in use by another process"
                                                         : " may not be used by this process");
    throw EPortInUse(what);
  }
  if (!ec) impl_->acceptor.listen(net::socket_base::max_listen_connections, ec);
  if (ec) {
    beast::error_code ignore;
    impl_->acceptor.close(ignore);
    throw std::runtime_error("Cannot listen on port " + std::to_string(impl_->options.port) + ": " +
                             ec.message());
  }
  impl_->port = impl_->acceptor.local_endpoint().port();
  impl_->table = std::make_shared<ConnectionTable>(impl_->options.maxConnections,
                                                   impl_->options.maxConnectionsPerAddress);
  impl_->work.emplace(impl_->ioc.get_executor());
  net::post(impl_->strand, [this] { impl_->Accept(); });
  int n = impl_->options.threads > 0 ? impl_->options.threads : 1;
  for (int i = 0; i < n; ++i) impl_->threads.emplace_back([this] { impl_->ioc.run(); });
  impl_->running = true;
}

void Server::Stop() {
  std::lock_guard lock(impl_->mu);
  if (!impl_->running) return;
  // Close on the acceptor's strand and wait for it while the I/O threads still run.
  std::promise<void> closed;
  net::post(impl_->strand, [this, &closed] {
    beast::error_code ec;
    impl_->acceptor.close(ec);
    impl_->backoff.cancel();
    closed.set_value();
  });
  closed.get_future().wait();
  impl_->work.reset();
  impl_->ioc.stop();
  for (auto& t : impl_->threads) t.join();
  impl_->threads.clear();
  impl_->running = false;
}

uint16_t Server::Port() const { return impl_->port; }

}  // namespace uni::http
