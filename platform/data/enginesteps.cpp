/*
 * Records the engine steps that statements run and transactions take, and replays them on
 * attachments of the replayer's own. Recording is off unless RecordEngineSteps has been given a
 * vector. An atomic flag lets each statement run check cheaply whether to build a step at all, and
 * a mutex guards the target vector. The replayer's Impl maps each recorded connection identity to
 * one Link (an opened database and its prepared statements) and each recorded transaction identity
 * to a live transaction. Run walks the steps in order; Finish and the destructor roll back what is
 * still open.
 */
#include "platform/data/enginesteps.h"

#include <atomic>
#include <map>
#include <mutex>

#include "platform/data/database.h"
#include "platform/data/fbapi.h"

namespace fbdata {

namespace {

// Read without the mutex on every statement run; it is stored only after recordInto has been
// switched, under recordMu.
std::atomic<bool> recording{false};
std::mutex recordMu;
std::vector<EngineStep>* recordInto = nullptr;

}  // namespace

// Stopping with nullptr does not clear anything, so the last vector keeps its steps for the caller
// to read.
void RecordEngineSteps(std::vector<EngineStep>* into) {
  std::lock_guard<std::mutex> g(recordMu);
  if (into) into->clear();
  recordInto = into;
  recording.store(into != nullptr, std::memory_order_release);
}

// May still read true just after a stop; NoteEngineStep then finds recordInto null and drops the
// step.
bool detail::RecordingEngineSteps() { return recording.load(std::memory_order_acquire); }

void detail::NoteEngineStep(EngineStep step) {
  std::lock_guard<std::mutex> g(recordMu);
  if (recordInto) recordInto->push_back(std::move(step));
}

struct EngineReplayer::Impl {
  std::string database;
  std::vector<std::string> params;
  // One attachment per recorded connection, with prepared statements keyed by their exact SQL
  // text.
  struct Link {
    TpFIBDatabase db;
    std::map<std::string, std::unique_ptr<fb::Statement>> statements;
  };
  // Keys are recorded pointers used only as identities; Open keeps a raw Link*, which stays valid
  // because links are erased only with the replayer.
  std::map<const void*, std::unique_ptr<Link>> links;
  struct Open {
    Link* link;
    Firebird::ITransaction* tra;
    bool seenStarting;  // false: already running when the recording began, kept across replays
  };
  std::map<const void*, Open> open;

  Link& LinkOf(const void* connection) {
    auto& l = links[connection];
    if (!l) {
      l = std::make_unique<Link>();
      l->db.DBName = database;
      l->db.DBParams = params;
      l->db.Open();
    }
    return *l;
  }
  // The first step that names a transaction starts it on its connection's link. seenStarting is
  // true only when that step is a Start, so a transaction first met through a Run counts as
  // already running and is left open by Finish.
  Open& Transaction(const EngineStep& s, const std::vector<std::string>& tpb) {
    auto it = open.find(s.transaction);
    if (it != open.end()) return it->second;
    Link& l = LinkOf(s.connection);
    return open[s.transaction] = {&l, fb::StartTransaction(l.db.Conn(), tpb), s.kind == EngineStep::Kind::Start};
  }
  // The retaining kinds keep the handle alive, so only Commit and Rollback remove the entry; the
  // default branch is RollbackRetaining, since Run sends only ending kinds here.
  void End(const EngineStep& s) {
    auto it = open.find(s.transaction);
    if (it == open.end()) return;  // started before the recording: not part of it
    fb::Connection& c = it->second.link->db.Conn();
    Firebird::ITransaction* tra = it->second.tra;
    switch (s.kind) {
      case EngineStep::Kind::Commit: tra->commit(c.S()); break;
      case EngineStep::Kind::Rollback: tra->rollback(c.S()); break;
      case EngineStep::Kind::CommitRetaining: tra->commitRetaining(c.S()); break;
      default: tra->rollbackRetaining(c.S()); break;
    }
    c.Check();
    if (s.kind == EngineStep::Kind::Commit || s.kind == EngineStep::Kind::Rollback) open.erase(it);
  }
};

EngineReplayer::EngineReplayer(std::string database, std::vector<std::string> params)
    : impl_(std::make_unique<Impl>()) {
  impl_->database = std::move(database);
  impl_->params = std::move(params);
}

// Rolls back every transaction still open, including those kept across replays; a handle whose
// rollback fails is released instead. Prepared statements are freed before the attachments go.
EngineReplayer::~EngineReplayer() {
  for (auto& [id, t] : impl_->open) {
    fb::Connection& c = t.link->db.Conn();
    t.tra->rollback(c.S());
    if (c.Failed()) t.tra->release();
  }
  for (auto& [id, l] : impl_->links) l->statements.clear();
}

void EngineReplayer::Run(const std::vector<EngineStep>& steps) {
  // The same lines StartTransaction uses when it is given none.
  static const std::vector<std::string> kDefault = {"write", "read_committed", "rec_version", "nowait"};
  for (const EngineStep& s : steps) {
    switch (s.kind) {
      case EngineStep::Kind::Start:
        if (auto it = impl_->open.find(s.transaction); it != impl_->open.end()) {
          // The engine reused a handle the recording saw end elsewhere: that one is over.
          fb::Connection& c = it->second.link->db.Conn();
          it->second.tra->rollback(c.S());
          impl_->open.erase(it);
        }
        impl_->Transaction(s, s.params);
        break;
      // A cached statement is reused unless IsPreparedOn says it is not prepared with this text on
      // this link's connection.
      case EngineStep::Kind::Run: {
        Impl::Open& t = impl_->Transaction(s, kDefault);
        auto& st = t.link->statements[s.sql];
        if (!st || !st->IsPreparedOn(&t.link->db.Conn(), s.sql)) {
          st = std::make_unique<fb::Statement>(t.link->db.SharedConn());
          st->Prepare(t.tra, s.sql);
        }
        std::vector<const Variant*> values;
        for (const Variant& v : s.values) values.push_back(&v);
        // The rows are fetched and dropped: the fetching is part of what the engine is asked to
        // do.
        std::vector<fb::Row> rows;
        st->Run(t.tra, values, &rows);
        break;
      }
      default: impl_->End(s); break;
    }
  }
}

// Only transactions whose Start the replay saw are rolled back; the others stay for the next Run.
void EngineReplayer::Finish() {
  for (auto it = impl_->open.begin(); it != impl_->open.end();) {
    if (!it->second.seenStarting) {
      ++it;
      continue;
    }
    fb::Connection& c = it->second.link->db.Conn();
    it->second.tra->rollback(c.S());
    if (c.Failed()) it->second.tra->release();
    it = impl_->open.erase(it);
  }
}

}  // namespace fbdata
