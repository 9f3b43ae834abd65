#include "platform/web/session/webserver.h"

#include <cctype>
#include <fstream>
#include <sstream>
#include <vector>

#include "platform/json/json.h"

namespace uni {

namespace {

// The client as the build leaves it in the framework folder: ewaiter.json names the style sheet
// and, for each of Ionic's modes, the entry script and the modules the entry imports; the files it
// names sit under hashed/ and are named by their content, so the browser keeps them for good.
constexpr std::string_view kClientDir = "1579_unim/";
constexpr std::string_view kHashedDir = "1579_unim/hashed/";
constexpr std::string_view kForever = "public, max-age=31536000, immutable";

struct ClientScript {
  std::string script;
  std::vector<std::string> preload;
};

struct ClientFiles {
  std::string style = "ewaiter.css";
  // By mode ("md", "ios"); without a list, the plain name.
  std::vector<std::pair<std::string, ClientScript>> modes;
};

bool PlainName(const std::string& s) {
  if (s.empty() || s.size() > 200 || s.front() == '/' || s.find("..") != std::string::npos) return false;
  for (char c : s)
    if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_' || c == '.' || c == '/'))
      return false;
  return true;
}

bool ModeName(const std::string& s) {
  if (s.empty() || s.size() > 8) return false;
  for (char c : s)
    if (!std::islower(static_cast<unsigned char>(c))) return false;
  return true;
}

// Read for every page (a few hundred bytes): a rebuilt client is picked up without a restart. A
// missing or unreadable list leaves the plain names; names that could leave the folder are dropped.
ClientFiles ReadClientFiles(const std::string& root) {
  ClientFiles files;
  const ClientScript plain{"ewaiter.js", {}};
  std::ifstream in(root + std::string(kClientDir) + "ewaiter.json", std::ios::binary);
  json j = json::object();
  if (in) {
    std::ostringstream text;
    text << in.rdbuf();
    if (jsonmodel::Parse(text.str(), j) != jsonmodel::ReadStatus::Complete) j = json::object();
  }
  if (j.is_object()) {
    if (j.contains("style") && j["style"].is_string() && PlainName(j["style"].get<std::string>())) files.style = j["style"];
    if (j.contains("modes") && j["modes"].is_object()) {
      for (const auto& [mode, m] : j["modes"].items()) {
        if (!ModeName(mode) || !m.is_object() || !m.contains("script") || !m["script"].is_string() ||
            !PlainName(m["script"].get<std::string>()))
          continue;
        ClientScript cs{m["script"], {}};
        if (m.contains("preload") && m["preload"].is_array())
          for (const auto& p : m["preload"])
            if (p.is_string() && PlainName(p.get<std::string>())) cs.preload.push_back(p);
        files.modes.emplace_back(mode, std::move(cs));
      }
    }
  }
  if (files.modes.empty()) files.modes.emplace_back("md", plain);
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

// Picks the client build of the session's mode and asks for it with the modules its entry imports.
// The themes "ios" and "material" name their mode; any other theme takes the device's, as Ionic
// itself would choose: ios on iPhones and iPads (an iPad may present itself as a Mac with a touch
// screen), md elsewhere. The client runs Ionic in the mode of the build it belongs to.
constexpr std::string_view kLoadClient =
    "(function(){var b=JSON.parse(document.getElementById('ewaiter-boot').textContent),c=b.client||{},"
    "t=String(b.theme||'').trim().toLowerCase(),u=navigator.userAgent||'',"
    "m=t==='ios'?'ios':t==='material'?'md':(/iPhone|iPod|iPad/i.test(u)||/Macintosh/i.test(u)&&"
    "!!(window.matchMedia&&matchMedia('(any-pointer:coarse)').matches))?'ios':'md',"
    "f=c[m]||c.md||c[Object.keys(c)[0]];if(!f)return;"
    "(f.preload||[]).forEach(function(p){var l=document.createElement('link');l.rel='modulepreload';l.href=p;"
    "document.head.appendChild(l);});"
    "var s=document.createElement('script');s.type='module';s.src=f.script;document.head.appendChild(s);})();";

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
    } catch (const ESessionRefused&) {
      // Why is in the log; the user is told in the server module's words.
      responder(Unavailable());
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

http::Response WebServer::Unavailable() const {
  http::Response r = TextResponse(503, config_.unavailableMessage);
  r.headers.emplace_back("Cache-Control", "no-store");
  r.headers.emplace_back("Retry-After", "60");
  return r;
}

void WebServer::CreatePage(const http::Request& request, const http::Responder& responder) {
  sessions_->Create(request, [this, responder](Session& session, const std::string& error) {
    if (session.EndedInStart()) {
      // It gave way to a newer page, or the server stops: nothing failed.
      responder(Unavailable());
      return;
    }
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
  const ClientFiles files = ReadClientFiles(config_.frameworkRoot);
  const std::string base = "/cgi/" + std::string(kClientDir);
  json client = json::object();
  for (const auto& [mode, cs] : files.modes) {
    json preload = json::array();
    for (const auto& p : cs.preload) preload.push_back(base + p);
    client[mode] = {{"script", base + cs.script}, {"preload", std::move(preload)}};
  }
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
      {"client", std::move(client)},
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
  html += "<link rel=\"preload\" as=\"style\" id=\"ewaiter-style\" href=\"" + base + files.style + "\">\n";
  html += "<style id=\"ewaiter-custom-css\">\n" + css + "\n</style>\n";
  html += "<style>" + std::string(kLoadingSignCss) + "</style>\n";
  html += "<script type=\"application/json\" id=\"ewaiter-boot\">" +
          ScriptSafe(boot.dump(-1, ' ', false, json::error_handler_t::replace)) + "</script>\n";
  html += "<script>" + std::string(kEarlyStart) + "</script>\n";
  // The modules the entry imports are asked for with it, not one import level after another.
  html += "<script>" + std::string(kLoadClient) + "</script>\n";
  html += "</head>\n<body><div id=\"ewaiter-loading\" role=\"status\">" + HtmlEscape(session.LoadingMessage()) +
          "</div></body>\n</html>\n";
  return html;
}

}  // namespace uni
