#include "bridge/bridge.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>

#include "platform/dos_path.h"

extern char** environ;

namespace bridge {

namespace {

// Runs whose batch file has not called its answer after this long belong to
// a node that died; their files go.
constexpr int kLeftoverSeconds = 120;
constexpr int kCleanupEverySeconds = 10;

void Log(const char* format, const std::string& a, const std::string& b = "") {
  char stamp[32];
  const time_t now = time(nullptr);
  struct tm tm {};
  localtime_r(&now, &tm);
  strftime(stamp, sizeof stamp, "%Y-%m-%d %H:%M:%S", &tm);
  std::fprintf(stderr, "%s kestrune-bridge: ", stamp);
  std::fprintf(stderr, format, a.c_str(), b.c_str());
  std::fputc('\n', stderr);
  std::fflush(stderr);
}

std::string Join(const std::string& dir, const std::string& name) {
  if (!dir.empty() && dir.back() == '/') return dir + name;
  return dir + "/" + name;
}

bool ReadText(const std::string& path, std::string* text) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::ostringstream s;
  s << in.rdbuf();
  *text = s.str();
  return true;
}

bool WriteAll(int fd, const std::string& bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

// Writes `bytes` under `temp` and renames it to `name`, so that a reader
// on the DOS side finds the whole file or none.
bool WriteWhole(const std::string& temp, const std::string& name, const std::string& bytes) {
  int fd = open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return false;
  bool ok = WriteAll(fd, bytes);
  ok = close(fd) == 0 && ok;
  if (ok && rename(temp.c_str(), name.c_str()) != 0) ok = false;
  if (!ok) unlink(temp.c_str());
  return ok;
}

bool Touch(const std::string& path, bool truncate) {
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | (truncate ? O_TRUNC : 0), 0644);
  if (fd < 0) return false;
  close(fd);
  return true;
}

bool IsDirectory(const std::string& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

size_t CountReasons(const std::string& path) {
  std::string text;
  if (path.empty() || !ReadText(path, &text)) return 0;
  size_t count = 0;
  for (size_t at = text.find("Kestrune> "); at != std::string::npos;
       at = text.find("Kestrune> ", at + 1))
    ++count;
  return count;
}

std::string Trimmed(std::string s) {
  while (!s.empty() && (s.back() == '\r' || s.back() == ' ' || s.back() == '\t')) s.pop_back();
  size_t start = 0;
  while (start < s.size() && s[start] == ' ') ++start;
  return s.substr(start);
}

}  // namespace

Bridge::Bridge(Settings settings) : settings_(std::move(settings)) {}

bool Bridge::Prepare() {
  struct {
    const char* name;
    std::string bytes;
  } files[] = {{kHostBatch, HostBatchText(settings_.testerDos)}, {kWaitProgram, WaitProgram()}};
  for (const auto& f : files) {
    const std::string path = Join(settings_.testerDir, f.name);
    std::string old;
    // A node may be running the batch file right now, and DOS reads it line
    // by line from its offset: it is replaced only when its text changes.
    if (ReadText(path, &old) && old == f.bytes) continue;
    if (!WriteWhole(path + ".new", path, f.bytes)) {
      Log("cannot write %s: %s", path, std::strerror(errno));
      return false;
    }
  }
  LoadNodeList();
  return true;
}

void Bridge::LoadNodeList() {
  std::string text;
  if (!ReadText(Join(settings_.testerDir, kNodeList), &text)) return;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    line = Trimmed(line);
    if (!line.empty() && IsDirectory(line)) nodes_.insert(line);
  }
}

void Bridge::SaveNodeList() {
  std::string text;
  for (const std::string& dir : nodes_) text += dir + "\n";
  const std::string path = Join(settings_.testerDir, kNodeList);
  WriteWhole(path + ".new", path, text);
}

void Bridge::ReadQueue() {
  const std::string queue = Join(settings_.testerDir, kQueue);
  const std::string taken = Join(settings_.testerDir, kQueueTaken);
  if (rename(queue.c_str(), taken.c_str()) != 0) return;
  std::string text;
  ReadText(taken, &text);
  unlink(taken.c_str());
  bool changed = false;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    line = Trimmed(line);
    if (line.empty()) continue;
    std::string dir = dos::ToHostPath(line);
    while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
    if (!IsDirectory(dir)) {
      Log("%s is no directory here (is its drive in KESTRUNE_DRIVE_?)", line);
      continue;
    }
    if (nodes_.insert(dir).second) {
      Log("node directory %s (%s)", line, dir);
      changed = true;
    }
  }
  if (changed) SaveNodeList();
}

void Bridge::LookForRequests() {
  const time_t now = time(nullptr);
  for (const std::string& dir : nodes_) {
    if (busy_.count(dir)) continue;
    const std::string request = Join(dir, kRequest);
    struct stat st {};
    if (stat(request.c_str(), &st) != 0) continue;
    if (now - st.st_mtime > kRequestMaxAgeSeconds) {
      // Its batch file has given up or its node died: running it now would
      // put a verdict where nobody waits for it.
      Log("stale request in %s removed", dir);
      unlink(request.c_str());
      unlink(Join(dir, kEnvironment).c_str());
      continue;
    }
    StartRun(dir);
  }
}

void Bridge::StartRun(const std::string& dir) {
  const std::string running = Join(dir, kRunning);
  if (rename(Join(dir, kRequest).c_str(), running.c_str()) != 0) return;
  Run run;
  run.dir = dir;
  struct stat st {};
  if (stat(running.c_str(), &st) == 0) run.runInode = st.st_ino;
  std::string requestText, envText;
  ReadText(running, &requestText);
  ReadText(Join(dir, kEnvironment), &envText);
  if (!ParseRequest(requestText, envText, &run.request)) {
    Log("unreadable request in %s removed", dir);
    unlink(running.c_str());
    return;
  }
  if (run.request.args.size() >= 3) {
    std::string d = dos::ToHostPath(run.request.args[2]);
    if (!d.empty() && d[0] != '/') d = Join(dir, d);
    run.description = d;
    run.reasonsBefore = CountReasons(d);
  }
  // The caller's output of each port goes into a file of this run.
  for (int port = 1; port <= 4; ++port) Touch(Join(dir, OutputFileName(port)), true);
  Touch(Join(dir, kAlive), false);
  run.lastAlive = run.started = time(nullptr);

  std::vector<std::string> env;
  for (char** e = environ; *e; ++e) {
    std::string v = *e;
    if (v.rfind("PCB", 0) == 0 || v.rfind("KESTRUNE_COM", 0) == 0) continue;
    env.push_back(v);
  }
  for (const auto& [name, value] : run.request.env) env.push_back(name + "=" + value);
  for (int port = 1; port <= 4; ++port)
    env.push_back("KESTRUNE_COM" + std::to_string(port) + "=" + Join(dir, OutputFileName(port)));
  std::vector<std::string> argv{settings_.testerProgram};
  for (const std::string& a : run.request.args) argv.push_back(a);
  std::vector<char*> argp, envp;
  for (std::string& a : argv) argp.push_back(a.data());
  argp.push_back(nullptr);
  for (std::string& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);

  std::fflush(nullptr);
  const pid_t pid = fork();
  if (pid < 0) {
    Log("cannot start the tester for %s: %s", dir, std::strerror(errno));
    unlink(running.c_str());
    return;
  }
  if (pid == 0) {
    // The tester's own process group: a Ctrl-C meant for the bridge must
    // not end a run half way.
    setpgid(0, 0);
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    signal(SIGPIPE, SIG_DFL);
    int null = open("/dev/null", O_RDWR);
    if (chdir(dir.c_str()) != 0 || null < 0) _exit(127);
    dup2(null, 0);
    dup2(null, 1);
    dup2(null, 2);
    execve(argp[0], argp.data(), envp.data());
    _exit(127);
  }
  setpgid(pid, pid);  // also here, so that a stop never misses the group
  std::string line;
  for (const std::string& a : run.request.args) line += " " + a;
  Log("%s: kestrune%s", run.request.dosDir, line);
  run.pid = pid;
  busy_.insert(dir);
  runs_.emplace(pid, std::move(run));
}

void Bridge::Heartbeats() {
  const time_t now = time(nullptr);
  for (auto& [pid, run] : runs_) {
    if (now - run.lastAlive < 1) continue;
    Touch(Join(run.dir, kAlive), false);
    run.lastAlive = now;
  }
}

void Bridge::StopOverlongRuns() {
  const time_t now = time(nullptr);
  for (auto& [pid, run] : runs_) {
    if (run.stopSent == 0 && now - run.started > settings_.runLimitSeconds) {
      Log("%s: the tester ran longer than %s seconds and is stopped", run.request.dosDir,
          std::to_string(settings_.runLimitSeconds));
      kill(-pid, SIGTERM);
      run.stopSent = now;
    } else if (run.stopSent != 0 && now - run.stopSent > 10) {
      kill(-pid, SIGKILL);
    }
  }
}

void Bridge::Reap() {
  for (;;) {
    int status = 0;
    const pid_t pid = waitpid(-1, &status, WNOHANG);
    if (pid <= 0) return;
    auto it = runs_.find(pid);
    if (it == runs_.end()) continue;
    Finish(it->second, status);
    busy_.erase(it->second.dir);
    runs_.erase(it);
  }
}

void Bridge::Finish(Run& run, int status) {
  const std::string& dir = run.dir;
  std::vector<int> ports;
  for (int port = 1; port <= 4; ++port) {
    const std::string out = Join(dir, OutputFileName(port));
    struct stat st {};
    if (stat(out.c_str(), &st) == 0 && st.st_size > 0)
      ports.push_back(port);
    else
      unlink(out.c_str());
  }
  const std::string pass = Join(dir, "PCBPASS.TXT"), fail = Join(dir, "PCBFAIL.TXT");
  struct stat st {};
  if (stat(pass.c_str(), &st) != 0 && stat(fail.c_str(), &st) != 0) {
    // The tester ended without a verdict (a signal, a crash, the run
    // limit): what it did not finish testing is never passed.
    const bool rejected = CountReasons(run.description) > run.reasonsBefore;
    WriteWhole(Join(dir, "PCBVERD.$$$"), fail, std::string("\r\n\r"));
    Log(rejected ? "%s: the tester ended without a verdict after a rejection: PCBFAIL.TXT"
                 : "%s: the tester ended without a verdict: PCBFAIL.TXT",
        run.request.dosDir);
  }
  std::string how;
  if (WIFEXITED(status))
    how = "exit " + std::to_string(WEXITSTATUS(status));
  else if (WIFSIGNALED(status))
    how = "signal " + std::to_string(WTERMSIG(status));
  const std::string running = Join(dir, kRunning);
  if (stat(running.c_str(), &st) != 0 || st.st_ino != run.runInode) {
    // The batch file gave up before the tester ended (it had accepted the
    // upload for examination) and took its files away.
    Log("%s: tester ended (%s), nobody waits for the answer", run.request.dosDir, how);
    for (int port : ports) unlink(Join(dir, OutputFileName(port)).c_str());
    return;
  }
  char testerDrive = settings_.testerDos.empty() ? 'C' : settings_.testerDos[0];
  const std::string answer =
      AnswerBatchText(ports, DrivesInvolved(run.request, testerDrive));
  if (!WriteWhole(Join(dir, kAnswerTemp), Join(dir, kAnswer), answer))
    Log("%s: cannot write the answer: %s", run.request.dosDir, std::strerror(errno));
  unlink(running.c_str());
  Log("%s: tester ended (%s)", run.request.dosDir, how);
}

void Bridge::CleanLeftovers(time_t now) {
  if (now - lastCleanup_ < kCleanupEverySeconds) return;
  lastCleanup_ = now;
  for (const std::string& dir : nodes_) {
    if (busy_.count(dir)) continue;
    for (const std::string& name : NodeFileNames()) {
      const std::string path = Join(dir, name);
      struct stat st {};
      if (stat(path.c_str(), &st) == 0 && now - st.st_mtime > kLeftoverSeconds) {
        unlink(path.c_str());
      }
    }
  }
}

int Bridge::Serve(volatile sig_atomic_t* stop) {
  bool announced = false;
  for (;;) {
    if (*stop && !announced) {
      Log("stopping: %s run(s) still to finish", std::to_string(runs_.size()));
      announced = true;
    }
    if (*stop && runs_.empty()) return 0;
    if (!*stop) {
      ReadQueue();
      LookForRequests();
      CleanLeftovers(time(nullptr));
    }
    StopOverlongRuns();
    Reap();
    Heartbeats();
    usleep(static_cast<useconds_t>(settings_.pollMilliseconds) * 1000);
  }
}

}  // namespace bridge
