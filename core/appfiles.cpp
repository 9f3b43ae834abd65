/*
 * Finds the files beside the running executable and appends lines to its log file. GetAppFileName
 * comes from a mutex-guarded test override or from /proc, and the folder, framework folder and
 * .ini/.log names are all built from it. WriteLogLine and WriteTerminalLogLine build a dated line
 * and pass it to AppendLine. AppendLine converts it from UTF-8 to the locale's codeset, found
 * once, and appends it under a process-wide lock, swallowing every failure.
 */
#include "appfiles.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <iconv.h>
#include <langinfo.h>
#include <locale.h>
#include <limits.h>
#include <mutex>
#include <unistd.h>

#include "platform/rtl/sysutils.h"

namespace {
std::mutex& OverrideMutex() {
  static std::mutex m;
  return m;
}
std::string& OverridePath() {
  static std::string p;
  return p;
}
}  // namespace

void appfiles::OverrideAppFileName(const std::string& path) {
  std::lock_guard<std::mutex> g(OverrideMutex());
  OverridePath() = path;
}

std::string GetAppFileName() {
  {
    std::lock_guard<std::mutex> g(OverrideMutex());
    // A set override wins over /proc, and its copy is taken while the lock is held.
    if (!OverridePath().empty()) return OverridePath();
  }
  char buf[PATH_MAX + 1];
  // readlink adds no terminator, so reading at most PATH_MAX bytes leaves room for the one written
  // at buf[n].
  ssize_t n = readlink("/proc/self/exe", buf, PATH_MAX);
  if (n <= 0) return {};
  buf[n] = '\0';
  char resolved[PATH_MAX + 1];
  // When realpath fails, the link target is returned as it was read.
  if (!realpath(buf, resolved)) return std::string(buf, static_cast<size_t>(n));
  return resolved;
}

std::string GetAppDir() {
  std::string p = GetAppFileName();
  size_t slash = p.rfind('/');
  // The trailing slash is kept: "/opt/pos/app" gives "/opt/pos/". A path with no slash, or an
  // empty one, gives "".
  return slash == std::string::npos ? std::string() : p.substr(0, slash + 1);
}

std::string GetFrameworkDir(std::string_view name) {
  std::string dir = GetAppDir() + "cgi/";
  if (!name.empty()) dir += "1579_" + std::string(name) + "/";
  return dir;
}

std::string GetAppFileNameExt(std::string_view ext) {
  std::string p = GetAppFileName();
  size_t slash = p.rfind('/');
  size_t dot = p.rfind('.');
  // Only a dot after the last slash counts: "/opt/v1.2/app" with ".log" gives "/opt/v1.2/app.log",
  // while "/opt/pos/app.bin" gives "/opt/pos/app.log".
  if (dot != std::string::npos && (slash == std::string::npos || dot > slash)) p.erase(dot);
  return p + std::string(ext);
}

std::string GetIniFileName() { return GetAppFileNameExt(".ini"); }
std::string GetLogFileName() { return GetAppFileNameExt(".log"); }

const std::string& appfiles::LogCharset() {
  // Worked out once, at the first call; later calls return the cached name.
  static const std::string cs = [] {
    std::string r = "UTF-8";
    // The empty locale name takes LC_CTYPE from the environment; if that locale cannot be made,
    // the result stays UTF-8.
    locale_t loc = newlocale(LC_CTYPE_MASK, "", static_cast<locale_t>(0));
    if (loc == static_cast<locale_t>(0)) return r;
    std::string code = nl_langinfo_l(CODESET, loc);
    freelocale(loc);
    if (!code.empty() && code != "ANSI_X3.4-1968" && code != "ASCII") r = code;
    return r;
  }();
  return cs;
}

std::string appfiles::ToCharset(std::string_view utf8, const std::string& charset) {
  if (rtl::SameText(charset, "UTF-8") || rtl::SameText(charset, "UTF8")) return std::string(utf8);
  iconv_t cd = iconv_open(charset.c_str(), "UTF-8");
  // If iconv cannot open the charset, the text goes out unconverted.
  if (cd == reinterpret_cast<iconv_t>(-1)) return std::string(utf8);
  std::string out;
  out.reserve(utf8.size());
  char* in = const_cast<char*>(utf8.data());
  size_t inLeft = utf8.size();
  char buf[256];
  while (inLeft > 0) {
    char* o = buf;
    size_t oLeft = sizeof buf;
    // iconv advances in and o past what it converted, so the next line appends exactly that part,
    // even when it stops early.
    size_t r = iconv(cd, &in, &inLeft, &o, &oLeft);
    out.append(buf, static_cast<size_t>(o - buf));
    if (r == static_cast<size_t>(-1)) {
      // E2BIG only means buf is full, so the loop runs again with an empty buf.
      if (errno == E2BIG) continue;
      // Not representable or not valid UTF-8: one "?" for the whole character.
      out += '?';
      // Skips the lead byte and its 10xxxxxx continuation bytes: for the bytes E2 82 AC, skip ends
      // at 3.
      size_t skip = 1;
      while (skip < inLeft && (static_cast<unsigned char>(in[skip]) & 0xC0) == 0x80) ++skip;
      in += skip;
      inLeft -= skip;
    }
  }
  char* o = buf;
  size_t oLeft = sizeof buf;
  // A call with no input writes any closing shift sequence that a stateful encoding needs.
  iconv(cd, nullptr, nullptr, &o, &oLeft);
  out.append(buf, static_cast<size_t>(o - buf));
  iconv_close(cd);
  return out;
}

void appfiles::AppendLine(const std::string& fileName, std::string_view line) {
  try {
    std::string data = ToCharset(line, LogCharset());
    data += "\r\n";
    static std::mutex logMutex;
    // Each line is opened, written, flushed and closed under the lock, so lines from different
    // threads never interleave.
    std::lock_guard<std::mutex> g(logMutex);
    FILE* f = std::fopen(fileName.c_str(), "ab");
    if (!f) return;
    std::fwrite(data.data(), 1, data.size(), f);
    std::fflush(f);
    std::fclose(f);
  } catch (...) {
    // A lost log line must never disturb the caller.
  }
}

namespace {
// One entry per line: the lines after the first of a multi-line text (a database error) follow
// indented, so no continuation can pass for an entry of its own.
void AppendIndented(std::string& line, std::string_view text) {
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c == '\r' || c == '\n') {
      if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
      // A break at the very end adds nothing: "a\r\nb" becomes "a\r\n\tb", and "a\n" becomes "a".
      if (i + 1 < text.size()) line += "\r\n\t";
    } else {
      line.push_back(c);
    }
  }
}
}  // namespace

void WriteLogLine(std::string_view text) {
  try {
    const auto& fs = rtl::ProcessFormats();
    rtl::TDateTime now = rtl::Now();
    std::string line = rtl::FormatDateTime(fs.ShortDateFormat, now, fs) + "\t" +
                       rtl::FormatDateTime(fs.LongTimeFormat, now, fs) + "\t";
    AppendIndented(line, text);
    appfiles::AppendLine(GetLogFileName(), line);
  } catch (...) {
  }
}

void WriteTerminalLogLine(std::string_view text) {
  try {
    const auto& fs = rtl::ProcessFormats();
    // This form carries only the date, with no time column.
    std::string line = rtl::FormatDateTime(fs.ShortDateFormat, rtl::Now(), fs) + "\t";
    // The card terminal's requests and replies are logged whole, as the terminal exchanged them.
    line.append(text);
    appfiles::AppendLine(GetLogFileName(), line);
  } catch (...) {
  }
}
