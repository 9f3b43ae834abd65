// The HTTP front of the web form layer. Everything outside platform/web/http talks to it through
// this header only; Beast and Asio stay behind it.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace uni::http {

struct Request {
  std::string method;   // "GET", "POST", ...
  std::string target;   // path and query as sent
  std::string body;
  std::string userAgent;
  std::string cookieHeader;
  std::string ifNoneMatch;
  std::string remoteAddress;
  std::string acceptEncoding;  // as sent
  bool acceptsDeflate = false;
};

using Headers = std::vector<std::pair<std::string, std::string>>;

struct Response {
  int status = 200;
  std::string contentType = "text/plain; charset=utf-8";
  std::string body;
  Headers headers;
  // Text answers are deflated when the browser accepts it; downloads never are.
  bool compressible = true;
};

// Hands the answer back to the connection. Call it once, from any thread; later calls are ignored.
using Responder = std::function<void(Response)>;
using Handler = std::function<void(Request&&, Responder)>;

// The port the server was asked for is held by another process.
class EPortInUse : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct ServerOptions {
  std::string address = "0.0.0.0";
  uint16_t port = 8077;  // 0: any free port (tests)
  int threads = 2;
  size_t bodyLimit = 1 << 20;
  size_t headerLimit = 16 << 10;
  std::chrono::milliseconds readTimeout{30000};   // a whole request, and keep-alive idle time
  std::chrono::milliseconds writeTimeout{30000};
  // Open connections, in all and from one address. At a cap, of the connections waiting for their
  // client the one silent longest (since its last byte, or since it was admitted or answered) is
  // closed to let the new one in (one of its own address first); when none is waiting, the new one
  // is closed as soon as it is accepted.
  size_t maxConnections = 2000;
  size_t maxConnectionsPerAddress = 200;
};

class Server {
 public:
  Server(ServerOptions options, Handler handler);
  ~Server();
  Server(const Server&) = delete;
  Server& operator=(const Server&) = delete;

  // Binds and starts accepting. Throws EPortInUse when the port is taken, std::runtime_error for
  // any other failure to listen.
  void Start();
  void Stop();
  uint16_t Port() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// Whether an Accept-Encoding header admits the content coding `coding` ("br", "gzip", "deflate"):
// named in the list without a weight of zero.
bool AcceptsEncoding(std::string_view header, std::string_view coding);

// zlib-wrapped deflate, which is what browsers expect for "Content-Encoding: deflate".
std::string Deflate(std::string_view data);
std::string Inflate(std::string_view data);  // for tests and the test client

// Serves `urlPath` (below the static prefix, e.g. "1579_unim/ewaiter.js") from `root`. Refuses
// anything that could leave the folder. `cacheControl` goes out as it stands; an ETag always does.
// A text file stored compressed beside itself (the same name with ".br" or ".gz" added) goes out as
// stored when the browser accepts that coding, brotli first.
Response ServeStaticFile(const std::string& root, std::string_view urlPath, const Request& request,
                         std::string_view cacheControl = "no-cache");
std::string_view ContentTypeFor(std::string_view path);

}  // namespace uni::http
