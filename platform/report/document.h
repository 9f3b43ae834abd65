// A rendered report: styled lines already laid out to the paper's width.
#pragma once

#include <string>
#include <vector>

namespace report {

struct Line {
  enum class Kind { Text, Feed, Cut };
  Kind kind = Kind::Text;
  std::string text;   // Text: UTF-8, free of control characters, padded for its alignment
  bool bold = false;
  bool dbl = false;   // double width and height: the line holds at most half the columns
  int count = 0;      // Feed: number of blank lines
};

struct Document {
  int width = 32;
  std::vector<Line> lines;
};

}  // namespace report
