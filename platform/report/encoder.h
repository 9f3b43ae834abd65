// Turns a rendered document into the bytes a receipt printer gets.
#pragma once

#include <optional>
#include <string>

#include "document.h"

namespace report {

struct PrinterCodePage {
  std::string encoding = "cp1251";  // iconv name of the printer's character set
  std::optional<int> number;        // ESC t n: the printer's own number for that code page
};

// ESC/POS: init, the code page when the printer needs one selected, bold and double size per
// line, line feeds, feed and cut. Text goes through iconv to the printer's character set; a
// character the set lacks prints as "?", and text is stripped of control characters once more,
// so the only command bytes in the job are the ones written here.
// Throws std::runtime_error for an encoding iconv does not know.
std::string EncodeEscPos(const Document& doc, const PrinterCodePage& cp = {});

// The same document as plain UTF-8 text, one line per printed line (for checks and previews).
// A feed gives empty lines, a cut a line of "~"; styles are not shown.
std::string EncodePlainText(const Document& doc);

}  // namespace report
