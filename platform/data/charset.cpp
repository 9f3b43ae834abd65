/*
 * Converts text between UTF-8 and a connection's character set, and provides UTF-8 helpers for
 * upper case, length and prefix. Charset::ForName normalises a set name and returns one cached,
 * shared converter per name: a table-driven WIN1251, a pass-through for UTF8, UNICODE_FSS, NONE
 * and OCTETS, or iconv for any other set. Reading into UTF-8 replaces bytes with no meaning by
 * U+FFFD. Writing from UTF-8 throws EFIBError through CannotHold for a character the set lacks.
 */
#include "platform/data/charset.h"

#include <iconv.h>

#include <cerrno>
#include <cstdio>
#include <map>
#include <mutex>

#include "platform/data/fberror.h"
#include "platform/rtl/sysutils.h"

namespace fbdata {

namespace {

using rtl::AppendUtf8;

// Decodes one UTF-8 sequence at s[i]; returns the code point (U+FFFD for a broken sequence)
// and advances i.
uint32_t DecodeUtf8(std::string_view s, size_t& i) {
  // The lead byte gives the length: 0xF0–0xF7 means four bytes, 0xE0 and up three, 0xC0 and up
  // two. A stray continuation byte (0x80–0xBF) or 0xF8 and up gives length 0. Example: "\xD0\x90"
  // has lead 0xD0, so len 2 and cp = 0xD0 & 0x1F = 0x10; then (0x10<<6) | (0x90&0x3F) = 0x410, and
  // i advances by 2.
  unsigned char c = static_cast<unsigned char>(s[i]);
  if (c < 0x80) {
    ++i;
    return c;
  }
  int len = (c >= 0xF0 && c < 0xF8) ? 4 : (c >= 0xE0) ? 3 : (c >= 0xC0) ? 2 : 0;
  // A sequence cut off at the end of the text, or a bad lead byte, consumes only one byte.
  if (len == 0 || i + len > s.size()) {
    ++i;
    return 0xFFFD;
  }
  uint32_t cp = c & (0x7F >> len);
  for (int k = 1; k < len; ++k) {
    unsigned char cc = static_cast<unsigned char>(s[i + k]);
    // A lead byte followed by a non-continuation byte consumes only the lead byte, so the next
    // byte is decoded on its own.
    if ((cc & 0xC0) != 0x80) {
      ++i;
      return 0xFFFD;
    }
    cp = (cp << 6) | (cc & 0x3F);
  }
  i += len;
  return cp;
}


// Builds a message naming the character itself and its code point as U+ with at least four hex
// digits. It carries arith_except and transliteration_failed, so code matching engine codes treats
// it like the engine's own transliteration error.
[[noreturn]] void CannotHold(uint32_t cp, const std::string& set) {
  std::string ch;
  AppendUtf8(ch, cp);
  char code[16];
  std::snprintf(code, sizeof code, "U+%04X", cp);
  throw EFIBError("Cannot transliterate character between character sets: the character \"" + ch +
                      "\" (" + code + ") cannot be stored in " + set,
                  {gds::arith_except, gds::transliteration_failed});
}

// Code points of bytes 0x80..0xFF in WIN1251 (0 = unassigned).
constexpr uint16_t kWin1251High[128] = {
    0x0402, 0x0403, 0x201A, 0x0453, 0x201E, 0x2026, 0x2020, 0x2021, 0x20AC, 0x2030, 0x0409, 0x2039,
    0x040A, 0x040C, 0x040B, 0x040F, 0x0452, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
    0x0000, 0x2122, 0x0459, 0x203A, 0x045A, 0x045C, 0x045B, 0x045F, 0x00A0, 0x040E, 0x045E, 0x0408,
    0x00A4, 0x0490, 0x00A6, 0x00A7, 0x0401, 0x00A9, 0x0404, 0x00AB, 0x00AC, 0x00AD, 0x00AE, 0x0407,
    0x00B0, 0x00B1, 0x0406, 0x0456, 0x0491, 0x00B5, 0x00B6, 0x00B7, 0x0451, 0x2116, 0x0454, 0x00BB,
    0x0458, 0x0405, 0x0455, 0x0457, 0x0410, 0x0411, 0x0412, 0x0413, 0x0414, 0x0415, 0x0416, 0x0417,
    0x0418, 0x0419, 0x041A, 0x041B, 0x041C, 0x041D, 0x041E, 0x041F, 0x0420, 0x0421, 0x0422, 0x0423,
    0x0424, 0x0425, 0x0426, 0x0427, 0x0428, 0x0429, 0x042A, 0x042B, 0x042C, 0x042D, 0x042E, 0x042F,
    0x0430, 0x0431, 0x0432, 0x0433, 0x0434, 0x0435, 0x0436, 0x0437, 0x0438, 0x0439, 0x043A, 0x043B,
    0x043C, 0x043D, 0x043E, 0x043F, 0x0440, 0x0441, 0x0442, 0x0443, 0x0444, 0x0445, 0x0446, 0x0447,
    0x0448, 0x0449, 0x044A, 0x044B, 0x044C, 0x044D, 0x044E, 0x044F};

// Bytes below 0x80 pass unchanged both ways. High bytes go through the table. The constructor
// builds the reverse map from the same table and skips zero (unassigned) entries, so no code point
// maps back to an unassigned byte.
class Win1251 final : public Charset {
 public:
  Win1251() : Charset("WIN1251") {
    for (int b = 0; b < 128; ++b)
      if (kWin1251High[b]) reverse_[kWin1251High[b]] = static_cast<char>(0x80 + b);
  }
  std::string ToUtf8(std::string_view bytes) const override {
    std::string out;
    out.reserve(bytes.size() * 2);
    for (char ch : bytes) {
      unsigned char c = static_cast<unsigned char>(ch);
      if (c < 0x80)
        out += ch;
      else
        AppendUtf8(out, kWin1251High[c - 0x80] ? kWin1251High[c - 0x80] : 0xFFFD);
    }
    return out;
  }
  std::string FromUtf8(std::string_view s) const override {
    std::string out;
    out.reserve(s.size());
    size_t i = 0;
    while (i < s.size()) {
      if (static_cast<unsigned char>(s[i]) < 0x80) {
        out += s[i++];
        continue;
      }
      // A broken UTF-8 sequence decodes to U+FFFD. That is not in the table, so broken input also
      // throws, naming U+FFFD.
      uint32_t cp = DecodeUtf8(s, i);
      auto it = reverse_.find(cp);
      if (it == reverse_.end()) CannotHold(cp, name_);
      out += it->second;
    }
    return out;
  }

 private:
  // Filled only in the constructor and read-only afterwards, so the const conversions need no lock
  // on the shared cached instance.
  std::map<uint32_t, char> reverse_;
};

// UTF8 and UNICODE_FSS connections carry our own encoding; NONE and OCTETS carry raw bytes.
class PassThrough final : public Charset {
 public:
  // ForName passes 4 for UTF8, 3 for UNICODE_FSS and 1 for NONE and OCTETS. Both conversions copy
  // bytes unchanged and do not validate them.
  PassThrough(std::string name, int maxBytes) : Charset(std::move(name)), max_(maxBytes) {}
  std::string ToUtf8(std::string_view bytes) const override { return std::string(bytes); }
  std::string FromUtf8(std::string_view s) const override { return std::string(s); }
  int MaxBytesPerChar() const override { return max_; }

 private:
  int max_;
};

// Every other set through iconv, one conversion at a time.
class Iconv final : public Charset {
 public:
  // One descriptor per direction. If either cannot be opened, the constructor throws, and ForName
  // then caches nothing for that name.
  Iconv(std::string name, std::string iconvName) : Charset(std::move(name)) {
    to_ = iconv_open("UTF-8", iconvName.c_str());
    from_ = iconv_open(iconvName.c_str(), "UTF-8");
    if (to_ == reinterpret_cast<iconv_t>(-1) || from_ == reinterpret_cast<iconv_t>(-1))
      throw EDatabaseError("Character set " + name_ + " is not supported");
  }
  ~Iconv() override {
    iconv_close(to_);
    iconv_close(from_);
  }
  std::string ToUtf8(std::string_view bytes) const override {
    // iconv descriptors carry shift state and this instance is shared through the cache, so
    // conversions on it run one at a time.
    std::lock_guard<std::mutex> l(m_);
    std::string out;
    // Each input byte iconv rejects becomes one U+FFFD, and Run then skips past it.
    Run(to_, bytes, out, [&](size_t&, std::string& o) { AppendUtf8(o, 0xFFFD); });
    return out;
  }
  std::string FromUtf8(std::string_view s) const override {
    std::lock_guard<std::mutex> l(m_);
    std::string out;
    // pos is the offset in the UTF-8 input where iconv stopped. The character there is decoded
    // only to name it, and CannotHold throws, so the loop never continues past it.
    Run(from_, s, out, [&](size_t& pos, std::string&) {
      size_t p = pos;
      CannotHold(DecodeUtf8(s, p), name_);
    });
    return out;
  }
  int MaxBytesPerChar() const override { return 4; }

 private:
  template <class OnBad>
  static void Run(iconv_t cd, std::string_view in, std::string& out, OnBad onBad) {
    // Resets the descriptor's shift state, since the same descriptor is reused across calls.
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
    char* src = const_cast<char*>(in.data());
    size_t left = in.size();
    char buf[1024];
    // Output goes through a 1024-byte buffer. E2BIG only means the buffer filled, so what was
    // produced is appended and the loop goes on. Any other error calls onBad, then skips one byte
    // plus the continuation bytes (10xxxxxx) after it, i.e. one whole UTF-8 character.
    while (left > 0) {
      char* dst = buf;
      size_t room = sizeof buf;
      size_t r = iconv(cd, &src, &left, &dst, &room);
      out.append(buf, static_cast<size_t>(dst - buf));
      if (r == static_cast<size_t>(-1) && errno != E2BIG) {
        size_t pos = static_cast<size_t>(src - in.data());
        onBad(pos, out);
        ++src;
        --left;
        while (left > 0 && (static_cast<unsigned char>(*src) & 0xC0) == 0x80) {
          ++src;
          --left;
        }
      }
    }
  }
  iconv_t to_, from_;
  mutable std::mutex m_;
};

// Maps set names to iconv's names: WIN1250 becomes CP1250, DOS866 becomes CP866, ISO8859_1 becomes
// ISO-8859-1, and KOI8R becomes KOI8-R. Any other name is passed through as it stands.
std::string IconvName(const std::string& fb) {
  if (fb.rfind("WIN", 0) == 0) return "CP" + fb.substr(3);
  if (fb.rfind("DOS", 0) == 0) return "CP" + fb.substr(3);
  if (fb.rfind("ISO8859_", 0) == 0) return "ISO-8859-" + fb.substr(8);
  if (fb == "KOI8R") return "KOI8-R";
  if (fb == "KOI8U") return "KOI8-U";
  return fb;
}

}  // namespace

// " utf8 " is trimmed and upper-cased to "UTF8", and an empty name means NONE. The lock is held
// through construction, so two threads asking for a new name share one instance. A constructor
// that throws leaves the cache unchanged, so a later call tries again.
std::shared_ptr<const Charset> Charset::ForName(std::string_view nameIn) {
  static std::mutex m;
  static std::map<std::string, std::shared_ptr<const Charset>> cache;
  std::string name = rtl::UpperCase(rtl::Trim(nameIn));
  if (name.empty()) name = "NONE";
  std::lock_guard<std::mutex> l(m);
  auto it = cache.find(name);
  if (it != cache.end()) return it->second;
  std::shared_ptr<const Charset> cs;
  if (name == "WIN1251")
    cs = std::make_shared<Win1251>();
  else if (name == "UTF8" || name == "UNICODE_FSS")
    cs = std::make_shared<PassThrough>(name, name == "UTF8" ? 4 : 3);
  else if (name == "NONE" || name == "OCTETS")
    cs = std::make_shared<PassThrough>(name, 1);
  else
    cs = std::make_shared<Iconv>(name, IconvName(name));
  cache[name] = cs;
  return cs;
}

// Works code point by code point: ASCII a–z shift by 32, U+00E0–U+00FE (except U+00F7) by 32,
// U+0430–U+044F by 32, U+0450–U+045F by 80, and U+0491 becomes U+0490. Broken bytes come out as
// U+FFFD.
std::string Utf8Upper(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  size_t i = 0;
  while (i < s.size()) {
    uint32_t cp = DecodeUtf8(s, i);
    if (cp >= 'a' && cp <= 'z') cp -= 32;
    else if (cp >= 0xE0 && cp <= 0xFE && cp != 0xF7) cp -= 32;
    else if (cp >= 0x100 && cp <= 0x17F && cp != 0x131 && cp != 0x138 && cp != 0x149 && cp != 0x17F) {
      // Pairs: upper at even code points up to U+0137 and from U+014A, at odd ones in between.
      bool lowerIsOdd = cp < 0x138 || cp >= 0x14A;
      // Examples: U+0101 is odd and below U+0138, so it becomes U+0100. U+013A is even in
      // U+0139–U+0148, so it becomes U+0139. U+017A is even and at least U+0179, so it becomes
      // U+0179.
      if (cp >= 0x179) lowerIsOdd = false;
      if ((cp % 2 == 1) == lowerIsOdd) cp -= 1;
    } else if (cp >= 0x430 && cp <= 0x44F) cp -= 32;
    else if (cp >= 0x450 && cp <= 0x45F) cp -= 80;
    else if (cp == 0x491) cp = 0x490;
    AppendUtf8(out, cp);
  }
  return out;
}

// Counts every byte that is not a continuation byte. "aЖ" has three bytes and gives 2, and each
// stray byte counts as one character.
size_t Utf8Length(std::string_view s) {
  size_t n = 0;
  for (char c : s)
    if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++n;
  return n;
}

// Cuts at the lead byte of character n+1, so a multibyte character is never split. n=0 gives an
// empty string, and an n past the end gives the whole text.
std::string Utf8Left(std::string_view s, size_t n) {
  size_t count = 0;
  for (size_t i = 0; i < s.size(); ++i) {
    if ((static_cast<unsigned char>(s[i]) & 0xC0) != 0x80) {
      if (count == n) return std::string(s.substr(0, i));
      ++count;
    }
  }
  return std::string(s);
}

}  // namespace fbdata
