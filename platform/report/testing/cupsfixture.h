// A private CUPS daemon for the tests of one process: its own configuration, socket, spool and
// logs in a short temporary folder, a pass-through filter and a small PPD, and queues whose
// device is a tiny backend writing each job to a file, so a test reads back byte for byte what a
// printer would have received. (A plain file: device would write nothing: the scheduler types a
// job that starts with ESC @ as raw and sends raw jobs through no filter.)
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace report::testing {

struct QueueSetup {
  std::string name;
  std::string description;
  std::vector<std::pair<std::string, std::string>> options;  // e.g. {"pos-encoding-default", "cp1125"}
  std::string errorPolicy = "abort-job";                     // as a venue sets its receipt printers
  bool failing = false;  // the device is a backend that fails every job with "Paper jam"
};

class CupsDaemon {
 public:
  // The daemon of this process, started on first use (call it first from the main thread: the
  // daemon is told to die with the thread that started it) and stopped by its pid at exit.
  // Sets CUPS_SERVER for the process, so libcups and the command-line tools talk to it.
  static CupsDaemon& Get();

  CupsDaemon(const CupsDaemon&) = delete;
  CupsDaemon& operator=(const CupsDaemon&) = delete;
  ~CupsDaemon();

  const std::string& Dir() const { return dir_; }
  const std::string& Socket() const { return socket_; }

  // Adds (or replaces) a queue and enables it. Throws std::runtime_error when lpadmin fails.
  void AddQueue(const QueueSetup& q);
  void RemoveQueue(const std::string& name);
  // cupsreject / cupsaccept.
  void Reject(const std::string& name);
  void Accept(const std::string& name);

  // The file the queue's device writes (rewritten by every job); empty text when none yet.
  std::string OutputPath(const std::string& name) const;
  std::string ReadOutput(const std::string& name) const;
  // The output once the device has written it: a queue's device writes a job a moment after the
  // queue took it. Waits up to five seconds; empty text when nothing came.
  std::string AwaitOutput(const std::string& name) const;

  // Runs a program (no shell) with the daemon's environment; throws with its output on failure.
  void Run(const std::vector<std::string>& argv) const;

 private:
  CupsDaemon();
  void Start();
  void Stop();

  std::string dir_, socket_;
  int pid_ = -1;
};

}  // namespace report::testing
