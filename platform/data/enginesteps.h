// What a road of the application costs the engine, step by step: every transaction started or
// ended and every statement run (its text and bound values), in order, on every connection of
// this process while a recording is on; and a replayer that issues the same steps again straight
// on the engine binding (no datasets, fields or components), so that benchmarks can weigh the
// layers' own cost against the statements they need.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/data/value.h"

namespace fbdata {

struct EngineStep {
  enum class Kind { Start, Run, Commit, Rollback, CommitRetaining, RollbackRetaining };
  Kind kind = Kind::Run;
  const void* connection = nullptr;   // identity only
  const void* transaction = nullptr;  // identity only (the engine's handle while it lives)
  std::vector<std::string> params;    // Start: the transaction's parameter lines
  std::string sql;                    // Run: the statement text
  std::vector<Variant> values;        // Run: the bound values, in order
};

// Starts recording into `into` (cleared first), or stops with nullptr. One recording at a time.
void RecordEngineSteps(std::vector<EngineStep>* into);

// Replays recorded steps on attachments of its own to `database` (one per recorded connection).
// Each statement text is prepared once per replayer and reused, as a prepared statement is. A
// transaction the recording did not see start (one already running, such as a session's read
// transaction) is started on first use with write, read_committed, rec_version, nowait and kept
// across replays. Finish() rolls back the transactions a replay started and left open (a lock
// kept pending).
class EngineReplayer {
 public:
  EngineReplayer(std::string database, std::vector<std::string> params);
  ~EngineReplayer();
  EngineReplayer(const EngineReplayer&) = delete;
  EngineReplayer& operator=(const EngineReplayer&) = delete;

  // Throws the engine's error of a failing step.
  void Run(const std::vector<EngineStep>& steps);
  void Finish();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

namespace detail {
bool RecordingEngineSteps();
void NoteEngineStep(EngineStep step);
}  // namespace detail

}  // namespace fbdata
