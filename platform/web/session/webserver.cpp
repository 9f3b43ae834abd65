#include "platform/web/session/webserver.h"

namespace uni {

namespace {

constexpr std::string_view kFavicon =
    R"(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 64 64"><rect width="64" height="64" rx="12" fill="#3880ff"/>)"
    R"(<path d="M18 20h28v6H25v6h17v6H25v6h21v6H18z" fill="#fff"/></svg>)";

http::Response TextResponse(int status, std::string body) {
  http::Response r;
  r.status = status;
  r.body = std::move(body);
  return r;
}

// JSON inside a <script> element must not be able to close it.
std::string ScriptSafe(std::string json) {
  std::string out;
  out.reserve(json.size());
  for (size_t i = 0; i < json.size(); ++i) {
    if (json[i] == '<') {
      out += "\\u003c";
    } else {
      out.push_back(json[i]);
    }
  }
  return out;
}

}  // namespace

std::string HtmlEscape(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&#39;"; break;
      default: out.push_back(c);
    }
  }
  return out;
}

WebServer::WebServer(WebConfig config) : config_(std::move(config)) {
  sessions_ = std::make_unique<SessionManager>(config_);
  http::ServerOptions options;
  options.address = config_.listenAddress;
  options.port = config_.port;
  options.threads = config_.httpThreads;
  options.maxConnections = config_.maxConnections;
  options.maxConnectionsPerAddress = config_.maxConnectionsPerAddress;
  http_ = std::make_unique<http::Server>(
      options, [this](http::Request&& request, http::Responder responder) {
        Handle(std::move(request), std::move(responder));
      });
}

WebServer::~WebServer() { Stop(); }

void WebServer::Start() {
  if (started_) return;
  http_->Start();
  sessions_->Start();
  started_ = true;
}

void WebServer::Stop() {
  if (!started_) return;
  sessions_->Stop();
  http_->Stop();
  started_ = false;
}

uint16_t WebServer::Port() const { return http_->Port(); }

void WebServer::Handle(http::Request&& request, http::Responder responder) {
  std::string path = request.target.substr(0, request.target.find('?'));
  if (request.method == "POST" && path == kAjaxPath) {
    sessions_->Post(request, std::move(responder));
    return;
  }
  if (request.method != "GET" && request.method != "HEAD") {
    responder(TextResponse(405, "Method not allowed"));
    return;
  }
  if (path == "/" && request.method == "HEAD") {
    // The page's headers without a session behind them.
    http::Response r;
    r.contentType = "text/html; charset=utf-8";
    r.headers.emplace_back("Cache-Control", "no-store");
    responder(std::move(r));
    return;
  }
  if (path == "/") {
    try {
      CreatePage(request, responder);
    } catch (const ESessionRefused& e) {
      http::Response r = TextResponse(503, e.what());
      r.headers.emplace_back("Cache-Control", "no-store");
      r.headers.emplace_back("Retry-After", "60");
      responder(std::move(r));
    }
    return;
  }
  if (path.starts_with("/cgi/")) {
    responder(http::ServeStaticFile(config_.frameworkRoot, std::string_view(path).substr(5), request));
    return;
  }
  if (path == "/favicon.svg") {
    http::Response r;
    r.contentType = "image/svg+xml";
    r.headers.emplace_back("Cache-Control", "max-age=86400");
    r.body = std::string(kFavicon);
    responder(std::move(r));
    return;
  }
  responder(TextResponse(404, "Not found"));
}

void WebServer::CreatePage(const http::Request& request, const http::Responder& responder) {
  sessions_->Create(request, [this, responder](Session& session, const std::string& error) {
    if (!error.empty()) {
      http::Response r = TextResponse(500, config_.unavailableMessage + "\n" + error);
      r.headers.emplace_back("Cache-Control", "no-store");
      responder(std::move(r));
      return;
    }
    http::Response r;
    r.contentType = "text/html; charset=utf-8";
    r.headers.emplace_back("Cache-Control", "no-store");
    r.body = Page(session);
    responder(std::move(r));
  });
}

std::string WebServer::Page(Session& session) const {
  json boot = {
      {"sid", session.Id()},
      {"ajax", std::string(kAjaxPath)},
      {"title", config_.title},
      {"locale", config_.locale},
      {"theme", session.Theme()},
      {"big", session.PhoneBig()},
      {"loadingMessage", session.LoadingMessage()},
      {"invalidSessionMessage", config_.invalidSessionMessage},
      {"terminateMessage", config_.terminateMessage},
      {"unavailableMessage", config_.unavailableMessage},
      {"connectionErrorMessage", config_.connectionErrorMessage},
      {"connectionRetryMessage", config_.connectionRetryMessage},
      {"ajaxTimeout", config_.ajaxTimeout.count()},
      {"disabledKeys", session.DisabledKeys()},
  };
  std::string css = config_.customCss;
  // A style element ends at the first "</style"; custom rules never need "</".
  for (size_t p; (p = css.find("</")) != std::string::npos;) css.replace(p, 2, "< /");
  std::string html;
  html.reserve(2048 + css.size());
  html += "<!doctype html>\n<html lang=\"uk\">\n<head>\n<meta charset=\"utf-8\">\n";
  html += "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1, viewport-fit=cover";
  if (!session.UserScalable()) html += ", user-scalable=no";
  html += "\">\n<title>" + HtmlEscape(config_.title) + "</title>\n";
  html += "<link rel=\"icon\" href=\"/favicon.svg\">\n";
  html += "<link rel=\"stylesheet\" href=\"/cgi/1579_unim/ewaiter.css\">\n";
  html += "<style id=\"ewaiter-custom-css\">\n" + css + "\n</style>\n";
  html += "<script type=\"application/json\" id=\"ewaiter-boot\">" +
          ScriptSafe(boot.dump(-1, ' ', false, json::error_handler_t::replace)) + "</script>\n";
  html += "<script type=\"module\" src=\"/cgi/1579_unim/ewaiter.js\"></script>\n";
  html += "</head>\n<body></body>\n</html>\n";
  return html;
}

}  // namespace uni
