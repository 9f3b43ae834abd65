/*
 * Builds Firebird databases from SQL script files and runs such scripts on an open attachment.
 * SplitScript cuts a script into statements, each with its starting line, skipping comments and
 * quoted text and following SET TERM. ScriptRunner sends the statements one by one: it skips isql
 * settings, commits on COMMIT, commits around each DDL statement and commits at the end.
 * CreateDatabase first reads every script, then creates the file with forced writes off and runs
 * the scripts in the order given. If any script fails it drops the database, and only after all
 * succeed does it switch forced writes on if asked.
 */
#include "platform/data/dbcreate.h"

#include <firebird/Interface.h>
#include <ibase.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "platform/data/engine.h"
#include "platform/data/engine_status.h"

#ifndef EWAITER_SOURCE_DB_DIR
// An empty default makes ScriptsDir skip the source-tree lookup.
#define EWAITER_SOURCE_DB_DIR ""
#endif

namespace fbdata::dbcreate {

namespace {

// Only ASCII blanks count, so bytes of UTF-8 text never split a word.
bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v'; }

// An all-blank input gives an empty string.
std::string Trim(std::string_view s) {
  size_t b = 0, e = s.size();
  while (b < e && IsSpace(s[b])) ++b;
  while (e > b && IsSpace(s[e - 1])) --e;
  return std::string(s.substr(b, e - b));
}

// The words of a statement, upper-cased, up to `count` of them (comments are already gone from
// the statement's start; only the first few words are ever looked at).
std::vector<std::string> FirstWords(std::string_view text, size_t count) {
  std::vector<std::string> words;
  size_t i = 0;
  // Stops after `count` words, so a long statement body is never scanned.
  while (words.size() < count && i < text.size()) {
    while (i < text.size() && IsSpace(text[i])) ++i;
    size_t b = i;
    while (i < text.size() && !IsSpace(text[i])) ++i;
    if (i > b) {
      std::string w(text.substr(b, i - b));
      // The cast to unsigned char keeps bytes above 127 valid for toupper; the upper case makes
      // keyword tests ignore how the script wrote them.
      std::transform(w.begin(), w.end(), w.begin(), [](unsigned char c) { return std::toupper(c); });
      words.push_back(w);
    }
  }
  return words;
}

// Bracket-like openers close with their partner and any other character closes with itself, so
// q'{it's}' ends at "}'" and q'!a!' at "!'".
char ClosingQuoteDelimiter(char open) {
  switch (open) {
    case '(': return ')';
    case '[': return ']';
    case '{': return '}';
    case '<': return '>';
    default: return open;
  }
}

}  // namespace

// Throws std::invalid_argument for an unclosed comment, string or quoted name, or for SET TERM
// with nothing after it. A statement's text keeps comments inside it but not those before it.
std::vector<ScriptStatement> SplitScript(std::string_view s) {
  std::vector<ScriptStatement> out;
  // It may be several characters long; only SET TERM changes it.
  std::string term = ";";
  size_t i = 0;
  int line = 1;
  // Start of the current statement's text (first character that is neither blank nor comment).
  size_t start = std::string::npos;
  int startLine = 0;

  // Moves i up to `to`, counting each newline passed, so `line` stays the line of s[i].
  auto advance = [&](size_t to) {
    for (; i < to && i < s.size(); ++i)
      if (s[i] == '\n') ++line;
  };
  // Ends the current statement just before its terminator; text that trims to nothing is dropped.
  auto finish = [&](size_t end) {
    if (start == std::string::npos) return;
    std::string text = Trim(s.substr(start, end - start));
    start = std::string::npos;
    if (text.empty()) return;
    auto words = FirstWords(text, 3);
    if (words.size() >= 2 && words[0] == "SET" && words[1] == "TERM") {
      if (words.size() < 3) throw std::invalid_argument("SET TERM without a terminator at line " + std::to_string(startLine));
      // The new terminator is the first word after TERM, as written (not upper-cased).
      size_t p = text.find_first_not_of(" \t\r\n", 3);
      p = text.find_first_not_of(" \t\r\n", p + 4);
      size_t e = p;
      while (e < text.size() && !IsSpace(text[e])) ++e;
      term = text.substr(p, e - p);
      return;
    }
    out.push_back({std::move(text), startLine});
  };

  while (i < s.size()) {
    char c = s[i];
    // The newline itself is left to the blank branch, which counts it.
    if (c == '-' && i + 1 < s.size() && s[i + 1] == '-') {
      size_t e = s.find('\n', i);
      advance(e == std::string_view::npos ? s.size() : e);
      continue;
    }
    if (c == '/' && i + 1 < s.size() && s[i + 1] == '*') {
      int openLine = line;
      size_t e = s.find("*/", i + 2);
      if (e == std::string_view::npos)
        throw std::invalid_argument("comment left open, from line " + std::to_string(openLine));
      advance(e + 2);
      continue;
    }
    if (IsSpace(c)) {
      advance(i + 1);
      continue;
    }
    // The start is taken only at a character that does not begin the terminator, so ";;" or "; ;"
    // yields no statements.
    if (start == std::string::npos && !s.substr(i).starts_with(term)) {
      start = i;
      startLine = line;
    }
    // Strings and comments are consumed whole by their own branches, so a terminator inside them
    // is never seen here.
    if (s.substr(i).starts_with(term)) {
      size_t end = i + term.size();  // finish() may change the terminator
      finish(i);
      advance(end);
      continue;
    }
    // A q-string starts only where q does not end an identifier; in "aq'x'" the quote opens an
    // ordinary string.
    if ((c == 'q' || c == 'Q') && i + 2 < s.size() && s[i + 1] == '\'' &&
        (i == 0 || !(std::isalnum(static_cast<unsigned char>(s[i - 1])) || s[i - 1] == '_' || s[i - 1] == '$'))) {
      int openLine = line;
      char close = ClosingQuoteDelimiter(s[i + 2]);
      size_t e = i + 3;
      while (e + 1 < s.size() && !(s[e] == close && s[e + 1] == '\'')) ++e;
      if (e + 1 >= s.size())
        throw std::invalid_argument("quoted string left open, from line " + std::to_string(openLine));
      advance(e + 2);
      continue;
    }
    // Single quotes delimit strings and double quotes delimit names; a doubled quote is an escaped
    // one, so 'it''s' is one string.
    if (c == '\'' || c == '"') {
      int openLine = line;
      size_t e = i + 1;
      for (;;) {
        if (e >= s.size())
          throw std::invalid_argument(std::string(c == '\'' ? "string" : "quoted name") +
                                      " left open, from line " + std::to_string(openLine));
        if (s[e] == c) {
          if (e + 1 < s.size() && s[e + 1] == c) {
            e += 2;
            continue;
          }
          break;
        }
        ++e;
      }
      advance(e + 1);
      continue;
    }
    advance(i + 1);
  }
  // A last statement with no terminator is still kept.
  finish(s.size());
  return out;
}

// Looks for db beside the executable, then in its parent, then in the compiled-in source
// directory. exeDir is joined straight to "db", so it is expected to end with a separator. If
// nothing is found, the path beside the executable is returned anyway, so a later read error names
// it.
std::string ScriptsDir() {
  namespace fs = std::filesystem;
  std::string exeDir = engine::ExecutableDir();
  std::error_code ec;
  if (!exeDir.empty()) {
    if (fs::is_directory(exeDir + "db", ec)) return exeDir + "db/";
    if (fs::is_directory(exeDir + "../db", ec)) return exeDir + "../db/";
  }
  std::string src = EWAITER_SOURCE_DB_DIR;
  if (!src.empty() && fs::is_directory(src, ec)) return src.back() == '/' ? src : src + "/";
  return exeDir + "db/";
}

// CreateDatabase runs the scripts in this list order.
std::vector<std::string> MainScripts(bool withDemo) {
  std::vector<std::string> files = {"schema.sql", "procedures.sql"};
  if (withDemo) files.push_back("demo.sql");
  return files;
}

std::vector<std::string> LoginScripts() { return {"login.sql"}; }

namespace {

using Firebird::IAttachment;
using Firebird::IMaster;
using Firebird::ITransaction;

// Expects the upper-cased words from FirstWords.
bool IsDdl(const std::vector<std::string>& words) {
  if (words.empty()) return false;
  static const char* const kDdl[] = {"CREATE", "ALTER", "DROP", "RECREATE", "DECLARE", "COMMENT", "GRANT", "REVOKE"};
  for (const char* k : kDdl)
    if (words[0] == k) return true;
  // SET GENERATOR / SET STATISTICS are DDL too
  return words[0] == "SET" && words.size() > 1 && (words[1] == "GENERATOR" || words[1] == "STATISTICS");
}

// isql's own settings, which mean nothing here.
bool IsIsqlSetting(const std::vector<std::string>& words) {
  if (words.size() < 2 || words[0] != "SET") return false;
  static const char* const kIsql[] = {"SQL", "NAMES", "AUTODDL", "ECHO", "LIST", "BAIL", "WARNINGS",
                                      "STATS", "PLAN", "COUNT", "HEADING", "BLOBDISPLAY", "TIME"};
  for (const char* k : kIsql)
    if (words[1] == k) return true;
  return false;
}

// Runs one script; consecutive non-DDL statements share one transaction until a commit.
class ScriptRunner {
 public:
  ScriptRunner(IAttachment* att, const std::string& name) : master_(engine::Master()), att_(att), name_(name) {}
  // Rolls back work left uncommitted when a statement or commit throws.
  ~ScriptRunner() { RollbackQuietly(); }

  void Run(std::string_view script) {
    std::vector<ScriptStatement> statements;
    try {
      statements = SplitScript(script);
    } catch (const std::invalid_argument& e) {
      // Parse errors are reported with the script name, as engine errors.
      throw engine::EngineError(name_ + ": " + e.what());
    }
    for (const ScriptStatement& st : statements) {
      auto words = FirstWords(st.text, 2);
      if (IsIsqlSetting(words)) continue;
      // The script's COMMIT is never sent to the engine; it commits the pending transaction, if
      // there is one.
      if (words.size() >= 1 && words[0] == "COMMIT") {
        Commit(st.line);
        continue;
      }
      if (IsDdl(words)) {
        Commit(st.line);  // data written so far, before the metadata changes under it
        // Runs the DDL statement in a transaction of its own, committed right after it.
        Execute(st, true);
      } else {
        Execute(st, false);
      }
    }
    Commit(0);
  }

 private:
  void Execute(const ScriptStatement& st, bool ownTransaction) {
    engine::StatusHolder h(master_);
    try {
      // Starts the shared transaction lazily, at the first statement after a commit.
      if (!data_) data_ = att_->startTransaction(&h.wrapper, 0, nullptr);
      ITransaction* tra = data_;
      tra = att_->execute(&h.wrapper, tra, static_cast<unsigned>(st.text.size()), st.text.c_str(), SQL_DIALECT_V6,
                          nullptr, nullptr, nullptr, nullptr);
      if (tra != data_) data_ = tra;  // a statement that ended or started the transaction itself
      if (ownTransaction) Commit(st.line);
    } catch (const Firebird::FbException& e) {
      // Rolls back before throwing, so nothing is left for the destructor.
      RollbackQuietly();
      engine::ThrowEngineError(master_, e.getStatus(), name_ + " line " + std::to_string(st.line));
    }
  }

  void Commit(int line) {
    if (!data_) return;
    engine::StatusHolder h(master_);
    try {
      data_->commit(&h.wrapper);
      // Cleared only once the commit succeeds; on failure RollbackQuietly clears it.
      data_ = nullptr;
    } catch (const Firebird::FbException& e) {
      RollbackQuietly();
      engine::ThrowEngineError(master_, e.getStatus(),
                               line ? name_ + " line " + std::to_string(line) : name_ + ", at its end");
    }
  }

  // Errors are swallowed. A successful rollback frees the interface itself; after a failure it is
  // released here instead.
  void RollbackQuietly() {
    if (!data_) return;
    Firebird::IStatus* status = master_->getStatus();
    Firebird::CheckStatusWrapper st(status);
    data_->rollback(&st);
    if (st.getState() & Firebird::IStatus::STATE_ERRORS) data_->release();
    status->dispose();
    data_ = nullptr;
  }

  IMaster* master_;
  IAttachment* att_;
  std::string name_;
  ITransaction* data_ = nullptr;
};

std::string ReadFile(const std::string& path) {
  // Binary mode leaves the script bytes untouched.
  std::ifstream in(path, std::ios::binary);
  if (!in) throw engine::EngineError("Cannot read the database script " + path);
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

std::string BaseName(const std::string& path) {
  auto slash = path.rfind('/');
  // Used as the script name in error messages.
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

void DetachQuietly(IMaster* master, IAttachment* att, bool drop) {
  Firebird::IStatus* status = master->getStatus();
  Firebird::CheckStatusWrapper st(status);
  if (drop)
    att->dropDatabase(&st);
  else
    att->detach(&st);
  // Same pattern as RollbackQuietly: release only when the drop or detach failed.
  if (st.getState() & Firebird::IStatus::STATE_ERRORS) att->release();
  status->dispose();
}

// Attaches with forced writes switched on: the mode is stored in the database header and
// only changes on an attachment that asks for it.
void SwitchForcedWritesOn(IMaster* master, const std::string& path, const std::string& user) {
  engine::StatusHolder h(master);
  Firebird::IXpbBuilder* dpb = nullptr;
  Firebird::IProvider* prov = master->getDispatcher();
  try {
    dpb = master->getUtilInterface()->getXpbBuilder(&h.wrapper, Firebird::IXpbBuilder::DPB, nullptr, 0);
    dpb->insertString(&h.wrapper, isc_dpb_user_name, user.c_str());
    dpb->insertInt(&h.wrapper, isc_dpb_force_write, 1);
    IAttachment* att = prov->attachDatabase(&h.wrapper, path.c_str(), dpb->getBufferLength(&h.wrapper),
                                            dpb->getBuffer(&h.wrapper));
    // Detaches right away; the attach exists only to store the mode.
    att->detach(&h.wrapper);
    dpb->dispose();
    prov->release();
  } catch (const Firebird::FbException& e) {
    if (dpb) dpb->dispose();
    prov->release();
    engine::ThrowEngineError(master, e.getStatus(), path);
  }
}

}  // namespace

void RunScript(IAttachment* att, std::string_view script, const std::string& scriptName) {
  // A temporary runner, so any transaction left open by an exception is rolled back when it is
  // destroyed.
  ScriptRunner(att, scriptName).Run(script);
}

void CreateDatabase(const std::string& path, const std::vector<std::string>& scriptFiles, const CreateOptions& options) {
  namespace fs = std::filesystem;
  std::error_code ec;
  // Refusing an existing file means the drop done on failure can never remove a database made
  // earlier.
  if (fs::exists(path, ec)) throw engine::EngineError("The database file already exists: " + path);
  // Read every script first: a missing file should not leave a half-made database behind.
  std::vector<std::pair<std::string, std::string>> scripts;
  for (const std::string& f : scriptFiles) scripts.emplace_back(BaseName(f), ReadFile(f));

  IMaster* master = engine::Master();
  IAttachment* att = nullptr;
  {
    engine::StatusHolder h(master);
    Firebird::IXpbBuilder* dpb = nullptr;
    Firebird::IProvider* prov = master->getDispatcher();
    try {
      dpb = master->getUtilInterface()->getXpbBuilder(&h.wrapper, Firebird::IXpbBuilder::DPB, nullptr, 0);
      dpb->insertString(&h.wrapper, isc_dpb_user_name, options.userName.c_str());
      // Dialect 3, the same dialect ScriptRunner uses to execute statements.
      dpb->insertInt(&h.wrapper, isc_dpb_sql_dialect, SQL_DIALECT_V6);
      dpb->insertInt(&h.wrapper, isc_dpb_page_size, options.pageSize);
      dpb->insertString(&h.wrapper, isc_dpb_set_db_charset, options.charset.c_str());
      // The scripts are UTF-8; the engine converts their texts to the database's character set.
      dpb->insertString(&h.wrapper, isc_dpb_lc_ctype, "UTF8");
      // Scripts run without forced writes (about ten times faster per commit); the mode asked
      // for is set once they are done.
      dpb->insertInt(&h.wrapper, isc_dpb_force_write, 0);
      att = prov->createDatabase(&h.wrapper, path.c_str(), dpb->getBufferLength(&h.wrapper),
                                 dpb->getBuffer(&h.wrapper));
      engine::NoteEngineInUse();
      dpb->dispose();
      prov->release();
    } catch (const Firebird::FbException& e) {
      if (dpb) dpb->dispose();
      prov->release();
      engine::ThrowEngineError(master, e.getStatus(), path);
    }
  }
  try {
    for (const auto& [name, text] : scripts) RunScript(att, text, name);
  } catch (...) {
    DetachQuietly(master, att, true);
    throw;
  }
  // Forced writes are then set through a fresh attachment.
  DetachQuietly(master, att, false);
  if (options.forcedWrites) {
    try {
      SwitchForcedWritesOn(master, path, options.userName);
    } catch (...) {
      // The database is complete but lacks the asked-for mode, so the file is removed; errors from
      // the removal are ignored.
      fs::remove(path, ec);
      throw;
    }
  }
}

void CreateMainDatabase(const std::string& path, const CreateOptions& options, bool withDemo) {
  std::vector<std::string> files;
  std::string dir = ScriptsDir();
  // ScriptsDir ends in a slash, so the file names are appended directly.
  for (const std::string& f : MainScripts(withDemo)) files.push_back(dir + f);
  CreateDatabase(path, files, options);
}

void CreateLoginDatabase(const std::string& path, const CreateOptions& options) {
  std::vector<std::string> files;
  std::string dir = ScriptsDir();
  for (const std::string& f : LoginScripts()) files.push_back(dir + f);
  CreateDatabase(path, files, options);
}

}  // namespace fbdata::dbcreate
