/*
 * Takes upload test requests that DOS nodes leave as files in their directories, starts a tester
 * process for each, and hands back the outcome as an answer batch file. Prepare belongs before
 * Serve, since it also restores the nodes known from an earlier run; Serve then does everything
 * else by polling in one loop. A directory named in the queue file enters nodes_, a request found
 * there becomes a Run in runs_ under its process id, with the directory in busy_, and Reap drops
 * both entries once Finish has dealt with the ended tester.
 */
#include "bridge/bridge.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>

#include "platform/clock.h"
#include "platform/dos_path.h"
#include "platform/native_file.h"
#include "platform/process.h"

namespace bridge {

namespace {

// Runs whose batch file has not called its answer after this long belong to
// a node that died; their files go.
constexpr int kLeftoverSeconds = 120;
constexpr int kCleanupEverySeconds = 10;

// Both strings are handed to fprintf whatever the format holds; a format with a single %s ignores
// the second.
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

// A missing list is no error: the set then fills from the queue alone. Directories that no longer
// exist are left out, and so vanish from the file at the next save.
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
  // Renaming first takes the queue over in one step: a node that adds its line afterwards starts a
  // new queue file instead of losing the line to the removal below. With no queue there is nothing
  // to rename and the pass ends here.
  if (!dos::RenameNative(queue, taken)) return;
  std::string text;
  ReadText(taken, &text);
  dos::RemoveNative(taken);
  bool changed = false;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    line = Trimmed(line);
    if (line.empty()) continue;
    // Trailing slashes go so that "/srv/n1/" and "/srv/n1" are one entry in nodes_; the size test
    // keeps the root "/" itself.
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

// A busy directory is skipped, so a second request there waits until Reap has released the first.
// StartRun changes busy_ and runs_ but not nodes_, which keeps this loop over nodes_ valid.
void Bridge::LookForRequests() {
  const time_t now = time(nullptr);
  for (const std::string& dir : nodes_) {
    if (busy_.count(dir)) continue;
    const std::string request = Join(dir, kRequest);
    dos::NativeStatus st;
    if (!dos::GetNativeStatus(request, &st)) continue;
    if (now - st.mtime > kRequestMaxAgeSeconds) {
      // Its batch file has given up or its node died: running it now would
      // put a verdict where nobody waits for it.
      Log("stale request in %s removed", dir);
      dos::RemoveNative(request);
      dos::RemoveNative(Join(dir, kEnvironment));
      continue;
    }
    StartRun(dir);
  }
}

void Bridge::StartRun(const std::string& dir) {
  const std::string running = Join(dir, kRunning);
  // The rename claims the request: later passes no longer find it under its request name. If it
  // fails, nothing has been changed yet.
  if (!dos::RenameNative(Join(dir, kRequest), running)) return;
  Run run;
  run.dir = dir;
  dos::NativeStatus st;
  if (dos::GetNativeStatus(running, &st)) run.runInode = st.id;
  std::string requestText, envText;
  ReadText(running, &requestText);
  ReadText(Join(dir, kEnvironment), &envText);
  if (!ParseRequest(requestText, envText, &run.request)) {
    Log("unreadable request in %s removed", dir);
    dos::RemoveNative(running);
    return;
  }
  if (run.request.args.size() >= 3) {
    std::string d = dos::ToHostPath(run.request.args[2]);
    if (!d.empty() && d[0] != '/') d = Join(dir, d);
    run.description = d;
    // Must be counted before the tester starts, as the tester may add to this file. With 1 before
    // and 2 after, Finish logs a rejection.
    run.reasonsBefore = CountReasons(d);
  }
  // The caller's output of each port goes into a file of this run.
  for (int port = 1; port <= 4; ++port) Touch(Join(dir, OutputFileName(port)), true);
  Touch(Join(dir, kAlive), false);
  run.lastAlive = run.started = time(nullptr);

  dos::BackgroundProgram tester;
  tester.path = settings_.testerProgram;
  tester.args = run.request.args;
  tester.cwd = dir;
  for (std::string& v : dos::CurrentEnvironment()) {
    // rfind at position 0 is a prefix test. The bridge's own variables of these names are dropped
    // so that the tester sees only those of the request and the ports set below.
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
    Log("cannot start the tester for %s: %s", dir, std::strerror(errno));
    dos::RemoveNative(running);
    return;
  }
  std::string line;
  for (const std::string& a : run.request.args) line += " " + a;
  Log("%s: kestrune%s", run.request.dosDir, line);
  run.pid = pid;
  busy_.insert(dir);
  // Even a tester that ends at once is registered in time, because Reap runs later in the same
  // thread.
  runs_.emplace(pid, std::move(run));
}

void Bridge::Heartbeats() {
  const time_t now = time(nullptr);
  for (auto& [pid, run] : runs_) {
    // Times are whole seconds, so at the default poll of 200 ms about one pass in five touches the
    // file.
    if (now - run.lastAlive < 1) continue;
    Touch(Join(run.dir, kAlive), false);
    run.lastAlive = now;
  }
}

void Bridge::StopOverlongRuns() {
  const time_t now = time(nullptr);
  for (auto& [pid, run] : runs_) {
    // With the default limit of 900 the first signal goes at 901 seconds and the forced one once
    // more than 10 further seconds have passed, at 912 or later. The run stays in runs_ until Reap
    // sees its process end.
    if (run.stopSent == 0 && now - run.started > settings_.runLimitSeconds) {
      Log("%s: the tester ran longer than %s seconds and is stopped", run.request.dosDir,
          std::to_string(settings_.runLimitSeconds));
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

// The order matters: the verdict file is in place before the answer gets its final name, so a
// batch file that sees the answer also finds a verdict. Only ports that produced output are named
// in the answer; the empty files go.
void Bridge::Finish(Run& run, const dos::ChildEnd& end) {
  const std::string& dir = run.dir;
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
  dos::NativeStatus st;
  // Either file counts as a verdict by its mere presence; its content is not looked at.
  if (!dos::GetNativeStatus(pass, &st) && !dos::GetNativeStatus(fail, &st)) {
    // The tester ended without a verdict (a signal, a crash, the run
    // limit): what it did not finish testing is never passed.
    const bool rejected = CountReasons(run.description) > run.reasonsBefore;
    WriteWhole(Join(dir, "PCBVERD.$$$"), fail, std::string("\r\n\r"));
    Log(rejected ? "%s: the tester ended without a verdict after a rejection: PCBFAIL.TXT"
                 : "%s: the tester ended without a verdict: PCBFAIL.TXT",
        run.request.dosDir);
  }
  std::string how;
  if (end.exited)
    how = "exit " + std::to_string(end.code);
  else if (end.signal != 0)
    how = "signal " + std::to_string(end.signal);
  const std::string running = Join(dir, kRunning);
  if (!dos::GetNativeStatus(running, &st) || st.id != run.runInode) {
    // The batch file gave up before the tester ended (it had accepted the
    // upload for examination) and took its files away.
    Log("%s: tester ended (%s), nobody waits for the answer", run.request.dosDir, how);
    for (int port : ports) dos::RemoveNative(Join(dir, OutputFileName(port)));
    return;
  }
  // The drive is the first letter of the DOS path, 'C' for "C:\KESTRUNE", and also 'C' when no
  // path is set.
  char testerDrive = settings_.testerDos.empty() ? 'C' : settings_.testerDos[0];
  const std::string answer =
      AnswerBatchText(ports, DrivesInvolved(run.request, testerDrive));
  if (!WriteWhole(Join(dir, kAnswerTemp), Join(dir, kAnswer), answer))
    Log("%s: cannot write the answer: %s", run.request.dosDir, std::strerror(errno));
  dos::RemoveNative(running);
  Log("%s: tester ended (%s)", run.request.dosDir, how);
}

// lastCleanup_ starts at 0, so the first call cleans at once. Directories with a running tester
// are spared whatever the age of their files; elsewhere a file goes when it is more than 120
// seconds old.
void Bridge::CleanLeftovers(time_t now) {
  if (now - lastCleanup_ < kCleanupEverySeconds) return;
  lastCleanup_ = now;
  for (const std::string& dir : nodes_) {
    if (busy_.count(dir)) continue;
    for (const std::string& name : NodeFileNames()) {
      const std::string path = Join(dir, name);
      dos::NativeStatus st;
      if (dos::GetNativeStatus(path, &st) && now - st.mtime > kLeftoverSeconds) {
        dos::RemoveNative(path);
      }
    }
  }
}

// ReadQueue comes before LookForRequests so that a node just queued is served in the same pass.
// Once *stop is set these steps are skipped, while the time limit, reaping and heartbeats go on
// until runs_ is empty.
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
    // Reaping before the heartbeats keeps a run that has just been answered from having its alive
    // file touched again.
    Reap();
    Heartbeats();
    dos::Sleep(settings_.pollMilliseconds);
  }
}

}  // namespace bridge
