/*
 * Checks EncodeEscPos byte for byte. The expected bytes cover the init and code page prefix, bold
 * and double-size toggles, feed and cut, and conversion of UTF-8 text into single-byte code pages
 * with "?" for characters a page lacks. They also check that control bytes are removed, whether
 * typed into a line or arriving through a report field.
 */
#include <gtest/gtest.h>

#include "platform/report/encoder.h"
#include "platform/report/report.h"

namespace report {
namespace {

// Builds a plain text line with optional bold and double-size flags.
Line TextLine(std::string text, bool bold = false, bool dbl = false) {
  Line l;
  l.text = std::move(text);
  l.bold = bold;
  l.dbl = dbl;
  return l;
}

TEST(EscPos, UkrainianInCp1251WithUnmappableAndInjectedCommands) {
  Document doc;
  Line feed, cut;
  feed.kind = Line::Kind::Feed;
  feed.count = 3;
  cut.kind = Line::Kind::Cut;
  // A pasted drawer kick (ESC p 0 25 250) must not reach the printer as a command.
  doc.lines = {TextLine("Ґанок їжі", true), TextLine("Кава ☕ €5\x1bp" + std::string("\0\x19\xfa", 3)),
               TextLine("Борщ", false, true), feed, cut};
  // The second line carries ESC p and three raw bytes; the std::string(ptr, 3) form is needed
  // because the first of those bytes is NUL and would end a plain literal.
  std::string got = EncodeEscPos(doc, PrinterCodePage{"cp1251", 46});
  // Each style is switched off right after its line, and size is reset before the feed, so styles
  // never leak into later lines.
  std::string want =
      "\x1b@"
      "\x1bt\x2e"                                      // code page 46
      "\x1b" "E\x01" "\xA5\xE0\xED\xEE\xEA \xBF\xE6\xB3\n"  // bold on, Ґанок їжі
      "\x1b" "E" + std::string(1, '\0') +              // bold off
      "\xCA\xE0\xE2\xE0 ? \x88" "5p?\n"                // ☕ has no CP1251 byte; ESC and C0 gone
      "\x1d!\x11" "\xC1\xEE\xF0\xF9\n"                 // double size, Борщ
      "\x1d!" + std::string(1, '\0') +                 // normal size before feeding
      "\x1b" "d\x03"
      "\x1dVB" + std::string(1, '\0');
  EXPECT_EQ(got, want);
}

TEST(EscPos, CodePagesAndUnknownEncoding) {
  struct Case {
    const char* encoding;
    const char* text;
    std::string bytes;
  };
  const Case cases[] = {
      {"cp1251", "Привіт, Ґ", "\xCF\xF0\xE8\xE2\xB3\xF2, \xA5"},
      {"CP1125", "Привіт ї є ґ €", "\x8F\xE0\xA8\xA2\xF7\xE2 \xF9 \xF5 \xF3 ?"},
      {"cp866", "Привіт", "\x8F\xE0\xA8\xA2?\xE2"},  // CP866 has no "і"
      {"cp1251", "Kávé ő", "K?v? ?"},
  };
  for (const auto& c : cases) {
    Document doc;
    doc.lines = {TextLine(c.text)};
    // With no code page number no ESC t is sent: the output is only ESC @, the converted bytes and
    // a newline. "CP1125" shows that encoding names ignore case.
    EXPECT_EQ(EncodeEscPos(doc, PrinterCodePage{c.encoding, std::nullopt}), "\x1b@" + c.bytes + "\n")
        << c.encoding << " " << c.text;
  }
  Document doc;
  doc.lines = {TextLine("x")};
  // An unknown encoding throws instead of falling back to a default page.
  EXPECT_THROW(EncodeEscPos(doc, PrinterCodePage{"no-such-charset", std::nullopt}), std::runtime_error);
}

TEST(EscPos, FieldValuesReachThePrinterWithoutControlCharacters) {
  ReportData data;
  // The field value mixes ESC, GS and other control bytes with a tab; the expected output keeps
  // the printable letters between them and turns the tab into a blank.
  data.datasets["Lines"] = Snapshot{{"TEXT"}, {{Value("Салат\x1b" "B\x05\x1d" "V\x41\x03 ok\tdone")}}};
  Report r = Report::FromText("%bold {Lines.TEXT}\n", "t");
  ASSERT_TRUE(r.Prepare(data)) << r.Error();
  // The whole line, field text included, sits between the bold on and bold off commands.
  std::string bytes = EncodeEscPos(r.Render());
  EXPECT_EQ(bytes, "\x1b@\x1b" "E\x01" "\xD1\xE0\xEB\xE0\xF2" "BVA ok done\n\x1b" "E" + std::string(1, '\0'));
}

}  // namespace
}  // namespace report
