// Values and dataset snapshots a report is rendered from, and the text rules every printed
// value goes through.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "platform/rtl/sysutils.h"

namespace report {

struct DateValue {
  rtl::TDateTime value = 0;
};

// A field, variable or function value: null, number, text (UTF-8) or date/time.
class Value {
 public:
  Value() = default;
  Value(double v) : v_(v) {}
  Value(int v) : v_(static_cast<double>(v)) {}
  Value(int64_t v) : v_(static_cast<double>(v)) {}
  Value(std::string v) : v_(std::move(v)) {}
  Value(const char* v) : v_(std::string(v)) {}
  Value(DateValue v) : v_(v) {}

  bool IsNull() const { return std::holds_alternative<std::monostate>(v_); }
  bool IsNumber() const { return std::holds_alternative<double>(v_); }
  bool IsText() const { return std::holds_alternative<std::string>(v_); }
  bool IsDate() const { return std::holds_alternative<DateValue>(v_); }
  double Number() const { return std::get<double>(v_); }
  const std::string& Text() const { return std::get<std::string>(v_); }
  rtl::TDateTime Date() const { return std::get<DateValue>(v_).value; }

  // The printed form without a pattern: null is empty, numbers in the general form, dates by the
  // process-wide short date (and the time when there is one).
  std::string ToString() const;

  friend bool operator==(const Value& a, const Value& b) { return a.v_ == b.v_; }

 private:
  std::variant<std::monostate, double, std::string, DateValue> v_;
};

inline bool operator==(DateValue a, DateValue b) { return a.value == b.value; }

// The rows of one dataset as they were when printing started. `current` is the row the
// application's dataset stood on: a template line outside `%each` reads that row.
struct Snapshot {
  std::vector<std::string> fields;
  std::vector<std::vector<Value>> rows;
  size_t current = 0;

  // Index of a field (names without regard to case), or -1.
  int FieldIndex(std::string_view name) const;
};

struct NoCase {
  using is_transparent = void;
  bool operator()(std::string_view a, std::string_view b) const;
};

// A function a template may call: its number of arguments and its body.
struct Function {
  int arity = 0;
  std::function<Value(const std::vector<Value>& args)> body;
};

// Runs a template's own query on the printing session's connection. The statement names its
// parameters :p1, :p2, ... and `params` holds their values in that order; the result's field
// names become the query dataset's fields.
using QueryRunner = std::function<Snapshot(const std::string& sql, const std::vector<Value>& params)>;

// Everything a template is prepared and rendered with; filled by the application for one job.
struct ReportData {
  int width = 32;  // columns, unless the template sets its own
  std::map<std::string, Snapshot, NoCase> datasets;
  std::map<std::string, Value, NoCase> variables;
  std::map<std::string, Function, NoCase> functions;
  QueryRunner query;                      // empty: templates may not declare queries
  std::function<rtl::TDateTime()> now;    // empty: the wall clock

  void AddFunction(std::string name, int arity, std::function<Value(const std::vector<Value>&)> body) {
    functions[std::move(name)] = Function{arity, std::move(body)};
  }
};

namespace text {

// Removes every control character (C0, DEL, C1); tabs and line breaks become blanks. Bytes that
// are not valid UTF-8 become "?": only the encoder puts command bytes into a job.
std::string StripControls(std::string_view utf8);

// Number of characters (code points) of a UTF-8 text: one printer column each.
size_t Columns(std::string_view utf8);

// The first `n` characters of a text (all of it when shorter).
std::string_view TakeColumns(std::string_view utf8, size_t n);

// Breaks a text into lines of at most `width` characters, at blanks where possible. An empty
// text gives one empty line.
std::vector<std::string> Wrap(std::string_view utf8, size_t width);

}  // namespace text

}  // namespace report
