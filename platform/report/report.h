// Receipt templates: our own UTF-8, line-based format, one output line per template line.
//
//   {Dataset.FIELD}  {Dataset.FIELD|0.00}  {Now|dd.mm.yyyy hh:nn}  {GetRes('zvk_kas_place')}  {IDLANG}
//       A placeholder holds an expression, optionally followed by "|" and a number pattern
//       (0 # . , ;) or a date pattern (d m y h n s z). Null prints empty. "{{" and "}}" print braces.
//   %width N                  columns of the paper (otherwise the caller's default)
//   %query Name SQL           a dataset of the template's own, read on the session's connection;
//                             placeholders in the SQL become parameters :p1, :p2, ..., never
//                             spliced into the text
//   %each Dataset ... %end    the block once per row, first to last
//   %if expr ... %else ... %end
//   %break expr ... %endbreak inside %each: the block before a row whose value differs from the
//                             previous row's (and before the first row)
//   %center %right %bold %double  prefixes of a text, %row or %rule line; they combine
//   %row 20 5r *r | cell | cell | cell
//                             columns of the given widths ("r" aligns right, "*" takes the rest),
//                             one blank between columns; a long cell wraps within its column
//   %rule [char]              a line of "-" (or the given character) across the paper
//   %feed N   %cut   %# comment   %% a text line that starts with "%"
// Expressions: literals ('text', 12.5), Dataset.FIELD, variables, Name(args), = <> < > <= >=,
// and, or, not, parentheses. A comparison with a null is false, except that two nulls are equal.
// Names of datasets, fields, variables and functions compare without regard to case.
#pragma once

#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>

#include "document.h"
#include "value.h"

namespace report {

class Report {
 public:
  // Reads a template file. Throws std::runtime_error when it cannot be read.
  static Report FromFile(const std::string& path);
  // `name` is what messages call the template (usually its file name).
  static Report FromText(std::string text, std::string name);

  Report(Report&&) noexcept;
  Report& operator=(Report&&) noexcept;
  ~Report();

  const std::string& Name() const;

  // Parses the template, checks every dataset, field, variable, function and pattern it names
  // against `data`, and runs its own queries. False when any of that fails: Error() tells where
  // and why ("name:line: message"). A report prepared again starts afresh.
  bool Prepare(ReportData data);
  const std::string& Error() const;

  // Lays the prepared report out into lines. Errors of the application's functions pass through.
  Document Render() const;

 private:
  struct Impl;
  explicit Report(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace report
