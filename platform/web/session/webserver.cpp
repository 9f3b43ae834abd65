#include "platform/web/session/webserver.h"

#include <cctype>
#include <fstream>
#include <sstream>
#include <vector>

#include "platform/json/json.h"

namespace uni {

namespace {

// The client as the build leaves it in the framework folder: ewaiter.json names the entry script,
// the style sheet and the modules the entry imports; the files it names sit under hashed/ and are
// named by their content, so the browser keeps them for good.
constexpr std::string_view kClientDir = "1579_unim/";
constexpr std::string_view kHashedDir = "1579_unim/hashed/";
constexpr std::string_view kForever = "public, max-age=31536000, immutable";

struct ClientFiles {
  std::string script = "ewaiter.js";
  std::string style = "ewaiter.css";
  std::vector<std::string> preload;
};

bool PlainName(const std::string& s) {
  if (s.empty() || s.size() > 200 || s.front() == '/' || s.find("..") != std::string::npos) return false;
  for (char c : s)
    if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_' || c == '.' || c == '/'))
      return false;
  return true;
}

// Read for every page (a few hundred bytes): a rebuilt client is picked up without a restart. A
// missing or unreadable list leaves the plain names.
ClientFiles ReadClientFiles(const std::string& root) {
  ClientFiles files;
  std::ifstream in(root + std::string(kClientDir) + "ewaiter.json", std::ios::binary);
  if (!in) return files;
  std::ostringstream text;
  text << in.rdbuf();
  json j;
  if (jsonmodel::Parse(text.str(), j) != jsonmodel::ReadStatus::Complete || !j.is_object()) return files;
  auto name = [&](const char* key, std::string& into) {
    if (j.contains(key) && j[key].is_string() && PlainName(j[key].get<std::string>())) into = j[key];
  };
  name("script", files.script);
  name("style", files.style);
  if (j.contains("preload") && j["preload"].is_array())
    for (const auto& p : j["preload"])
      if (p.is_string() && PlainName(p.get<std::string>())) files.preload.push_back(p);
  return files;
}

// The start event goes from the page itself, before the client's files have arrived: the server
// builds the first form while they load. The client takes the answer (and the body, for a retry).
constexpr std::string_view kEarlyStart =
    "(function(){try{"
    "var b=JSON.parse(document.getElementById('ewaiter-boot').textContent),n=navigator.maxTouchPoints||0;"
    "var body=JSON.stringify({sid:b.sid,seq:1,viewport:{w:Math.round(innerWidth),h:Math.round(innerHeight)},"
    "event:{id:'',kind:'start',args:{touch:n>0||'ontouchstart' in window,maxTouchPoints:n}}});"
    "window.ewaiterStart={body:body,answer:fetch(b.ajax,{method:'POST',headers:{'Content-Type':'application/json'},"
    "body:body,credentials:'same-origin',cache:'no-store'})};"
    "}catch(e){}})();";

// The page's own loading sign: plain markup and style, painted before any file of the client has
// arrived, and taken away by the client when its first form is on screen.
constexpr std::string_view kLoadingSignCss =
    "#ewaiter-loading{position:fixed;inset:0;z-index:1;display:flex;flex-direction:column;"
    "align-items:center;justify-content:center;gap:16px;background:#fff;color:#1a1a1a;"
    "font:16px/1.4 system-ui,-apple-system,\"Segoe UI\",Roboto,sans-serif}"
    "#ewaiter-loading::before{content:\"\";width:40px;height:40px;box-sizing:border-box;"
    "border:4px solid #c9d3dd;border-top-color:#1270b4;border-radius:50%;"
    "animation:ewaiter-spin .9s linear infinite}"
    "@keyframes ewaiter-spin{to{transform:rotate(360deg)}}";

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

void AppendHtmlEscaped(std::string_view text, std::string& out) {
  out.reserve(out.size() + text.size());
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
}

std::string HtmlEscape(std::string_view text) {
  std::string out;
  AppendHtmlEscaped(text, out);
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
    std::string_view file = std::string_view(path).substr(5);
    responder(http::ServeStaticFile(config_.frameworkRoot, file, request,
                                    file.starts_with(kHashedDir) ? kForever : "no-cache"));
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
  // The style sheet is only announced: the client applies it (in this place, under the custom
  // rules) once it has arrived, so nothing holds back the first paint of the loading sign.
  const ClientFiles files = ReadClientFiles(config_.frameworkRoot);
  const std::string base = "/cgi/" + std::string(kClientDir);
  html += "<link rel=\"preload\" as=\"style\" id=\"ewaiter-style\" href=\"" + base + files.style + "\">\n";
  html += "<style id=\"ewaiter-custom-css\">\n" + css + "\n</style>\n";
  html += "<style>" + std::string(kLoadingSignCss) + "</style>\n";
  html += "<script type=\"application/json\" id=\"ewaiter-boot\">" +
          ScriptSafe(boot.dump(-1, ' ', false, json::error_handler_t::replace)) + "</script>\n";
  html += "<script>" + std::string(kEarlyStart) + "</script>\n";
  // The modules the entry imports are asked for with it, not one import level after another.
  for (const auto& p : files.preload) html += "<link rel=\"modulepreload\" href=\"" + base + p + "\">\n";
  html += "<script type=\"module\" src=\"" + base + files.script + "\"></script>\n";
  html += "</head>\n<body><div id=\"ewaiter-loading\" role=\"status\">" + HtmlEscape(session.LoadingMessage()) +
          "</div></body>\n</html>\n";
  return html;
}

}  // namespace uni
