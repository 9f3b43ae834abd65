// The web server of the application: HTTP routes onto sessions, the page, the framework files.
#pragma once

#include <memory>
#include <string>

#include "platform/web/http/server.h"
#include "platform/web/session/manager.h"
#include "platform/web/session/session.h"

namespace uni {

class WebServer {
 public:
  explicit WebServer(WebConfig config);
  ~WebServer();
  WebServer(const WebServer&) = delete;
  WebServer& operator=(const WebServer&) = delete;

  // Throws http::EPortInUse when the port is taken.
  void Start();
  // Ends every session in order, then stops serving.
  void Stop();
  uint16_t Port() const;
  SessionManager& Sessions() { return *sessions_; }
  const WebConfig& Config() const { return config_; }

  static constexpr std::string_view kAjaxPath = "/ajax";

 private:
  void Handle(http::Request&& request, http::Responder responder);
  std::string Page(Session& session) const;
  void CreatePage(const http::Request& request, const http::Responder& responder);
  // A page refused for the caps (or while the server stops): 503 with the unavailable message.
  http::Response Unavailable() const;

  WebConfig config_;
  std::unique_ptr<SessionManager> sessions_;
  std::unique_ptr<http::Server> http_;
  bool started_ = false;
};

// Escapes text for HTML content and attribute values.
std::string HtmlEscape(std::string_view text);
// The same, appended to `out` (a caller that fills many cells keeps their buffers).
void AppendHtmlEscaped(std::string_view text, std::string& out);

}  // namespace uni
