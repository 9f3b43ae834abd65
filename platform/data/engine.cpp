#include "platform/data/engine.h"

#include <firebird/Interface.h>
#include <ibase.h>
#include <limits.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>

#include "platform/data/engine_status.h"

namespace fbdata::engine {

namespace {

std::mutex& InitMutex() {
  static std::mutex m;
  return m;
}
std::atomic<bool> g_initialised{false};
bool g_shutDown = false;
std::string g_lockDir;

// Keepers live until Shutdown(). Held by pointer so that the map survives static destruction
// order: Shutdown() runs from atexit and may come after other statics are gone.
struct Keepers {
  std::mutex mutex;
  std::map<std::string, Firebird::IAttachment*> byName;
  // One first attach per database name at a time; a database that hangs its attach holds up
  // only the sessions of that database, not the map.
  std::map<std::string, std::shared_ptr<std::mutex>> attaching;
};
Keepers& TheKeepers() {
  static Keepers* k = new Keepers;
  return *k;
}

void ShutdownAtExit() { Shutdown(); }

std::string Lower(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
  return s;
}

}  // namespace

std::string ExecutableDir() {
  char buf[PATH_MAX + 1];
  ssize_t n = ::readlink("/proc/self/exe", buf, PATH_MAX);
  if (n <= 0) return {};
  std::string path(buf, static_cast<size_t>(n));
  auto slash = path.rfind('/');
  if (slash == std::string::npos) return {};
  return path.substr(0, slash + 1);
}

void Initialise(const std::string& lockDir) {
  std::lock_guard<std::mutex> lock(InitMutex());
  if (g_initialised) return;
  std::string dir = lockDir;
  if (dir.empty()) {
    dir = ExecutableDir();
    if (dir.empty()) dir = std::filesystem::temp_directory_path().string() + "/";
    dir += "firebird-lock/";
  }
  std::error_code ec;
  std::string absolute = std::filesystem::absolute(dir, ec).string();
  if (!ec && !absolute.empty()) dir = absolute;
  if (dir.back() != '/') dir += '/';
  std::filesystem::create_directories(dir, ec);
  // The engine reads this once, when it starts; setting it later has no effect.
  ::setenv("FIREBIRD_LOCK", dir.c_str(), 1);
  g_lockDir = dir;
  g_initialised.store(true, std::memory_order_release);
}

void NoteEngineInUse() {
  // The engine plugin is loaded by the first attach or create and registers its own exit-time
  // teardown then. Registering ours after that makes it run first, while the engine still works,
  // so that the engine finds no attachment left when it goes.
  static std::once_flag once;
  std::call_once(once, [] { std::atexit(ShutdownAtExit); });
}

std::string LockDir() {
  std::lock_guard<std::mutex> lock(InitMutex());
  return g_lockDir;
}

Firebird::IMaster* Master() {
  if (!g_initialised.load(std::memory_order_acquire)) Initialise();
  return Firebird::fb_get_master_interface();
}

namespace {
Firebird::IAttachment* AttachWith(const std::string& dbName, const std::vector<std::string>& params, bool sweep);
void DetachQuietly(Firebird::IAttachment* att);
}  // namespace

Firebird::IAttachment* Attach(const std::string& dbName, const std::vector<std::string>& params) {
  return AttachWith(dbName, params, false);
}

void Sweep(const std::string& dbName, const std::vector<std::string>& params) {
  // The engine sweeps inside the attach that asks for it.
  DetachQuietly(AttachWith(dbName, params, true));
}

namespace {
Firebird::IAttachment* AttachWith(const std::string& dbName, const std::vector<std::string>& params, bool sweep) {
  Firebird::IMaster* master = Master();
  StatusHolder st(master);
  Firebird::IXpbBuilder* dpb = nullptr;
  try {
    dpb = master->getUtilInterface()->getXpbBuilder(&st.wrapper, Firebird::IXpbBuilder::DPB, nullptr, 0);
    for (const std::string& line : params) {
      auto eq = line.find('=');
      if (eq == std::string::npos) continue;
      std::string name = Lower(line.substr(0, eq));
      std::string value = line.substr(eq + 1);
      if (name == "user_name")
        dpb->insertString(&st.wrapper, isc_dpb_user_name, value.c_str());
      else if (name == "password")
        dpb->insertString(&st.wrapper, isc_dpb_password, value.c_str());
      else if (name == "sql_role_name")
        dpb->insertString(&st.wrapper, isc_dpb_sql_role_name, value.c_str());
      else if (name == "lc_ctype")
        dpb->insertString(&st.wrapper, isc_dpb_lc_ctype, value.c_str());
    }
    if (sweep) dpb->insertInt(&st.wrapper, isc_dpb_sweep, isc_dpb_records);
    Firebird::IProvider* prov = master->getDispatcher();
    Firebird::IAttachment* att = nullptr;
    try {
      att = prov->attachDatabase(&st.wrapper, dbName.c_str(), dpb->getBufferLength(&st.wrapper),
                                 dpb->getBuffer(&st.wrapper));
    } catch (...) {
      prov->release();
      throw;
    }
    prov->release();
    dpb->dispose();
    NoteEngineInUse();
    return att;
  } catch (const Firebird::FbException& e) {
    if (dpb) dpb->dispose();
    ThrowEngineError(master, e.getStatus(), dbName);
  }
}

void DetachQuietly(Firebird::IAttachment* att) {
  Firebird::IMaster* master = Firebird::fb_get_master_interface();
  Firebird::IStatus* status = master->getStatus();
  Firebird::CheckStatusWrapper st(status);
  att->detach(&st);
  if (st.getState() & Firebird::IStatus::STATE_ERRORS) {
    // A keeper that cannot detach cleanly (lost connection) is dropped all the same.
    st.init();
    att->release();
  }
  status->dispose();
}
}  // namespace

void KeepAttached(const std::string& dbName, const std::vector<std::string>& params) {
  Keepers& k = TheKeepers();
  std::shared_ptr<std::mutex> first;
  {
    std::lock_guard<std::mutex> lock(k.mutex);
    if (g_shutDown) throw EngineError("The database engine has been shut down");
    if (k.byName.count(dbName)) return;
    auto& m = k.attaching[dbName];
    if (!m) m = std::make_shared<std::mutex>();
    first = m;
  }
  std::lock_guard<std::mutex> one(*first);
  {
    std::lock_guard<std::mutex> lock(k.mutex);
    if (g_shutDown) throw EngineError("The database engine has been shut down");
    if (k.byName.count(dbName)) return;
  }
  Firebird::IAttachment* att = Attach(dbName, params);
  std::unique_lock<std::mutex> lock(k.mutex);
  if (g_shutDown) {
    // Shutdown came while the engine attached: the keeper is not kept.
    lock.unlock();
    DetachQuietly(att);
    throw EngineError("The database engine has been shut down");
  }
  k.byName[dbName] = att;
}

bool IsKept(const std::string& dbName) {
  Keepers& k = TheKeepers();
  std::lock_guard<std::mutex> lock(k.mutex);
  return k.byName.count(dbName) != 0;
}

void Release(const std::string& dbName) {
  Keepers& k = TheKeepers();
  std::lock_guard<std::mutex> lock(k.mutex);
  auto it = k.byName.find(dbName);
  if (it == k.byName.end()) return;
  DetachQuietly(it->second);
  k.byName.erase(it);
}

void Shutdown() {
  Keepers& k = TheKeepers();
  std::lock_guard<std::mutex> lock(k.mutex);
  if (g_shutDown) return;
  g_shutDown = true;
  {
    std::lock_guard<std::mutex> initLock(InitMutex());
    if (!g_initialised) return;  // the engine was never used
  }
  for (auto& [name, att] : k.byName) DetachQuietly(att);
  k.byName.clear();
  // Closes whatever sessions still hold, so the engine neither waits for them nor reports
  // "active connections" in its own log at exit.
  fb_shutdown(5000, fb_shutrsn_app_stopped);
}

}  // namespace fbdata::engine
