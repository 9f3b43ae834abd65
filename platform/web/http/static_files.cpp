/*
 * Serves files below a root folder as HTTP answers. ServeStaticFile checks the URL path with
 * SafePath, stats the file, takes its content type from its suffix, and prefers a stored .br or
 * .gz copy that the browser accepts. It builds the ETag from size and modification time, and a
 * matching If-None-Match gives a 304 without the file being read. Every failure, from a refused
 * path to a file that cannot be opened, answers 404.
 */
#include <sys/stat.h>

#include <fstream>
#include <sstream>

#include "platform/web/http/server.h"

namespace uni::http {

namespace {

bool EndsWith(std::string_view s, std::string_view suffix) {
  return s.size() >= suffix.size() && s.substr(s.size() - suffix.size()) == suffix;
}

// Only plain relative paths of ordinary segments: no "..", no hidden segments, no empty segments.
bool SafePath(std::string_view p) {
  // Example: "a/../b" fails at the ".." segment and "js/.env" at a hidden one; "css//x.css" and
  // "css/" fail at an empty segment, because the loop also reads the segment after a trailing
  // slash.
  if (p.empty() || p.front() == '/') return false;
  for (char c : p)
    if (c == '\\' || c == '\0' || static_cast<unsigned char>(c) < 0x20) return false;
  size_t start = 0;
  while (start <= p.size()) {
    size_t end = p.find('/', start);
    if (end == std::string_view::npos) end = p.size();
    std::string_view seg = p.substr(start, end - start);
    if (seg.empty() || seg.front() == '.') return false;
    start = end + 1;
  }
  return true;
}

Response NotFound() {
  Response r;
  r.status = 404;
  r.body = "Not found";
  return r;
}

}  // namespace

std::string_view ContentTypeFor(std::string_view path) {
  static const std::pair<std::string_view, std::string_view> kTypes[] = {
      {".js", "text/javascript; charset=utf-8"},  {".mjs", "text/javascript; charset=utf-8"},
      {".css", "text/css; charset=utf-8"},        {".json", "application/json; charset=utf-8"},
      {".svg", "image/svg+xml"},                  {".png", "image/png"},
      {".jpg", "image/jpeg"},                     {".jpeg", "image/jpeg"},
      {".ico", "image/x-icon"},                   {".woff2", "font/woff2"},
      {".woff", "font/woff"},                     {".html", "text/html; charset=utf-8"},
      {".map", "application/json; charset=utf-8"}, {".txt", "text/plain; charset=utf-8"},
  };
  // The first suffix in table order that matches wins. Matching is case-sensitive, so ".JS" falls
  // through to application/octet-stream.
  for (const auto& [ext, type] : kTypes)
    if (EndsWith(path, ext)) return type;
  return "application/octet-stream";
}

namespace {

std::string ETagOf(const struct stat& st) {
  // Example: a 1234-byte file modified at 5 s and 7 ns gives "1234-5000000007" in quotes. Any
  // change of size or time gives a new tag.
  return "\"" + std::to_string(st.st_size) + "-" +
         std::to_string(static_cast<long long>(st.st_mtim.tv_sec) * 1000000000LL + st.st_mtim.tv_nsec) + "\"";
}

bool RegularFile(const std::string& file, struct stat& st) {
  return stat(file.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// The codings a text file may be stored in beside itself, best first.
constexpr std::pair<std::string_view, std::string_view> kStoredCodings[] = {{"br", ".br"}, {"gzip", ".gz"}};

}  // namespace

Response ServeStaticFile(const std::string& root, std::string_view urlPath, const Request& request,
                         std::string_view cacheControl) {
  if (!SafePath(urlPath)) return NotFound();
  // root is joined with nothing in between, so it must end with its own separator.
  std::string file = root + std::string(urlPath);
  struct stat st {};
  if (!RegularFile(file, st)) return NotFound();
  Response r;
  std::string_view type = ContentTypeFor(urlPath);
  r.contentType = std::string(type);
  r.compressible = type.starts_with("text/") || type.starts_with("application/json") ||
                   type.starts_with("image/svg");
  // A stored compressed copy goes out as it is; the copy has an ETag of its own, so a cache never
  // takes one coding for the other.
  if (r.compressible) {
    bool stored = false;
    for (const auto& [coding, suffix] : kStoredCodings) {
      struct stat cst {};
      if (!RegularFile(file + std::string(suffix), cst)) continue;
      stored = true;
      if (!AcceptsEncoding(request.acceptEncoding, coding)) continue;
      file += suffix;
      st = cst;
      // The copy is already coded, so compressible is cleared to keep the server from deflating it
      // again. st now describes the copy, which gives it its own ETag.
      r.compressible = false;
      r.headers.emplace_back("Content-Encoding", std::string(coding));
      break;
    }
    // Vary goes out whenever a stored copy exists, whether chosen or not, since a different
    // Accept-Encoding would get a different body.
    if (stored) r.headers.emplace_back("Vary", "Accept-Encoding");
  }
  std::string etag = ETagOf(st);
  r.headers.emplace_back("ETag", etag);
  r.headers.emplace_back("Cache-Control", std::string(cacheControl));
  if (request.ifNoneMatch == etag) {
    r.status = 304;
    return r;
  }
  std::ifstream in(file, std::ios::binary);
  if (!in) return NotFound();
  std::ostringstream ss;
  ss << in.rdbuf();
  r.body = ss.str();
  return r;
}

}  // namespace uni::http
