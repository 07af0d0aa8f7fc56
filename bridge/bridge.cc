#include "bridge/bridge.h"

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>

#include "bridge/confine.h"
#include "platform/clock.h"
#include "platform/dos_path.h"
#include "platform/native_file.h"
#include "platform/process.h"
#include "shared/verdict_text.h"

namespace bridge {

namespace {

// Runs whose batch file has not called its answer after this long belong to
// a node that died; their files go.
constexpr int kLeftoverSeconds = 120;
constexpr int kCleanupEverySeconds = 10;
// What PCBFAIL.TXT says when the tester gave no verdict.
constexpr const char* kUntested = kestrune::kUntestedVerdict;
// Starts the tester so that it gets SIGTERM when the bridge ends, however it
// ends: a run nobody answers must not go on.
constexpr char kParentDeathRunner[] = "/usr/bin/setpriv";

__attribute__((format(printf, 1, 2))) void Log(const char* format, ...) {
  char stamp[32];
  const time_t now = time(nullptr);
  struct tm tm {};
  localtime_r(&now, &tm);
  strftime(stamp, sizeof stamp, "%Y-%m-%d %H:%M:%S", &tm);
  std::fprintf(stderr, "%s kestrune-bridge: ", stamp);
  va_list args;
  va_start(args, format);
  std::vfprintf(stderr, format, args);
  va_end(args);
  std::fputc('\n', stderr);
  std::fflush(stderr);
}

std::string Join(const std::string& dir, const std::string& name) {
  if (!dir.empty() && dir.back() == '/') return dir + name;
  return dir + "/" + name;
}

// Leaves *text untouched when the file cannot be opened, so callers that ignore the result go on
// with their empty string. An empty file counts as read and gives "".
bool ReadText(const std::string& path, std::string* text) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::ostringstream s;
  s << in.rdbuf();
  *text = s.str();
  return true;
}

// Writes `bytes` under `temp` and renames it to `name`, so that a reader
// on the DOS side finds the whole file or none.
bool WriteWhole(const std::string& temp, const std::string& name, const std::string& bytes) {
  bool ok = dos::WriteNative(temp, bytes, true);
  if (ok && !dos::RenameNative(temp, name)) ok = false;
  if (!ok) dos::RemoveNative(temp);
  return ok;
}

bool Touch(const std::string& path, bool truncate) { return dos::WriteNative(path, "", truncate); }

bool IsDirectory(const std::string& path) {
  dos::NativeStatus st;
  return dos::GetNativeStatus(path, &st) && st.directory;
}

// Counts the rejection marks in a description file; no path or an unreadable file gives 0.
// StartRun and Finish each call it, and a higher second count means that this run added a
// rejection.
size_t CountReasons(const std::string& path) {
  std::string text;
  if (path.empty() || !ReadText(path, &text)) return 0;
  size_t count = 0;
  for (size_t at = text.find("Kestrune> "); at != std::string::npos;
       at = text.find("Kestrune> ", at + 1))
    ++count;
  return count;
}

// getline leaves the carriage return of a DOS line in place, so it is cut here with trailing
// blanks and tabs; at the front only spaces go. "  C:\NODE1 \r" becomes "C:\NODE1".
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
  } files[] = {{kHostBatch, HostBatchText(settings_.testerDos, settings_.giveUpSeconds)}, {kWaitProgram, WaitProgram()}};
  for (const auto& f : files) {
    const std::string path = Join(settings_.testerDir, f.name);
    std::string old;
    // A node may be running the batch file right now, and DOS reads it line
    // by line from its offset: it is replaced only when its text changes.
    if (ReadText(path, &old) && old == f.bytes) continue;
    if (!WriteWhole(path + ".new", path, f.bytes)) {
      Log("cannot write %s: %s", path.c_str(), std::strerror(errno));
      return false;
    }
  }
  wakeup_.Watch(settings_.testerDir.size() > 1 && settings_.testerDir.back() == '/'
                    ? settings_.testerDir.substr(0, settings_.testerDir.size() - 1)
                    : settings_.testerDir);
  LoadNodeList();
  return true;
}

void Bridge::LoadNodeList() {
  std::string text;
  if (!ReadText(Join(settings_.testerDir, kNodeList), &text)) return;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    line = Trimmed(line);
    std::string dir;
    if (line.empty() || !IsDirectory(line)) continue;
    if (!Confined(line, &dir)) {
      Log("%s in %s lies outside every KESTRUNE_DRIVE_ directory: not served", line.c_str(), kNodeList);
      continue;
    }
    nodes_.insert(dir);
    wakeup_.Watch(dir);
  }
}

bool Bridge::Confined(const std::string& native, std::string* resolved) const {
  return InsideDrives(native, settings_.drives, resolved);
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
  if (!dos::RenameNative(queue, taken)) return;
  std::string text;
  ReadText(taken, &text);
  dos::RemoveNative(taken);
  bool changed = false;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    line = Trimmed(line);
    if (line.empty()) continue;
    std::string native = dos::ToHostPath(line);
    while (native.size() > 1 && native.back() == '/') native.pop_back();
    if (!IsDirectory(native)) {
      Log("%s is no directory here (is its drive in KESTRUNE_DRIVE_?)", line.c_str());
      continue;
    }
    // A line anybody who may write the queue could have added: the bridge
    // would write verdicts and run the tester on what lies there.
    std::string dir;
    if (!Confined(native, &dir)) {
      Log("%s (%s) lies outside every KESTRUNE_DRIVE_ directory: not served", line.c_str(), native.c_str());
      continue;
    }
    wakeup_.Watch(dir);
    if (nodes_.insert(dir).second) {
      Log("node directory %s (%s)", line.c_str(), dir.c_str());
      changed = true;
    }
  }
  if (changed) SaveNodeList();
}

void Bridge::LookForRequests() {
  const time_t now = time(nullptr);
  for (const std::string& dir : nodes_) {
    if (busy_.count(dir)) continue;
    dos::NativeStatus st;
    const std::string request = Join(dir, kRequest), running = Join(dir, kRunning);
    if (dos::GetNativeStatus(request, &st)) {
      // A fresh request is served at once; an older one only when its node
      // still waits (a bridge started after the request was written).
      const int waits = now - st.mtime <= kRequestFreshSeconds ? 1 : Probe(dir, now);
      if (waits > 0) {
        StartRun(dir, request);
      } else if (waits < 0) {
        // Its batch file has given up or its node died: running it now would
        // put a verdict where nobody waits for it.
        Log("stale request in %s removed", dir.c_str());
        dos::RemoveNative(request);
        dos::RemoveNative(Join(dir, kEnvironment));
      }
    } else if (dos::GetNativeStatus(running, &st) && !dos::GetNativeStatus(Join(dir, kAnswer), &st)) {
      // A run whose bridge died (it was killed, or the machine restarted):
      // its node may still be waiting, and then it is run again.
      const int waits = Probe(dir, now);
      if (waits > 0) {
        Log("taking over the run in %s that no bridge serves", dir.c_str());
        StartRun(dir, running);
      } else if (waits < 0) {
        Log("run in %s left by a bridge that ended removed", dir.c_str());
        dos::RemoveNative(running);
        dos::RemoveNative(Join(dir, kEnvironment));
      }
    } else {
      probes_.erase(dir);
    }
  }
}

// Whether the node in `dir` waits: 1 yes, -1 no, 0 not known yet. The
// waiting batch file deletes KBRIDGE.ALV whenever it sees it.
int Bridge::Probe(const std::string& dir, time_t now) {
  const std::string alive = Join(dir, kAlive);
  auto it = probes_.find(dir);
  if (it == probes_.end()) {
    Touch(alive, false);
    probes_[dir] = now;
    return 0;
  }
  dos::NativeStatus st;
  const bool still = dos::GetNativeStatus(alive, &st);
  if (still && now - it->second <= kProbeSeconds) return 0;
  probes_.erase(it);
  if (still) {
    dos::RemoveNative(alive);
    return -1;
  }
  return 1;
}

namespace {

// A path argument of the host (the upload, the description file) as an
// absolute DOS path, as the tester in the node's directory finds it.
std::string AbsoluteDos(const std::string& arg, const std::string& dosDir) {
  if (arg.size() >= 2 && arg[1] == ':') return arg;
  if (!arg.empty() && arg[0] == '\\') return dosDir.substr(0, 2) + arg;
  std::string d = dosDir;
  if (!d.empty() && d.back() != '\\') d += '\\';
  return d + arg;
}

bool LooksLikePath(const std::string& arg) {
  return arg.find_first_of(".\\:/") != std::string::npos;
}

}  // namespace

bool Bridge::CheckRequest(Run& run, std::string* why) {
  Request& r = run.request;
  std::string native, resolved, dirResolved;
  // The request must come from the directory it lies in.
  native = dos::ToHostPath(r.dosDir);
  if (!Confined(native, &resolved) || !Confined(run.dir, &dirResolved) || resolved != dirResolved) {
    *why = "its directory " + r.dosDir + " is not " + run.dir + " or lies outside the drives";
    return false;
  }
  for (size_t i : {size_t{0}, size_t{2}}) {
    if (i >= r.args.size() || (i == 0 && !LooksLikePath(r.args[0]))) continue;
    const std::string dosPath = AbsoluteDos(r.args[i], r.dosDir);
    native = dos::ToHostPath(dosPath);
    if (!Confined(native, &resolved)) {
      *why = std::string(i == 0 ? "the upload " : "the description file ") + r.args[i] +
             " lies outside every KESTRUNE_DRIVE_ directory";
      return false;
    }
    if (i == 2) run.description = resolved;
  }
  for (const auto& [name, value] : r.env) {
    if (name != "PCBDAT" || value.empty()) continue;
    if (!Confined(dos::ToHostPath(AbsoluteDos(value, r.dosDir)), &resolved)) {
      *why = "PCBDAT=" + value + " lies outside every KESTRUNE_DRIVE_ directory";
      return false;
    }
  }
  return true;
}

// A request the bridge does not run: the upload is rejected as untested and
// the node answered at once.
void Bridge::Refuse(const std::string& dir, const Request& request, const std::string& why) {
  Log("%s: request refused: %s", (request.dosDir.empty() ? dir : request.dosDir).c_str(), why.c_str());
  WriteWhole(Join(dir, "PCBVERD.$$$"), Join(dir, "PCBFAIL.TXT"), kUntested);
  dos::RemoveNative(Join(dir, "PCBPASS.TXT"));
  std::vector<char> drives;
  if (request.dosDir.size() >= 2 && request.dosDir[1] == ':') drives.push_back(request.dosDir[0]);
  const char testerDrive = settings_.testerDos.empty() ? 'C' : settings_.testerDos[0];
  if (drives.empty() || drives[0] != testerDrive) drives.push_back(testerDrive);
  WriteWhole(Join(dir, kAnswerTemp), Join(dir, kAnswer), AnswerBatchText({}, drives));
  dos::RemoveNative(Join(dir, kRunning));
}

void Bridge::StartRun(const std::string& dir, const std::string& from) {
  probes_.erase(dir);
  const std::string running = Join(dir, kRunning);
  if (from != running && !dos::RenameNative(from, running)) return;
  Run run;
  run.dir = dir;
  dos::NativeStatus st;
  if (dos::GetNativeStatus(running, &st)) run.runInode = st.id;
  std::string requestText, envText;
  ReadText(running, &requestText);
  ReadText(Join(dir, kEnvironment), &envText);
  if (!ParseRequest(requestText, envText, &run.request)) {
    Refuse(dir, run.request, "the request cannot be read");
    return;
  }
  std::string why;
  if (!CheckRequest(run, &why)) {
    Refuse(dir, run.request, why);
    return;
  }
  run.reasonsBefore = CountReasons(run.description);
  // The caller's output of each port goes into a file of this run.
  for (int port = 1; port <= 4; ++port) Touch(Join(dir, OutputFileName(port)), true);
  Touch(Join(dir, kAlive), false);
  run.lastAlive = run.started = time(nullptr);

  dos::BackgroundProgram tester;
  std::vector<std::string> args = run.request.args;
  if (dos::MayExecute(kParentDeathRunner)) {
    tester.path = kParentDeathRunner;
    args.insert(args.begin(), {"--pdeathsig", "TERM", "--", settings_.testerProgram});
  } else {
    tester.path = settings_.testerProgram;
  }
  tester.args = std::move(args);
  tester.cwd = dir;
  for (std::string& v : dos::CurrentEnvironment()) {
    if (v.rfind("PCB", 0) == 0 || v.rfind("KESTRUNE_COM", 0) == 0) continue;
    tester.env.push_back(std::move(v));
  }
  for (const auto& [name, value] : run.request.env) tester.env.push_back(name + "=" + value);
  for (int port = 1; port <= 4; ++port)
    tester.env.push_back("KESTRUNE_COM" + std::to_string(port) + "=" +
                         Join(dir, OutputFileName(port)));

  // The tester's own process group: a Ctrl-C meant for the bridge must not
  // end a run half way.
  const int pid = dos::StartInBackground(tester);
  if (pid < 0) {
    const std::string error = std::strerror(errno);
    Refuse(dir, run.request, "cannot start the tester: " + error);
    return;
  }
  std::string line;
  for (const std::string& a : run.request.args) line += " " + a;
  Log("%s: kestrune%s", run.request.dosDir.c_str(), line.c_str());
  run.pid = pid;
  busy_.insert(dir);
  runs_.emplace(pid, std::move(run));
}

void Bridge::CheckAbandoned() {
  const time_t now = time(nullptr);
  for (auto& [pid, run] : runs_) {
    if (run.abandoned) continue;
    dos::NativeStatus st;
    if (dos::GetNativeStatus(Join(run.dir, kRunning), &st) && st.id == run.runInode) continue;
    // The batch file gave up (the upload stays rejected as untested): the
    // tester is stopped, and what it would say is thrown away.
    Log("%s: the node stopped waiting; the tester is stopped and its result discarded",
        run.request.dosDir.c_str());
    run.abandoned = true;
    dos::StopProcessGroup(pid, false);
    if (run.stopSent == 0) run.stopSent = now;
  }
}

void Bridge::Heartbeats() {
  const time_t now = time(nullptr);
  for (auto& [pid, run] : runs_) {
    if (run.abandoned || now - run.lastAlive < 1) continue;
    Touch(Join(run.dir, kAlive), false);
    run.lastAlive = now;
  }
}

void Bridge::StopOverlongRuns() {
  const time_t now = time(nullptr);
  for (auto& [pid, run] : runs_) {
    if (run.stopSent == 0 && now - run.started > settings_.runLimitSeconds) {
      Log("%s: the tester ran longer than %s seconds and is stopped", run.request.dosDir.c_str(),
          std::to_string(settings_.runLimitSeconds).c_str());
      dos::StopProcessGroup(pid, false);
      run.stopSent = now;
    } else if (run.stopSent != 0 && now - run.stopSent > 10) {
      dos::StopProcessGroup(pid, true);
    }
  }
}

void Bridge::Reap() {
  dos::ChildEnd end;
  while (dos::ReapEndedChild(&end)) {
    auto it = runs_.find(end.pid);
    if (it == runs_.end()) continue;
    Finish(it->second, end);
    // The directory string lives inside the map entry, so busy_ is cleared before the entry is
    // erased.
    busy_.erase(it->second.dir);
    runs_.erase(it);
  }
}

void Bridge::Finish(Run& run, const dos::ChildEnd& end) {
  const std::string& dir = run.dir;
  std::string how;
  if (end.exited)
    how = "exit " + std::to_string(end.code);
  else if (end.signal != 0)
    how = "signal " + std::to_string(end.signal);
  auto ours = [&run, &dir] {
    dos::NativeStatus st;
    return dos::GetNativeStatus(Join(dir, kRunning), &st) && st.id == run.runInode;
  };
  std::vector<int> ports;
  for (int port = 1; port <= 4; ++port) {
    const std::string out = Join(dir, OutputFileName(port));
    dos::NativeStatus st;
    if (dos::GetNativeStatus(out, &st) && st.size > 0)
      ports.push_back(port);
    else
      dos::RemoveNative(out);
  }
  const std::string pass = Join(dir, "PCBPASS.TXT"), fail = Join(dir, "PCBFAIL.TXT");
  const std::string verdictTemp = Join(dir, "PCBVERD.$$$");
  // The node gave up: it left the upload rejected as untested, and nothing
  // the tester said afterwards may turn that into a pass.
  auto discard = [&] {
    dos::NativeStatus st;
    if (!dos::GetNativeStatus(fail, &st)) WriteWhole(verdictTemp, fail, kUntested);
    dos::RemoveNative(pass);
    dos::RemoveNative(Join(dir, kAnswer));
    for (int port : ports) dos::RemoveNative(Join(dir, OutputFileName(port)));
  };
  if (run.abandoned || !ours()) {
    discard();
    Log("%s: tester ended (%s), nobody waits for the answer: result discarded",
        run.request.dosDir.c_str(), how.c_str());
    return;
  }
  dos::NativeStatus st;
  if (!dos::GetNativeStatus(pass, &st) && !dos::GetNativeStatus(fail, &st)) {
    // The tester ended without a verdict (a signal, a crash, the run
    // limit): what it did not finish testing is never passed.
    const bool rejected = CountReasons(run.description) > run.reasonsBefore;
    WriteWhole(verdictTemp, fail, kUntested);
    Log(rejected ? "%s: the tester ended without a verdict after a rejection: PCBFAIL.TXT"
                 : "%s: the tester ended without a verdict: PCBFAIL.TXT",
        run.request.dosDir.c_str());
  }
  char testerDrive = settings_.testerDos.empty() ? 'C' : settings_.testerDos[0];
  const std::string answer =
      AnswerBatchText(ports, DrivesInvolved(run.request, testerDrive));
  if (!WriteWhole(Join(dir, kAnswerTemp), Join(dir, kAnswer), answer))
    Log("%s: cannot write the answer: %s", run.request.dosDir.c_str(), std::strerror(errno));
  if (!ours()) {
    discard();
    Log("%s: tester ended (%s), the node gave up meanwhile: result discarded",
        run.request.dosDir.c_str(), how.c_str());
    return;
  }
  dos::RemoveNative(Join(dir, kRunning));
  Log("%s: tester ended (%s)", run.request.dosDir.c_str(), how.c_str());
}

void Bridge::CleanLeftovers(time_t now) {
  if (now - lastCleanup_ < kCleanupEverySeconds) return;
  lastCleanup_ = now;
  for (const std::string& dir : nodes_) {
    if (busy_.count(dir)) continue;
    const bool probing = probes_.count(dir) != 0;
    for (const std::string& name : NodeFileNames()) {
      // The files of a request whose node is being asked whether it waits
      // are decided by the answer.
      if (probing && (name == kRequest || name == kRunning || name == kEnvironment || name == kAlive))
        continue;
      const std::string path = Join(dir, name);
      dos::NativeStatus st;
      if (dos::GetNativeStatus(path, &st) && now - st.mtime > kLeftoverSeconds) {
        dos::RemoveNative(path);
      }
    }
  }
}

int Bridge::Serve(volatile sig_atomic_t* stop) {
  bool announced = false;
  for (;;) {
    if (*stop && !announced) {
      Log("stopping: %zu run(s) still to finish", runs_.size());
      announced = true;
    }
    if (*stop && runs_.empty()) return 0;
    ServeOnce(*stop);
    wakeup_.Wait(settings_.pollMilliseconds);
  }
}

void Bridge::ServeOnce(bool stopping) {
  if (!stopping) {
    ReadQueue();
    LookForRequests();
    CleanLeftovers(time(nullptr));
  }
  CheckAbandoned();
  StopOverlongRuns();
  Reap();
  Heartbeats();
}

}  // namespace bridge
