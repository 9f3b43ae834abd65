/*
 * Decides whether an Accept-Encoding header admits a content coding, and wraps zlib's one-shot
 * compression and streamed decompression. AcceptsEncoding splits the header at commas, then each
 * element at semicolons, matches the coding case-insensitively, and reads any q weight through
 * ZeroWeight. Deflate and Inflate stand apart from it and throw std::runtime_error when zlib
 * reports an error.
 */
#include <zlib.h>

#include <cctype>
#include <stdexcept>

#include "platform/web/http/server.h"

namespace uni::http {

namespace {

std::string_view Trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

bool SameToken(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) return false;
  return true;
}

// A weight of "0", "0.", "0.0" ... refuses the coding; anything else admits it.
bool ZeroWeight(std::string_view q) {
  // Example: "0", "0." and "0.000" give true; "0.5", "1", "00" and the empty string give false, so
  // a weight that cannot be read admits the coding.
  if (q.empty() || q.front() != '0') return false;
  q.remove_prefix(1);
  if (q.empty()) return true;
  if (q.front() != '.') return false;
  q.remove_prefix(1);
  for (char c : q)
    if (c != '0') return false;
  return true;
}

}  // namespace

bool AcceptsEncoding(std::string_view header, std::string_view coding) {
  while (!header.empty()) {
    size_t comma = header.find(',');
    std::string_view element = header.substr(0, comma);
    header = comma == std::string_view::npos ? std::string_view() : header.substr(comma + 1);
    size_t semi = element.find(';');
    // Only the first element naming the coding decides, and later mentions are never read. A "*"
    // element is compared as a token like any other.
    if (!SameToken(Trim(element.substr(0, semi)), coding)) continue;
    bool refused = false;
    while (semi != std::string_view::npos) {
      element = element.substr(semi + 1);
      semi = element.find(';');
      std::string_view param = Trim(element.substr(0, semi));
      // When an element has more than one q parameter, the last one decides: "deflate;q=0;q=1"
      // admits.
      if (param.size() >= 2 && (param[0] == 'q' || param[0] == 'Q') && param[1] == '=')
        refused = ZeroWeight(Trim(param.substr(2)));
    }
    return !refused;
  }
  return false;
}

std::string Deflate(std::string_view data) {
  uLongf bound = compressBound(static_cast<uLong>(data.size()));
  std::string out(bound, '\0');
  // compressBound gives the worst-case size, so a single call at level 6 suffices. zlib writes the
  // real length back into bound, which resize then keeps.
  int rc = compress2(reinterpret_cast<Bytef*>(out.data()), &bound,
                     reinterpret_cast<const Bytef*>(data.data()), static_cast<uLong>(data.size()), 6);
  if (rc != Z_OK) throw std::runtime_error("deflate failed");
  out.resize(bound);
  return out;
}

std::string Inflate(std::string_view data) {
  z_stream zs{};
  if (inflateInit(&zs) != Z_OK) throw std::runtime_error("inflate init failed");
  zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  zs.avail_in = static_cast<uInt>(data.size());
  std::string out;
  char buf[16384];
  int rc;
  do {
    zs.next_out = reinterpret_cast<Bytef*>(buf);
    zs.avail_out = sizeof buf;
    rc = inflate(&zs, Z_NO_FLUSH);
    if (rc != Z_OK && rc != Z_STREAM_END) {
      inflateEnd(&zs);
      throw std::runtime_error("inflate failed");
    }
    // Each pass takes at most 16 KiB of output. The loop ends only at Z_STREAM_END, so input that
    // stops short ends in an error code from inflate, which throws.
    out.append(buf, sizeof buf - zs.avail_out);
  } while (rc != Z_STREAM_END);
  inflateEnd(&zs);
  return out;
}

}  // namespace uni::http
