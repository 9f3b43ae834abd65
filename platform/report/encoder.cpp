/*
 * Turns a laid-out Document into a byte stream: ESC/POS for the printer, or plain text for
 * previews. Converter wraps one iconv descriptor from UTF-8 to the printer's character set and
 * replaces each character it cannot convert with "?". EncodeEscPos tracks the current bold and
 * double-size state, so a style command is written only when a line changes it. It resets both
 * styles before a feed, a cut and the end of the job.
 */
#include "encoder.h"

#include <iconv.h>

#include <algorithm>
#include <cerrno>
#include <stdexcept>

#include "value.h"

namespace report {

namespace {

class Converter {
 public:
  // iconv_open reports failure as (iconv_t)-1; that case becomes a runtime_error naming the
  // encoding.
  explicit Converter(const std::string& encoding) {
    cd_ = iconv_open(encoding.c_str(), "UTF-8");
    if (cd_ == reinterpret_cast<iconv_t>(-1)) throw std::runtime_error("unknown printer encoding \"" + encoding + "\"");
  }
  ~Converter() { iconv_close(cd_); }
  Converter(const Converter&) = delete;
  Converter& operator=(const Converter&) = delete;

  void Append(std::string_view utf8, std::string& out) {
    // Resets the conversion state so each line starts clean, whatever happened on the previous
    // line.
    iconv(cd_, nullptr, nullptr, nullptr, nullptr);
    char* in = const_cast<char*>(utf8.data());
    size_t inLeft = utf8.size();
    char buf[256];
    while (inLeft > 0) {
      char* o = buf;
      size_t oLeft = sizeof buf;
      size_t r = iconv(cd_, &in, &inLeft, &o, &oLeft);
      int err = errno;
      out.append(buf, static_cast<size_t>(o - buf));
      if (r != static_cast<size_t>(-1)) continue;
      // E2BIG only means buf is full. Its contents were already appended, so the loop continues
      // with the rest of the input.
      if (err == E2BIG) continue;
      // A character the code page lacks (or a broken sequence): one "?" for the whole character.
      size_t skip = 1;
      while (skip < inLeft && (static_cast<unsigned char>(in[skip]) & 0xC0) == 0x80) ++skip;
      // The skip covers the failing byte and its UTF-8 continuation bytes; a three-byte character
      // the set lacks, for example, becomes exactly one "?".
      out += '?';
      in += skip;
      inLeft -= skip;
      iconv(cd_, nullptr, nullptr, nullptr, nullptr);
    }
  }

 private:
  iconv_t cd_;
};

constexpr char ESC = 0x1B, GS = 0x1D, LF = 0x0A;

}  // namespace

std::string EncodeEscPos(const Document& doc, const PrinterCodePage& cp) {
  Converter conv(cp.encoding);
  std::string out;
  out += {ESC, '@'};
  // ESC t is sent only when the queue gave a code page number; otherwise the printer keeps its
  // own.
  if (cp.number) out += {ESC, 't', static_cast<char>(*cp.number & 0xFF)};
  bool bold = false, dbl = false;
  auto style = [&](bool b, bool d) {
    if (b != bold) out += {ESC, 'E', static_cast<char>(b ? 1 : 0)};
    if (d != dbl) out += {GS, '!', static_cast<char>(d ? 0x11 : 0x00)};
    bold = b;
    dbl = d;
  };
  for (const Line& l : doc.lines) {
    switch (l.kind) {
      case Line::Kind::Text:
        style(l.bold, l.dbl);
        conv.Append(text::StripControls(l.text), out);
        out += LF;
        break;
      case Line::Kind::Feed:
        style(false, false);
        // The feed count fits the single-byte argument: -3 becomes 0 and 300 becomes 255.
        out += {ESC, 'd', static_cast<char>(std::clamp(l.count, 0, 255))};
        break;
      case Line::Kind::Cut:
        style(false, false);
        // Feeds to the knife first, so the last line is not cut through.
        out += {GS, 'V', 'B', 0};
        break;
    }
  }
  style(false, false);
  return out;
}

std::string EncodePlainText(const Document& doc) {
  std::string out;
  for (const Line& l : doc.lines) {
    switch (l.kind) {
      case Line::Kind::Text:
        out += text::StripControls(l.text);
        out += '\n';
        break;
      case Line::Kind::Feed:
        out.append(static_cast<size_t>(std::max(l.count, 0)), '\n');
        break;
      case Line::Kind::Cut:
        // A cut is drawn as a row of doc.width tildes.
        out += std::string(static_cast<size_t>(doc.width), '~');
        out += '\n';
        break;
    }
  }
  return out;
}

}  // namespace report
