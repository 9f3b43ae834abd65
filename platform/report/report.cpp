/*
 * Compiles a line-based receipt template and renders it into a Document. Parse turns each source
 * line into a Node: text, %row, %rule, %feed or %cut, plus nested %each, %if/%else and %break
 * blocks, and top-level %query. Placeholders are parsed into Expr trees. Prepare parses, chooses
 * the paper width, then runs Check over the tree in order. Check binds each expression to the
 * given datasets, variables and functions, executes %query nodes and stores the rows they return.
 * Render, valid only after a successful Prepare, clears the loop and break state and walks the
 * tree with Run.
 */
#include "report.h"

#include <cctype>
#include <charconv>
#include <cmath>
#include <fstream>
#include <map>
#include <optional>
#include <set>
#include <sstream>

namespace report {

namespace {

// Parse and prepare failures; both end up as the report's Error().
struct Failure : std::runtime_error {
  using std::runtime_error::runtime_error;
};

enum class PatternKind { None, Number, Date };

// Which formatter a pattern belongs to; None when it is neither a number nor a date pattern.
PatternKind Classify(std::string_view fmt) {
  // Quoted parts are dropped before the check, so "0.00' kg'" is judged as "0.00". An unclosed
  // quote makes the pattern unknown.
  std::string bare;
  for (size_t i = 0; i < fmt.size(); ++i) {
    char c = fmt[i];
    if (c == '\'' || c == '"') {
      size_t close = fmt.find(c, i + 1);
      if (close == std::string_view::npos) return PatternKind::None;
      i = close;
      continue;
    }
    bare += c;
  }
  auto only = [&](std::string_view allowed) {
    for (char c : bare)
      if (allowed.find(c) == std::string_view::npos) return false;
    return true;
  };
  // Number is tried first, and the separators both sets share do not decide it. "0.00" needs a 0
  // or #, so it is Number; "dd.mm.yyyy" has letters outside the number set, so it is Date.
  if (only("0#.,;+- ") && bare.find_first_of("0#") != std::string::npos) return PatternKind::Number;
  if (only("dDmMyYhHnNsSzZ/:.-, ") && bare.find_first_of("dDmMyYhHnNsSzZ") != std::string::npos)
    return PatternKind::Date;
  return PatternKind::None;
}

// ---------------------------------------------------------------------------------------------
// Expressions

enum class Op { Eq, Ne, Lt, Gt, Le, Ge };

// One node of an expression tree. Literal holds a value, Field holds dataset.name, Name is a bare
// identifier, Call holds name and args, and the logical and Compare kinds use args as operands.
// The mutable members are filled by Impl::Resolve during Prepare through const references.
struct Expr {
  enum class Kind { Literal, Field, Name, Call, Not, And, Or, Compare };
  Kind kind = Kind::Literal;
  Value literal;
  std::string dataset, name;  // Field: dataset + name; Name/Call: name
  Op op = Op::Eq;
  std::vector<std::unique_ptr<Expr>> args;
  // Resolved at prepare.
  mutable int field = -1;
  mutable bool builtinNow = false;
  mutable bool callsFunction = false;  // a bare name that is a function without arguments
};
using ExprPtr = std::unique_ptr<Expr>;

// One piece of a text line: either literal text, or an expression with an optional format pattern
// and its classified kind.
struct Segment {
  std::string literal;  // used when expr is empty
  ExprPtr expr;
  std::string pattern;
  PatternKind kind = PatternKind::None;
};
using Segments = std::vector<Segment>;

// Reads one template line or a slice of it. Every error carries the line number so Prepare can
// report it.
class Scanner {
 public:
  Scanner(std::string_view src, int line) : s_(src), line_(line) {}

  [[noreturn]] void Fail(const std::string& msg) const {
    throw Failure(std::to_string(line_) + ": " + msg);
  }
  size_t pos() const { return p_; }
  bool AtEnd() const { return p_ >= s_.size(); }
  char Peek() const { return AtEnd() ? '\0' : s_[p_]; }
  void SkipBlanks() {
    while (!AtEnd() && (s_[p_] == ' ' || s_[p_] == '\t')) ++p_;
  }
  std::string_view Rest() const { return s_.substr(std::min(p_, s_.size())); }

  // Text with placeholders, up to the end or up to `stop` outside any placeholder.
  Segments ParseSegments(char stop = '\0') {
    // Scans literal text and placeholders up to the end or the stop character. "{{" and "}}" give
    // single braces, so "Total {{x}}" becomes the literal "Total {x}".
    Segments segs;
    std::string lit;
    auto flush = [&] {
      if (!lit.empty()) segs.push_back(Segment{std::move(lit), nullptr, {}, PatternKind::None});
      lit.clear();
    };
    while (!AtEnd()) {
      char c = s_[p_];
      // The stop character ends the scan only outside placeholders; %row uses "|" so a cell ends
      // at the next bar.
      if (stop && c == stop) break;
      if (c == '{' && p_ + 1 < s_.size() && s_[p_ + 1] == '{') {
        lit += '{';
        p_ += 2;
      } else if (c == '}' && p_ + 1 < s_.size() && s_[p_ + 1] == '}') {
        lit += '}';
        p_ += 2;
      } else if (c == '{') {
        ++p_;
        flush();
        segs.push_back(ParsePlaceholder());
      } else if (c == '}') {
        Fail("\"}\" without \"{\" (write \"}}\" for a brace)");
      } else {
        lit += c;
        ++p_;
      }
    }
    flush();
    return segs;
  }

  ExprPtr ParseExpression() { return ParseOr(); }

 private:
  // Parses "{expr}" or "{expr|pattern}". The pattern runs to the closing brace, but a quoted part
  // of it may hold "}". A pattern must classify as number or date, so "{price|0.00}" is accepted
  // while "{price|abc}" fails.
  Segment ParsePlaceholder() {
    Segment seg;
    SkipBlanks();
    if (Peek() == '}') Fail("empty placeholder");
    seg.expr = ParseExpression();
    SkipBlanks();
    if (Peek() == '|') {
      ++p_;
      size_t start = p_;
      while (!AtEnd() && s_[p_] != '}') {
        if (s_[p_] == '\'' || s_[p_] == '"') {
          size_t close = s_.find(s_[p_], p_ + 1);
          if (close == std::string_view::npos) Fail("unterminated quote in a pattern");
          p_ = close;
        }
        ++p_;
      }
      seg.pattern = std::string(s_.substr(start, p_ - start));
      seg.kind = Classify(seg.pattern);
      if (seg.kind == PatternKind::None) Fail("unknown format \"" + seg.pattern + "\"");
    }
    if (Peek() != '}') Fail("placeholder not closed with \"}\"");
    ++p_;
    return seg;
  }

  static bool IdentStart(char c) {
    auto u = static_cast<unsigned char>(c);
    // Any byte of 0x80 or above may appear in a name, so UTF-8 identifiers pass without being
    // decoded.
    return (u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z') || u == '_' || u >= 0x80;
  }
  static bool IdentChar(char c) { return IdentStart(c) || (c >= '0' && c <= '9'); }

  std::string Ident() {
    size_t start = p_;
    while (!AtEnd() && IdentChar(s_[p_])) ++p_;
    return std::string(s_.substr(start, p_ - start));
  }

  // A keyword is a whole word: "order" does not start with "or".
  bool Keyword(std::string_view kw) {
    SkipBlanks();
    // The remaining length is checked before substr so the comparison never reads past the end.
    if (s_.size() - std::min(p_, s_.size()) < kw.size()) return false;
    // Keywords match without regard to case: "AND" works like "and".
    if (!rtl::SameText(s_.substr(p_, kw.size()), kw)) return false;
    if (p_ + kw.size() < s_.size() && IdentChar(s_[p_ + kw.size()])) return false;
    p_ += kw.size();
    return true;
  }

  ExprPtr Binary(Expr::Kind kind, ExprPtr a, ExprPtr b) {
    auto e = std::make_unique<Expr>();
    e->kind = kind;
    e->args.push_back(std::move(a));
    e->args.push_back(std::move(b));
    return e;
  }

  // Precedence climbs from or to and, then not, then comparison, and both binary operators
  // associate to the left: "a or b and c" parses as Or(a, And(b, c)).
  ExprPtr ParseOr() {
    ExprPtr e = ParseAnd();
    while (Keyword("or")) e = Binary(Expr::Kind::Or, std::move(e), ParseAnd());
    return e;
  }
  ExprPtr ParseAnd() {
    ExprPtr e = ParseNot();
    while (Keyword("and")) e = Binary(Expr::Kind::And, std::move(e), ParseNot());
    return e;
  }
  ExprPtr ParseNot() {
    if (Keyword("not")) {
      auto e = std::make_unique<Expr>();
      e->kind = Expr::Kind::Not;
      e->args.push_back(ParseNot());
      return e;
    }
    return ParseCompare();
  }
  ExprPtr ParseCompare() {
    ExprPtr left = ParsePrimary();
    SkipBlanks();
    // Two-character operators come first, so "<=" is not read as "<" followed by a stray "=".
    static const std::pair<std::string_view, Op> ops[] = {
        {"<>", Op::Ne}, {"<=", Op::Le}, {">=", Op::Ge}, {"=", Op::Eq}, {"<", Op::Lt}, {">", Op::Gt}};
    for (auto [text, op] : ops) {
      if (Rest().substr(0, text.size()) == text) {
        p_ += text.size();
        ExprPtr e = Binary(Expr::Kind::Compare, std::move(left), ParsePrimary());
        e->op = op;
        return e;
      }
    }
    return left;
  }

  ExprPtr ParsePrimary() {
    SkipBlanks();
    auto e = std::make_unique<Expr>();
    char c = Peek();
    if (c == '(') {
      ++p_;
      e = ParseExpression();
      SkipBlanks();
      if (Peek() != ')') Fail("\")\" expected");
      ++p_;
      return e;
    }
    // Text literals use single quotes, and a doubled quote inside gives one quote: 'it''s' is
    // it's.
    if (c == '\'') {
      std::string text;
      ++p_;
      for (;;) {
        if (AtEnd()) Fail("unterminated text literal");
        if (s_[p_] == '\'') {
          if (p_ + 1 < s_.size() && s_[p_ + 1] == '\'') {
            text += '\'';
            p_ += 2;
            continue;
          }
          ++p_;
          break;
        }
        text += s_[p_++];
      }
      e->literal = Value(std::move(text));
      return e;
    }
    // Reads an optional minus, then digits and dots. from_chars must take the whole run, so
    // "1.2.3" and a lone "-" fail.
    if ((c >= '0' && c <= '9') || c == '-') {
      size_t start = p_;
      if (c == '-') ++p_;
      while (!AtEnd() && ((s_[p_] >= '0' && s_[p_] <= '9') || s_[p_] == '.')) ++p_;
      double v = 0;
      auto num = s_.substr(start, p_ - start);
      auto [ptr, ec] = std::from_chars(num.data(), num.data() + num.size(), v);
      if (ec != std::errc() || ptr != num.data() + num.size()) Fail("bad number \"" + std::string(num) + "\"");
      e->literal = Value(v);
      return e;
    }
    if (!IdentStart(c)) {
      if (AtEnd()) Fail("expression expected");
      Fail(std::string("unexpected \"") + c + "\"");
    }
    std::string name = Ident();
    // The dot must follow the dataset name directly; "Order.total" is a Field.
    if (Peek() == '.') {
      ++p_;
      if (!IdentStart(Peek())) Fail("field name expected after \"" + name + ".\"");
      e->kind = Expr::Kind::Field;
      e->dataset = std::move(name);
      e->name = Ident();
      return e;
    }
    // Blanks are allowed between a function name and its "(".
    SkipBlanks();
    if (Peek() == '(') {
      ++p_;
      e->kind = Expr::Kind::Call;
      e->name = std::move(name);
      SkipBlanks();
      if (Peek() != ')') {
        for (;;) {
          e->args.push_back(ParseExpression());
          SkipBlanks();
          if (Peek() == ',') {
            ++p_;
            continue;
          }
          break;
        }
      }
      if (Peek() != ')') Fail("\")\" expected after the arguments of " + e->name);
      ++p_;
      return e;
    }
    // A bare name stays unresolved here; Resolve later decides whether it is a variable, a
    // zero-argument function or Now.
    e->kind = Expr::Kind::Name;
    e->name = std::move(name);
    return e;
  }

  std::string_view s_;
  size_t p_ = 0;
  int line_;
};

// ---------------------------------------------------------------------------------------------
// Template tree

enum class Align { Left, Center, Right };

struct Style {
  Align align = Align::Left;
  bool bold = false;
  bool dbl = false;
};

struct Column {
  int width = 0;  // 0: the rest of the line
  bool right = false;
};

// One template line or block. Only the members noted for its kind are used. body holds the %each,
// %if or %break content, and otherwise holds what follows %else.
struct Node {
  enum class Kind { Text, Row, Rule, Feed, Cut, Each, If, Break, Query };
  Kind kind = Kind::Text;
  int line = 0;
  Style style;
  Segments segs;                       // Text; Query: its SQL
  std::vector<Column> columns;         // Row
  std::vector<Segments> cells;         // Row
  std::string ruleChar = "-";          // Rule
  int count = 0;                       // Feed
  std::string dataset;                 // Each, Query
  ExprPtr cond;                        // If, Break
  std::vector<Node> body, otherwise;   // Each, If, Break; If's %else part
  int id = 0;                          // Each: its number; Break: the number of its %each
};

struct Parsed {
  // Zero means no %width line was given, and Prepare uses the caller's width instead.
  int width = 0;  // 0: the caller's
  std::vector<Node> nodes;
};

// The whole rest of a directive line as a number within [lo, hi].
int ParseInt(Scanner& sc, std::string_view what, int lo, int hi) {
  // The whole rest of the line must be one integer after trimming: "%feed 3" works, "%feed 3x"
  // fails.
  std::string t = rtl::Trim(sc.Rest());
  int v = 0;
  auto [ptr, ec] = std::from_chars(t.data(), t.data() + t.size(), v);
  if (t.empty() || ec != std::errc() || ptr != t.data() + t.size()) sc.Fail(std::string(what) + " expects a number");
  if (v < lo || v > hi)
    sc.Fail(std::string(what) + " must be between " + std::to_string(lo) + " and " + std::to_string(hi));
  return v;
}

Parsed Parse(std::string_view text) {
  Parsed out;
  struct Open {
    Node* node;
    bool inElse;
  };
  // A stack of open blocks. It holds pointers to elements of vectors, which stay valid because
  // only the innermost open block's body or otherwise grows while it is open.
  std::vector<Open> open;
  bool anyOutput = false;

  auto target = [&]() -> std::vector<Node>& {
    if (open.empty()) return out.nodes;
    return open.back().inElse ? open.back().node->otherwise : open.back().node->body;
  };
  int eachCount = 0;
  auto innermostEach = [&]() -> int {
    for (auto it = open.rbegin(); it != open.rend(); ++it)
      if (it->node->kind == Node::Kind::Each) return it->node->id;
    return 0;
  };

  int lineNo = 0;
  size_t start = 0;
  // The "<=" lets text without a final newline still yield its last line.
  while (start <= text.size()) {
    size_t nl = text.find('\n', start);
    if (nl == std::string_view::npos) nl = text.size();
    std::string_view raw = text.substr(start, nl - start);
    start = nl + 1;
    ++lineNo;
    // CRLF line ends are accepted by dropping the "\r".
    if (!raw.empty() && raw.back() == '\r') raw.remove_suffix(1);
    // A final newline does not start another line.
    if (nl == text.size() && raw.empty()) break;
    // A UTF-8 byte order mark is removed from the first line only.
    if (lineNo == 1 && raw.substr(0, 3) == "\xEF\xBB\xBF") raw.remove_prefix(3);

    Scanner sc(raw, lineNo);
    Node node;
    node.line = lineNo;

    auto emit = [&](Node&& n) {
      anyOutput = true;
      target().push_back(std::move(n));
    };

    // "%#" lines are comments. "%%" escapes a leading percent, so "%%50 off" prints "%50 off".
    if (raw.substr(0, 2) == "%#") continue;
    if (raw.substr(0, 2) == "%%") {
      Scanner lit(raw.substr(1), lineNo);
      node.segs = lit.ParseSegments();
      emit(std::move(node));
      continue;
    }
    if (raw.empty() || raw[0] != '%') {
      node.segs = sc.ParseSegments();
      emit(std::move(node));
      continue;
    }

    // Directives; style prefixes may stand before a text, %row or %rule.
    bool styled = false;
    // Style prefixes accumulate until a directive or plain text follows: "%bold %center Total"
    // prints "Total" bold and centred.
    for (;;) {
      if (sc.Peek() != '%') {
        node.segs = sc.ParseSegments();
        emit(std::move(node));
        break;
      }
      std::string_view rest = sc.Rest().substr(1);
      size_t wordLen = 0;
      while (wordLen < rest.size() && std::isalpha(static_cast<unsigned char>(rest[wordLen]))) ++wordLen;
      std::string word(rest.substr(0, wordLen));
      Scanner args(rest.substr(wordLen), lineNo);
      auto needNoStyle = [&] {
        if (styled) sc.Fail("%" + word + " cannot follow a style prefix");
      };
      auto needEnd = [&](Scanner& s) {
        s.SkipBlanks();
        if (!s.AtEnd()) s.Fail("unexpected text after %" + word);
      };

      if (word == "center" || word == "right" || word == "bold" || word == "double") {
        if (word == "center") node.style.align = Align::Center;
        if (word == "right") node.style.align = Align::Right;
        if (word == "bold") node.style.bold = true;
        if (word == "double") node.style.dbl = true;
        styled = true;
        args.SkipBlanks();
        // The line is rescanned from just after the prefix, so the next word can be another
        // prefix, a directive or text.
        sc = Scanner(args.Rest(), lineNo);
        continue;
      }
      // Syntax is "%row 4 * 6r |cell|cell|cell": widths first, where "*" takes the rest of the
      // line and a trailing r or R right-aligns the column. The cells follow, each opened by a
      // "|".
      if (word == "row") {
        node.kind = Node::Kind::Row;
        bool star = false;
        for (;;) {
          args.SkipBlanks();
          if (args.AtEnd()) args.Fail("%row needs \"|\" and its cells after the column widths");
          if (args.Peek() == '|') break;
          std::string_view r = args.Rest();
          size_t len = r.find_first_of(" \t|");
          std::string tok(r.substr(0, len == std::string_view::npos ? r.size() : len));
          Column col;
          std::string_view t = tok;
          if (!t.empty() && (t.back() == 'r' || t.back() == 'R')) {
            col.right = true;
            t.remove_suffix(1);
          }
          if (t == "*") {
            if (star) args.Fail("%row may have one \"*\" column");
            star = true;
            col.width = 0;
          } else {
            int w = 0;
            auto [ptr, ec] = std::from_chars(t.data(), t.data() + t.size(), w);
            if (ec != std::errc() || ptr != t.data() + t.size() || w < 1)
              args.Fail("bad column width \"" + tok + "\"");
            col.width = w;
          }
          node.columns.push_back(col);
          // The scanner restarts after the token just read, and the loop goes on until the first
          // "|".
          args = Scanner(r.substr(tok.size()), lineNo);
        }
        if (node.columns.empty()) args.Fail("%row needs column widths");
        while (!args.AtEnd() && args.Peek() == '|') {
          Scanner cell(args.Rest().substr(1), lineNo);
          // Each cell is parsed up to the next "|" outside placeholders, so a placeholder can hold
          // a "|" pattern.
          node.cells.push_back(cell.ParseSegments('|'));
          args = Scanner(cell.Rest(), lineNo);
        }
        // Cells must pair one to one with columns: "%row 4 6 |a|" has two columns but one cell.
        if (node.cells.size() != node.columns.size())
          args.Fail("%row has " + std::to_string(node.columns.size()) + " columns but " +
                    std::to_string(node.cells.size()) + " cells");
        emit(std::move(node));
        break;
      }
      if (word == "rule") {
        node.kind = Node::Kind::Rule;
        args.SkipBlanks();
        std::string ch(rtl::Trim(args.Rest()));
        if (!ch.empty()) {
          // The rule character must be exactly one printed column wide with no control characters,
          // so a multi-byte UTF-8 character passes.
          if (text::Columns(ch) != 1 || text::StripControls(ch) != ch) args.Fail("%rule takes one character");
          node.ruleChar = ch;
        }
        emit(std::move(node));
        break;
      }
      // The directives below cannot carry a style prefix.
      needNoStyle();
      if (word == "width") {
        if (!open.empty()) args.Fail("%width belongs at the top of the template");
        if (out.width) args.Fail("%width given twice");
        if (anyOutput) args.Fail("%width must come before the first printed line");
        // %width may appear only once, outside any block, before any printed line, and only in the
        // range 8..255.
        out.width = ParseInt(args, "%width", 8, 255);
        break;
      }
      if (word == "feed") {
        node.kind = Node::Kind::Feed;
        node.count = ParseInt(args, "%feed", 1, 255);
        emit(std::move(node));
        break;
      }
      if (word == "cut") {
        needEnd(args);
        node.kind = Node::Kind::Cut;
        emit(std::move(node));
        break;
      }
      if (word == "query") {
        if (!open.empty()) args.Fail("%query belongs at the top level of the template");
        args.SkipBlanks();
        std::string_view r = args.Rest();
        size_t len = r.find_first_of(" \t");
        node.kind = Node::Kind::Query;
        node.dataset = std::string(r.substr(0, len == std::string_view::npos ? r.size() : len));
        if (node.dataset.empty() || len == std::string_view::npos)
          args.Fail("%query needs a dataset name and its SQL");
        Scanner sql(r.substr(len), lineNo);
        sql.SkipBlanks();
        node.segs = sql.ParseSegments();
        // %query is added without emit, so anyOutput stays false and a %width line may still
        // follow it.
        target().push_back(std::move(node));
        break;
      }
      if (word == "each") {
        args.SkipBlanks();
        node.kind = Node::Kind::Each;
        // Each %each gets a number in source order, starting at 1; a %break stores the number of
        // its nearest enclosing %each.
        node.id = ++eachCount;
        node.dataset = std::string(rtl::Trim(args.Rest()));
        if (node.dataset.empty() || node.dataset.find_first_of(" \t") != std::string::npos)
          args.Fail("%each needs one dataset name");
        auto& list = target();
        list.push_back(std::move(node));
        open.push_back({&list.back(), false});
        // Opening %each or %if also counts as output, so a later %width is rejected.
        anyOutput = true;
        break;
      }
      if (word == "if" || word == "break") {
        node.kind = word == "if" ? Node::Kind::If : Node::Kind::Break;
        if (node.kind == Node::Kind::Break) {
          node.id = innermostEach();
          if (!node.id) args.Fail("%break belongs inside %each");
        }
        node.cond = args.ParseExpression();
        needEnd(args);
        auto& list = target();
        list.push_back(std::move(node));
        open.push_back({&list.back(), false});
        anyOutput = true;
        break;
      }
      if (word == "else") {
        needEnd(args);
        if (open.empty() || open.back().node->kind != Node::Kind::If || open.back().inElse)
          args.Fail("%else without %if");
        // Only one %else is allowed per %if, and only on the innermost open %if.
        open.back().inElse = true;
        break;
      }
      if (word == "end") {
        needEnd(args);
        // %end closes %each and %if; a %break must be closed by %endbreak instead.
        if (open.empty() || open.back().node->kind == Node::Kind::Break)
          args.Fail(open.empty() ? "%end without %each or %if" : "%break is closed by %endbreak");
        open.pop_back();
        break;
      }
      if (word == "endbreak") {
        needEnd(args);
        if (open.empty() || open.back().node->kind != Node::Kind::Break) args.Fail("%endbreak without %break");
        open.pop_back();
        break;
      }
      sc.Fail(word.empty() ? "a directive name must follow \"%\"" : "unknown directive %" + word);
    }
  }
  // Only the innermost unclosed block is reported, with the line where it opened.
  if (!open.empty()) {
    const Node* n = open.back().node;
    const char* what = n->kind == Node::Kind::Each ? "%each" : n->kind == Node::Kind::If ? "%if" : "%break";
    throw Failure(std::to_string(n->line) + ": " + what + " is never closed");
  }
  return out;
}

// ---------------------------------------------------------------------------------------------
// Preparing and rendering

bool Truthy(const Value& v) {
  // Null, the number 0 and empty text are false; every other value, dates included, is true.
  if (v.IsNull()) return false;
  if (v.IsNumber()) return v.Number() != 0;
  if (v.IsText()) return !v.Text().empty();
  return true;
}

std::optional<double> AsNumber(const Value& v) {
  if (v.IsNumber()) return v.Number();
  if (v.IsDate()) return v.Date();
  // Text counts as a number only when all of it parses once trimmed: " 12.5 " gives 12.5, "12 kg"
  // gives nothing.
  if (v.IsText()) {
    std::string t = rtl::Trim(v.Text());
    double d = 0;
    auto [ptr, ec] = std::from_chars(t.data(), t.data() + t.size(), d);
    if (!t.empty() && ec == std::errc() && ptr == t.data() + t.size()) return d;
  }
  return std::nullopt;
}

// Two values as %break sees them: nulls are equal, numbers and dates by value.
bool SameValue(const Value& a, const Value& b) {
  if (a.IsNull() || b.IsNull()) return a.IsNull() && b.IsNull();
  if (a.IsText() && b.IsText()) return a.Text() == b.Text();
  auto x = AsNumber(a), y = AsNumber(b);
  // Numbers are compared by value only when neither side is text. Text "5" against the number 5
  // falls through to comparing their ToString forms.
  if (x && y && !a.IsText() && !b.IsText()) return *x == *y;
  return a.ToString() == b.ToString();
}

bool Compare(Op op, const Value& a, const Value& b) {
  // When either side is null, only =, <= and >= with both sides null are true; so are null <> 5
  // and null = 5 both false.
  if (a.IsNull() || b.IsNull()) {
    bool both = a.IsNull() && b.IsNull();
    return (op == Op::Eq && both) || (op == Op::Le && both) || (op == Op::Ge && both);
  }
  int c;
  // Two texts compare by bytes. A mixed pair compares as numbers when both convert: text "10" <
  // number 9 is false.
  if (a.IsText() && b.IsText()) {
    c = a.Text().compare(b.Text());
  } else {
    auto x = AsNumber(a), y = AsNumber(b);
    if (x && y) {
      c = *x < *y ? -1 : *x > *y ? 1 : 0;
    } else {
      c = a.ToString().compare(b.ToString());
    }
  }
  switch (op) {
    case Op::Eq: return c == 0;
    case Op::Ne: return c != 0;
    case Op::Lt: return c < 0;
    case Op::Gt: return c > 0;
    case Op::Le: return c <= 0;
    case Op::Ge: return c >= 0;
  }
  return false;
}

// Adds only leading spaces: right alignment pads the full gap, centring half of it. "abc" centred
// in 10 columns gets 3 spaces. Text that is already as wide or wider comes back unchanged.
std::string Pad(std::string_view s, size_t width, Align align) {
  size_t cols = text::Columns(s);
  if (cols >= width) return std::string(s);
  size_t gap = width - cols;
  if (align == Align::Right) return std::string(gap, ' ') + std::string(s);
  if (align == Align::Center) return std::string(gap / 2, ' ') + std::string(s);
  return std::string(s);
}

}  // namespace

// Holds the source, the parse result, the data bound by Prepare and the width chosen there. It
// also keeps the mutable state Render uses while walking the tree.
struct Report::Impl {
  std::string name;
  std::string source;
  std::string error;
  bool prepared = false;
  Parsed parsed;
  ReportData data;
  int width = 32;

  // Render state.
  mutable std::map<std::string, size_t, NoCase> looping;  // dataset → row of the enclosing %each
  // Per %break node, the last value seen and whether one was seen yet. Node addresses work as keys
  // because the tree is not changed after Prepare.
  mutable std::map<const Node*, Value> lastBreak;
  mutable std::set<const Node*> seenBreak;

  // --- preparing ---

  [[noreturn]] void Fail(int line, const std::string& msg) const {
    throw Failure(std::to_string(line) + ": " + msg);
  }

  // Binds an expression to the data and fails with the template line on anything unknown. A bare
  // name is checked as a variable, then a zero-argument function, then the built-in Now, in that
  // order.
  void Resolve(const Expr& e, int line) const {
    switch (e.kind) {
      case Expr::Kind::Literal:
        return;
      case Expr::Kind::Field: {
        auto ds = data.datasets.find(e.dataset);
        if (ds == data.datasets.end()) Fail(line, "unknown dataset " + e.dataset);
        e.field = ds->second.FieldIndex(e.name);
        if (e.field < 0) Fail(line, "unknown field " + e.dataset + "." + e.name);
        return;
      }
      case Expr::Kind::Name:
        if (data.variables.count(e.name)) return;
        if (auto f = data.functions.find(e.name); f != data.functions.end() && f->second.arity == 0) {
          e.callsFunction = true;
          return;
        }
        if (rtl::SameText(e.name, "Now")) {
          e.builtinNow = true;
          return;
        }
        // Fail never returns, so the Name case cannot fall into the Call case.
        Fail(line, "unknown variable " + e.name);
      case Expr::Kind::Call: {
        auto f = data.functions.find(e.name);
        if (f == data.functions.end()) {
          if (rtl::SameText(e.name, "Now") && e.args.empty()) {
            e.builtinNow = true;
            return;
          }
          Fail(line, "unknown function " + e.name);
        }
        // The argument count must equal the function's arity; afterwards the arguments themselves
        // are resolved by the loop below.
        if (static_cast<size_t>(f->second.arity) != e.args.size())
          Fail(line, e.name + " takes " + std::to_string(f->second.arity) + " argument(s), not " +
                         std::to_string(e.args.size()));
        break;
      }
      default:
        break;
    }
    for (const auto& a : e.args) Resolve(*a, line);
  }

  void ResolveSegments(const Segments& segs, int line) const {
    for (const auto& s : segs)
      if (s.expr) Resolve(*s.expr, line);
  }

  // Double-size text fills two columns per character: width 32 gives 16, and an odd 33 also gives
  // 16.
  int LineWidth(const Style& st) const { return st.dbl ? width / 2 : width; }

  // Walks the tree in source order. It resolves expressions, checks row widths and runs queries,
  // so a dataset made by %query is known only to nodes after it. iterating holds the datasets of
  // the enclosing %each blocks.
  void Check(const std::vector<Node>& nodes, std::set<std::string, NoCase>& iterating) {
    for (const Node& n : nodes) {
      switch (n.kind) {
        case Node::Kind::Text:
          ResolveSegments(n.segs, n.line);
          break;
        case Node::Kind::Row: {
          int fixed = 0;
          bool star = false;
          for (const auto& c : n.columns) {
            fixed += c.width;
            star = star || c.width == 0;
          }
          // Fixed widths plus one space between columns. With a "*" column at least one column
          // must be left for it: at width 32, columns 4, * and 6 total 12, so "*" gets 32 - 10 - 2
          // = 20.
          int total = fixed + static_cast<int>(n.columns.size()) - 1;
          int avail = LineWidth(n.style);
          if (total > avail || (star && total >= avail))
            Fail(n.line, "%row is wider than the " + std::to_string(avail) + " columns of the line");
          for (const auto& cell : n.cells) ResolveSegments(cell, n.line);
          break;
        }
        case Node::Kind::Query: {
          // A %query needs the caller's query function and a new dataset name.
          if (!data.query) Fail(n.line, "templates' own queries are not available here");
          if (data.datasets.count(n.dataset)) Fail(n.line, "dataset " + n.dataset + " already exists");
          ResolveSegments(n.segs, n.line);
          std::string sql;
          std::vector<Value> params;
          // Each placeholder becomes a numbered parameter evaluated now, with no %each active:
          // "where id = {Order.id}" sends "where id = :p1" with Order's current row id.
          for (const auto& s : n.segs) {
            if (s.expr) {
              params.push_back(Eval(*s.expr));
              sql += ":p" + std::to_string(params.size());
            } else {
              sql += s.literal;
            }
          }
          Snapshot snap;
          try {
            snap = data.query(sql, params);
          } catch (const std::exception& ex) {
            Fail(n.line, "query " + n.dataset + " failed: " + ex.what());
          }
          // The dataset is stored for later nodes to use.
          data.datasets[n.dataset] = std::move(snap);
          break;
        }
        case Node::Kind::Each: {
          if (!data.datasets.count(n.dataset)) Fail(n.line, "unknown dataset " + n.dataset);
          // The same dataset cannot be looped inside itself, because looping keeps only one row
          // per dataset.
          if (iterating.count(n.dataset)) Fail(n.line, "%each " + n.dataset + " inside itself");
          iterating.insert(n.dataset);
          Check(n.body, iterating);
          iterating.erase(n.dataset);
          break;
        }
        case Node::Kind::If:
        case Node::Kind::Break:
          Resolve(*n.cond, n.line);
          Check(n.body, iterating);
          Check(n.otherwise, iterating);
          break;
        default:
          break;
      }
    }
  }

  // --- evaluating ---

  Value Eval(const Expr& e) const {
    switch (e.kind) {
      case Expr::Kind::Literal:
        return e.literal;
      case Expr::Kind::Field: {
        // Rows come from the enclosing %each, or from the snapshot's current row outside one. A
        // row or field out of range gives null.
        const Snapshot& snap = data.datasets.find(e.dataset)->second;
        auto loop = looping.find(e.dataset);
        size_t row = loop != looping.end() ? loop->second : snap.current;
        if (row >= snap.rows.size()) return {};
        const auto& values = snap.rows[row];
        if (static_cast<size_t>(e.field) >= values.size()) return {};
        return values[e.field];
      }
      case Expr::Kind::Name:
        // Now uses the caller's clock when one is given, otherwise the system time.
        if (e.builtinNow) return DateValue{data.now ? data.now() : rtl::Now()};
        if (e.callsFunction) return data.functions.find(e.name)->second.body({});
        return data.variables.find(e.name)->second;
      case Expr::Kind::Call: {
        if (e.builtinNow) return DateValue{data.now ? data.now() : rtl::Now()};
        std::vector<Value> args;
        for (const auto& a : e.args) args.push_back(Eval(*a));
        const auto& fn = data.functions.find(e.name)->second;
        return fn.body ? fn.body(args) : Value();
      }
      case Expr::Kind::Not:
        // Logical results are the numbers 1 and 0. and and or short-circuit through C++ && and ||,
        // so the right side may never be evaluated.
        return Value(Truthy(Eval(*e.args[0])) ? 0 : 1);
      case Expr::Kind::And:
        return Value(Truthy(Eval(*e.args[0])) && Truthy(Eval(*e.args[1])) ? 1 : 0);
      case Expr::Kind::Or:
        return Value(Truthy(Eval(*e.args[0])) || Truthy(Eval(*e.args[1])) ? 1 : 0);
      case Expr::Kind::Compare:
        return Value(Compare(e.op, Eval(*e.args[0]), Eval(*e.args[1])) ? 1 : 0);
    }
    return {};
  }

  // Nulls print as nothing. A number pattern formats numbers, dates and numeric text. A date
  // pattern formats dates and numbers only. Every other case prints the value's ToString, so text
  // under a date pattern prints as it is.
  std::string Format(const Segment& s) const {
    Value v = Eval(*s.expr);
    if (v.IsNull()) return {};
    std::string out;
    if (s.kind == PatternKind::Number && !v.IsText()) {
      out = rtl::FormatFloat(s.pattern, v.IsDate() ? v.Date() : v.Number());
    } else if (s.kind == PatternKind::Number && AsNumber(v)) {
      out = rtl::FormatFloat(s.pattern, *AsNumber(v));
    } else if (s.kind == PatternKind::Date && !v.IsText()) {
      out = rtl::FormatDateTime(s.pattern, v.IsDate() ? v.Date() : v.Number());
    } else {
      out = v.ToString();
    }
    // Control characters are removed from the result, as Line requires of its text.
    return text::StripControls(out);
  }

  std::string Expand(const Segments& segs) const {
    std::string out;
    for (const auto& s : segs) out += s.expr ? Format(s) : text::StripControls(s.literal);
    return out;
  }

  void Emit(Document& doc, const Style& st, std::string textLine) const {
    Line l;
    l.text = std::move(textLine);
    l.bold = st.bold;
    l.dbl = st.dbl;
    doc.lines.push_back(std::move(l));
  }

  // Appends the lines for the given nodes to doc. It recurses into blocks, and the looping and
  // break maps carry state across the recursion.
  void Run(const std::vector<Node>& nodes, Document& doc) const {
    for (const Node& n : nodes) {
      size_t lw = static_cast<size_t>(LineWidth(n.style));
      switch (n.kind) {
        case Node::Kind::Text:
          // Text is wrapped to the line width and each piece is aligned separately.
          for (auto& l : text::Wrap(Expand(n.segs), lw)) Emit(doc, n.style, Pad(l, lw, n.style.align));
          break;
        case Node::Kind::Rule: {
          std::string l;
          // The rule character is repeated once per column of the line, so a double-size rule uses
          // half as many characters.
          for (size_t i = 0; i < lw; ++i) l += n.ruleChar;
          Emit(doc, n.style, std::move(l));
          break;
        }
        case Node::Kind::Row: {
          int fixed = 0;
          for (const auto& c : n.columns) fixed += c.width;
          // The "*" column gets the width left after fixed columns and separators; Check has made
          // sure this is at least 1.
          int rest = static_cast<int>(lw) - fixed - (static_cast<int>(n.columns.size()) - 1);
          std::vector<std::vector<std::string>> cellLines;
          size_t height = 0;
          for (size_t i = 0; i < n.cells.size(); ++i) {
            size_t w = static_cast<size_t>(n.columns[i].width ? n.columns[i].width : rest);
            // Each cell is trimmed and wrapped to its own width, and the row is as tall as its
            // tallest cell.
            cellLines.push_back(text::Wrap(rtl::Trim(Expand(n.cells[i])), w));
            height = std::max(height, cellLines.back().size());
          }
          for (size_t r = 0; r < height; ++r) {
            std::string l;
            for (size_t i = 0; i < n.cells.size(); ++i) {
              size_t w = static_cast<size_t>(n.columns[i].width ? n.columns[i].width : rest);
              // A cell that runs out of lines is filled with spaces so the columns to its right
              // stay aligned.
              std::string cell = r < cellLines[i].size() ? cellLines[i][r] : std::string();
              size_t cols = text::Columns(cell);
              std::string pad(w > cols ? w - cols : 0, ' ');
              if (i) l += ' ';
              l += n.columns[i].right ? pad + cell : cell + pad;
            }
            while (!l.empty() && l.back() == ' ') l.pop_back();
            Emit(doc, n.style, std::move(l));
          }
          break;
        }
        case Node::Kind::Feed: {
          Line l;
          l.kind = Line::Kind::Feed;
          l.count = n.count;
          doc.lines.push_back(std::move(l));
          break;
        }
        case Node::Kind::Cut: {
          Line l;
          l.kind = Line::Kind::Cut;
          doc.lines.push_back(std::move(l));
          break;
        }
        case Node::Kind::Each: {
          const Snapshot& snap = data.datasets.find(n.dataset)->second;
          // Forgets what this loop's %break nodes saw on a previous run, so each run of the loop
          // starts with its group headers printed again.
          for (auto it = seenBreak.begin(); it != seenBreak.end();) {
            if ((*it)->id == n.id) {
              lastBreak.erase(*it);
              it = seenBreak.erase(it);
            } else {
              ++it;
            }
          }
          for (size_t row = 0; row < snap.rows.size(); ++row) {
            looping[n.dataset] = row;
            Run(n.body, doc);
          }
          // After the loop, fields of this dataset read its current row again.
          looping.erase(n.dataset);
          break;
        }
        case Node::Kind::If:
          Run(Truthy(Eval(*n.cond)) ? n.body : n.otherwise, doc);
          break;
        case Node::Kind::Break: {
          Value v = Eval(*n.cond);
          // The body runs on the first row and whenever the value differs from the previous row:
          // values A, A, B print it on rows 1 and 3.
          bool changed = !seenBreak.count(&n) || !SameValue(lastBreak[&n], v);
          seenBreak.insert(&n);
          lastBreak[&n] = v;
          if (changed) Run(n.body, doc);
          break;
        }
        case Node::Kind::Query:
          break;
      }
    }
  }
};

Report::Report(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
Report::Report(Report&&) noexcept = default;
Report& Report::operator=(Report&&) noexcept = default;
Report::~Report() = default;

// Reads the file as bytes and names the report after the part past the last "/"; a path without
// "/" is used whole.
Report Report::FromFile(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  if (!f) throw std::runtime_error("cannot read template " + path);
  std::ostringstream ss;
  ss << f.rdbuf();
  if (f.bad()) throw std::runtime_error("cannot read template " + path);
  std::string name = path.substr(path.find_last_of('/') + 1);
  return FromText(ss.str(), std::move(name));
}

Report Report::FromText(std::string text, std::string name) {
  auto impl = std::make_unique<Impl>();
  impl->source = std::move(text);
  impl->name = std::move(name);
  return Report(std::move(impl));
}

const std::string& Report::Name() const { return impl_->name; }
const std::string& Report::Error() const { return impl_->error; }

// Resets the earlier result before parsing, so a failed Prepare leaves the report unprepared with
// only Error() set. Parse and check failures read "name:line: message"; an exception from the
// caller's query function or from a function evaluated in query parameters reads "name: message".
bool Report::Prepare(ReportData data) {
  Impl& r = *impl_;
  r.prepared = false;
  r.error.clear();
  r.parsed = Parsed{};
  r.data = std::move(data);
  try {
    r.parsed = Parse(r.source);
    // A template's %width overrides the caller's width; either must fall within 8..255.
    r.width = r.parsed.width ? r.parsed.width : r.data.width;
    if (r.width < 8 || r.width > 255) throw Failure("0: paper width " + std::to_string(r.width) + " is out of range");
    std::set<std::string, NoCase> iterating;
    r.Check(r.parsed.nodes, iterating);
  } catch (const Failure& f) {
    r.error = r.name + ":" + f.what();
    return false;
  } catch (const std::exception& ex) {
    // An application function called by a query's parameters.
    r.error = r.name + ": " + ex.what();
    return false;
  }
  r.prepared = true;
  return true;
}

// Clears the render state so each call starts fresh and gives the same document for the same data.
Document Report::Render() const {
  const Impl& r = *impl_;
  if (!r.prepared) throw std::logic_error("report " + r.name + " is not prepared");
  Document doc;
  doc.width = r.width;
  r.looping.clear();
  r.lastBreak.clear();
  r.seenBreak.clear();
  r.Run(r.parsed.nodes, doc);
  return doc;
}

}  // namespace report
