/*
 * Runs a private cupsd for the test process and drives it through the CUPS command-line tools.
 * Start builds a temporary folder with configuration, a pass-through filter, two shell backends
 * and a PPD, points CUPS_SERVER at the daemon's socket, forks cupsd in the foreground and polls
 * the socket until it answers. Get creates the single instance lazily and registers an atexit hook
 * whose reset runs Stop, which terminates and reaps the daemon and removes the folder unless
 * KEEP_CUPS_DIR is set. Queue calls go through Run, and the capture backend's files are read back
 * from out/<name>.bin.
 */
#include "cupsfixture.h"

#include <signal.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fcntl.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <grp.h>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <thread>

// Passed to posix_spawnp so the spawned tools inherit this process's environment, including the
// CUPS_SERVER that Start sets.
extern char** environ;

namespace report::testing {

namespace fs = std::filesystem;

namespace {

// The default mode is rw-r--r--; callers pass an executable mode for scripts.
void WriteFile(const fs::path& p, const std::string& text, fs::perms mode = fs::perms::owner_read | fs::perms::owner_write |
                                                                                 fs::perms::group_read | fs::perms::others_read) {
  std::ofstream f(p, std::ios::binary | std::ios::trunc);
  f << text;
  f.close();
  // Checking the stream after close also catches a failure of the final flush, not just of the
  // write.
  if (!f) throw std::runtime_error("cannot write " + p.string());
  fs::permissions(p, mode);
}

// Every input type, raw included, is mapped to vnd.cups-raw through the passthru filter at zero
// cost.
constexpr const char* kPpd = R"PPD(*PPD-Adobe: "4.3"
*FormatVersion: "4.3"
*FileVersion: "1.0"
*LanguageVersion: English
*LanguageEncoding: ISOLatin1
*PCFileName: "RECEIPT.PPD"
*Manufacturer: "Test"
*Product: "(Receipt printer)"
*ModelName: "Receipt printer"
*ShortNickName: "Receipt printer"
*NickName: "Receipt printer"
*PSVersion: "(3010.000) 0"
*LanguageLevel: "3"
*ColorDevice: False
*DefaultColorSpace: Gray
*FileSystem: False
*Throughput: "1"
*LandscapeOrientation: Plus90
*TTRasterizer: Type42
*cupsVersion: 2.4
*cupsFilter2: "application/octet-stream application/vnd.cups-raw 0 passthru"
*cupsFilter2: "application/vnd.cups-raw application/vnd.cups-raw 0 passthru"
*cupsFilter2: "text/plain application/vnd.cups-raw 0 passthru"
*OpenUI *PageSize: PickOne
*DefaultPageSize: Roll
*PageSize Roll: ""
*CloseUI: *PageSize
*OpenUI *PageRegion: PickOne
*DefaultPageRegion: Roll
*PageRegion Roll: ""
*CloseUI: *PageRegion
*DefaultImageableArea: Roll
*ImageableArea Roll: "0 0 204 800"
*DefaultPaperDimension: Roll
*PaperDimension Roll: "204 800"
)PPD";

// True only when something accepts a connection on the socket; copy truncates an overlong path,
// and the zero-initialised last byte stays as the terminator.
bool SocketAnswers(const std::string& path) {
  int fd = socket(AF_UNIX, SOCK_STREAM, 0);
  if (fd < 0) return false;
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  path.copy(addr.sun_path, sizeof addr.sun_path - 1);
  bool ok = connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
  close(fd);
  return ok;
}

// A function-local static shared by Get and the atexit hook.
std::unique_ptr<CupsDaemon>& Instance() {
  static std::unique_ptr<CupsDaemon> daemon;
  return daemon;
}

}  // namespace

CupsDaemon& CupsDaemon::Get() {
  auto& d = Instance();
  if (!d) {
    d.reset(new CupsDaemon());
    // Registered only when the instance is first created, so the hook is added once; resetting
    // runs the destructor and thus Stop.
    std::atexit([] { Instance().reset(); });
  }
  return *d;
}

CupsDaemon::CupsDaemon() { Start(); }
CupsDaemon::~CupsDaemon() { Stop(); }

void CupsDaemon::Start() {
  // Unix socket paths are limited to about 107 bytes: keep the folder short.
  char tmpl[] = "/tmp/cups-XXXXXX";
  // mkdtemp fills in the X's in place and creates the folder owner-only; the next line widens it.
  if (!mkdtemp(tmpl)) throw std::runtime_error("cannot create a folder for cupsd");
  dir_ = tmpl;
  socket_ = dir_ + "/cups.sock";
  fs::path t = dir_;
  // Filters and backends run as the lp user: it must reach them and the spool.
  fs::permissions(t, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec | fs::perms::others_read |
                         fs::perms::others_exec);
  for (const char* sub : {"etc", "lib/daemon", "lib/filter", "lib/backend", "spool", "cache", "state", "log", "out"})
    fs::create_directories(t / sub);

  WriteFile(t / "etc/cups-files.conf",
            "FileDevice Yes\nSystemGroup root\nServerRoot " + dir_ + "/etc\nServerBin " + dir_ +
                "/lib\nRequestRoot " + dir_ + "/spool\nCacheDir " + dir_ + "/cache\nStateDir " + dir_ +
                "/state\nTempDir " + dir_ + "/spool\nPrintcap " + dir_ + "/printcap\nAccessLog " + dir_ +
                "/log/access_log\nErrorLog " + dir_ + "/log/error_log\nPageLog " + dir_ + "/log/page_log\n");
  // The daemon listens only on the Unix socket in the temporary folder.
  WriteFile(t / "etc/cupsd.conf", "LogLevel warn\nListen " + socket_ +
                                      "\nBrowsing No\nWebInterface No\nDefaultAuthType None\n"
                                      "<Location />\n  Order allow,deny\n  Allow localhost\n</Location>\n"
                                      "<Policy default>\n  <Limit All>\n    Order deny,allow\n  </Limit>\n</Policy>\n");
  // ServerBin points into the temporary folder, so the system's cups-exec helper is linked into
  // its daemon folder.
  fs::create_symlink("/usr/lib/cups/daemon/cups-exec", t / "lib/daemon/cups-exec");
  const auto exec = fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec | fs::perms::others_read |
                    fs::perms::others_exec;
  // "$6" is the job's file when the scheduler passes one; otherwise the job arrives on stdin.
  WriteFile(t / "lib/filter/passthru", "#!/bin/sh\nif [ -n \"$6\" ]; then exec cat -- \"$6\"; else exec cat; fi\n", exec);
  // Run without arguments a backend lists its devices; run for a job this one fails it.
  WriteFile(t / "lib/backend/failing",
            "#!/bin/sh\nif [ $# -eq 0 ]; then echo 'direct failing \"Unknown\" \"Failing printer\"'; exit 0; fi\n"
            "cat >/dev/null\necho 'ERROR: Paper jam' >&2\nexit 1\n",
            exec);
  // A file device writes nothing for a job without filters, and the scheduler types any
  // document that starts with ESC @ as raw, so every ESC/POS job would vanish: the queues'
  // device is this backend, which writes the job to the file its device URI names.
  WriteFile(t / "lib/backend/capture",
            "#!/bin/sh\nif [ $# -eq 0 ]; then echo 'direct capture \"Unknown\" \"Capture to a file\"'; exit 0; fi\n"
            "out=\"${DEVICE_URI#capture:}\"\n"
            "if [ -n \"$6\" ]; then cat -- \"$6\" >\"$out.part\"; else cat >\"$out.part\"; fi && mv -f \"$out.part\" \"$out\"\n",
            exec);
  WriteFile(t / "receipt.ppd", kPpd);
  // Without an lp group the spool keeps its owner; with one, the chown to root needs privileges
  // and a failure throws.
  if (group* lp = getgrnam("lp")) {
    if (chown((t / "spool").c_str(), 0, lp->gr_gid) != 0) throw std::runtime_error("cannot hand the spool to lp");
  }
  // Group-writable with the sticky bit for the lp group; out is open to all so a backend running
  // as any user can write there.
  chmod((t / "spool").c_str(), 01770);
  chmod((t / "out").c_str(), 0777);

  setenv("CUPS_SERVER", socket_.c_str(), 1);

  // Built before the fork so the child does nothing but prctl and exec.
  std::string conf = dir_ + "/etc/cupsd.conf", files = dir_ + "/etc/cups-files.conf";
  pid_t parent = getpid();
  pid_t pid = fork();
  if (pid < 0) throw std::runtime_error("cannot start cupsd");
  if (pid == 0) {
    // The daemon must not outlive a test process that crashes.
    prctl(PR_SET_PDEATHSIG, SIGTERM);
    // If the parent died before prctl took effect, no signal would come, so the child checks and
    // exits itself.
    if (getppid() != parent) _exit(1);
    // -f keeps cupsd in the foreground, so pid_ is the daemon itself and Stop can signal and reap
    // it.
    execl("/usr/sbin/cupsd", "cupsd", "-f", "-c", conf.c_str(), "-s", files.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  pid_ = pid;
  // At most 1000 polls 10 ms apart, about ten seconds; a non-blocking waitpid notices a daemon
  // that exited early.
  for (int i = 0; i < 1000; ++i) {
    if (SocketAnswers(socket_)) return;
    int status;
    if (waitpid(pid_, &status, WNOHANG) == pid_) {
      pid_ = -1;
      throw std::runtime_error("cupsd exited at start; see " + dir_ + "/log/error_log");
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  throw std::runtime_error("cupsd did not answer on " + socket_);
}

// pid_ and dir_ checks make a second call only retry removal; remove_all takes an error_code so
// the destructor never throws.
void CupsDaemon::Stop() {
  if (pid_ > 0) {
    kill(pid_, SIGTERM);
    int status;
    waitpid(pid_, &status, 0);
    pid_ = -1;
  }
  if (!dir_.empty() && !std::getenv("KEEP_CUPS_DIR")) {
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }
}

// stdout and stderr both go to one log that each run truncates, so a failure message shows only
// that command's output.
void CupsDaemon::Run(const std::vector<std::string>& argv) const {
  std::string log = dir_ + "/log/command.out";
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addopen(&fa, 1, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_adddup2(&fa, 1, 2);
  std::vector<char*> args;
  // exec-style calls need char*; the strings outlive the spawn, so pointing into them is enough.
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  pid_t pid;
  int rc = posix_spawnp(&pid, args[0], &fa, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&fa);
  if (rc != 0) throw std::runtime_error("cannot run " + argv[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  // Death by a signal counts as failure just like a nonzero exit code.
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    std::ifstream f(log);
    std::stringstream ss;
    ss << f.rdbuf();
    throw std::runtime_error(argv[0] + " failed: " + ss.str());
  }
}

// -E enables the queue; the device URI is either the failing backend or capture:<OutputPath>, from
// which the capture script strips the scheme to get its target file.
void CupsDaemon::AddQueue(const QueueSetup& q) {
  std::vector<std::string> argv = {"lpadmin", "-p", q.name, "-E", "-P", dir_ + "/receipt.ppd",
                                   "-v", q.failing ? "failing:/paper-jam" : "capture:" + OutputPath(q.name)};
  if (!q.description.empty()) argv.insert(argv.end(), {"-D", q.description});
  argv.insert(argv.end(), {"-o", "printer-error-policy=" + q.errorPolicy});
  // Each extra option becomes its own -o key=value pair after the error policy.
  for (const auto& [k, v] : q.options) argv.insert(argv.end(), {"-o", k + "=" + v});
  Run(argv);
  Run({"cupsenable", q.name});
  Run({"cupsaccept", q.name});
}

void CupsDaemon::RemoveQueue(const std::string& name) { Run({"lpadmin", "-x", name}); }
void CupsDaemon::Reject(const std::string& name) { Run({"cupsreject", name}); }
void CupsDaemon::Accept(const std::string& name) { Run({"cupsaccept", name}); }

std::string CupsDaemon::OutputPath(const std::string& name) const { return dir_ + "/out/" + name + ".bin"; }

// A missing file yields empty text: nothing is read and the string stream stays empty.
std::string CupsDaemon::ReadOutput(const std::string& name) const {
  std::ifstream f(OutputPath(name), std::ios::binary);
  std::stringstream ss;
  ss << f.rdbuf();
  return ss.str();
}

// Up to 100 reads 50 ms apart; the capture backend writes a .part file and renames it, so the
// first non-empty read is the whole job.
std::string CupsDaemon::AwaitOutput(const std::string& name) const {
  std::string out;
  for (int i = 0; i < 100 && (out = ReadOutput(name)).empty(); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  return out;
}

}  // namespace report::testing
