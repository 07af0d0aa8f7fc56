#include "bench/bench_support.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/ptrace.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>

namespace fs = std::filesystem;

namespace bench_support {
namespace {

std::vector<std::string>& Scratches() {
  static std::vector<std::string> dirs;
  return dirs;
}

// The console table, in colour only on a terminal, noting each benchmark's
// mean real time (or that it failed) under its function and arguments.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  RatioReporter()
      : ConsoleReporter(isatty(1) ? OO_ColorTabular : OO_Tabular) {}
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      if (run.run_type != Run::RT_Iteration && run.aggregate_name != "mean") continue;
      std::string name = run.run_name.function_name;
      if (!run.run_name.args.empty()) name += "/" + run.run_name.args;
      times_[name] = run.error_occurred ? -1 : run.GetAdjustedRealTime();
      for (const auto& [counter, value] : run.counters)
        counters_[name + " " + counter] = run.error_occurred ? -1 : value.value;
      if (run.error_occurred) failed_.insert(name);
    }
    ConsoleReporter::ReportRuns(runs);
  }
  std::map<std::string, double> times_;
  std::map<std::string, double> counters_;  // "benchmark counter"
  std::set<std::string> failed_;
};

// The child's side of RunProcess: output to /dev/null, then exec.
[[noreturn]] void Exec(const std::vector<std::string>& argv, const std::string& dir) {
  if (!dir.empty() && chdir(dir.c_str()) != 0) _exit(127);
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  int null = open("/dev/null", O_RDWR);
  if (null >= 0) {
    dup2(null, 0);
    dup2(null, 1);
    dup2(null, 2);
    if (null > 2) close(null);
  }
  execvp(args[0], args.data());
  _exit(127);
}

int ExitStatus(int status) {
  return WIFEXITED(status) ? WEXITSTATUS(status) : 256 + WTERMSIG(status);
}

long StatusFieldKb(pid_t pid, const char* field) {
  std::ifstream in(pid == 0 ? std::string("/proc/self/status")
                            : "/proc/" + std::to_string(pid) + "/status");
  std::string line, key = std::string(field) + ":";
  while (std::getline(in, line)) {
    if (line.rfind(key, 0) == 0) return std::atol(line.c_str() + key.size());
  }
  return -1;
}

}  // namespace

std::string Scratch(const std::string& tag) {
  std::string base = fs::temp_directory_path().string() + "/kestrune-bench-" + tag + "-XXXXXX";
  if (!mkdtemp(base.data())) std::abort();
  if (Scratches().empty()) {
    std::atexit([] {
      for (const std::string& d : Scratches()) {
        std::error_code ec;
        fs::remove_all(d, ec);
      }
    });
  }
  Scratches().push_back(base);
  return base;
}

int Shell(const std::string& command) {
  int rc = std::system(command.c_str());
  return rc == -1 ? -1 : WEXITSTATUS(rc);
}

double Seconds(const struct rusage& u) {
  return u.ru_utime.tv_sec + u.ru_stime.tv_sec + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

int RunProcess(const std::vector<std::string>& argv, const std::string& dir, long* peakKb,
               double* cpuSeconds) {
  pid_t pid = fork();
  if (pid < 0) return -1;
  if (pid == 0) Exec(argv, dir);
  int status = 0;
  struct rusage usage {};
  while (wait4(pid, &status, 0, &usage) < 0) {
    if (errno != EINTR) return -1;
  }
  if (peakKb) *peakKb = usage.ru_maxrss;
  if (cpuSeconds) *cpuSeconds = Seconds(usage);
  return ExitStatus(status);
}

// The time the process has run on a processor, its own and not its
// children's, from /proc/PID/schedstat (its first field, in nanoseconds),
// or -1.
static double OwnCpuSeconds(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/schedstat");
  unsigned long long ns = 0;
  if (!(in >> ns)) return -1;
  return static_cast<double>(ns) / 1e9;
}

int RunProcessOwnPeak(const std::vector<std::string>& argv, const std::string& dir,
                      long* ownPeakKb, long* treePeakKb, double* ownCpuSeconds) {
  *ownPeakKb = -1;
  if (ownCpuSeconds) *ownCpuSeconds = -1;
  pid_t pid = fork();
  if (pid < 0) return -1;
  if (pid == 0) {
    // Stopped until the parent has set the tracing options; a refused
    // ptrace only means no own figure.
    if (ptrace(PTRACE_TRACEME, 0, nullptr, nullptr) == 0) raise(SIGSTOP);
    Exec(argv, dir);
  }
  int status = 0;
  struct rusage usage {};
  bool traced = false;
  for (;;) {
    if (wait4(pid, &status, 0, &usage) < 0) {
      if (errno == EINTR) continue;
      return -1;
    }
    if (!WIFSTOPPED(status)) break;
    int sig = WSTOPSIG(status);
    int deliver = 0;
    if (!traced && sig == SIGSTOP) {
      // The child's own stop: from here on, stop it at exec and at exit.
      traced = ptrace(PTRACE_SETOPTIONS, pid, nullptr,
                      reinterpret_cast<void*>(PTRACE_O_TRACEEXIT | PTRACE_O_TRACEEXEC |
                                              PTRACE_O_EXITKILL)) == 0;
      if (!traced) {
        ptrace(PTRACE_DETACH, pid, nullptr, nullptr);
        continue;
      }
    } else if (sig == SIGTRAP && (status >> 16) == PTRACE_EVENT_EXIT) {
      // Exiting, its memory not yet released: the high-water mark is final.
      *ownPeakKb = StatusFieldKb(pid, "VmHWM");
      if (ownCpuSeconds) *ownCpuSeconds = OwnCpuSeconds(pid);
    } else if (sig == SIGTRAP && (status >> 16) == PTRACE_EVENT_EXEC) {
      // The exec itself.
    } else {
      deliver = sig;  // an ordinary signal (SIGCHLD, ...): pass it on
    }
    ptrace(PTRACE_CONT, pid, nullptr, reinterpret_cast<void*>(static_cast<long>(deliver)));
  }
  if (treePeakKb) *treePeakKb = usage.ru_maxrss;
  return ExitStatus(status);
}

int RunProcessCountingCalls(const std::vector<std::string>& argv, const std::string& dir,
                            long* syscalls, long* ownPeakKb) {
  *syscalls = -1;
  *ownPeakKb = -1;
  pid_t pid = fork();
  if (pid < 0) return -1;
  if (pid == 0) {
    if (ptrace(PTRACE_TRACEME, 0, nullptr, nullptr) == 0) raise(SIGSTOP);
    Exec(argv, dir);
  }
  int status = 0;
  bool traced = false, counting = false;
  long stops = 0;
  for (;;) {
    if (waitpid(pid, &status, 0) < 0) {
      if (errno == EINTR) continue;
      return -1;
    }
    if (!WIFSTOPPED(status)) break;
    const int sig = WSTOPSIG(status);
    const int event = status >> 16;
    int deliver = 0;
    if (!traced && sig == SIGSTOP) {
      // The child's own stop before its exec: from here on every system
      // call stops it twice (entry and exit), marked with bit 7 of SIGTRAP.
      traced = ptrace(PTRACE_SETOPTIONS, pid, nullptr,
                      reinterpret_cast<void*>(PTRACE_O_TRACESYSGOOD | PTRACE_O_TRACEEXEC |
                                              PTRACE_O_TRACEEXIT | PTRACE_O_EXITKILL)) == 0;
      if (!traced) {
        ptrace(PTRACE_DETACH, pid, nullptr, nullptr);
        continue;
      }
    } else if (sig == (SIGTRAP | 0x80)) {
      if (counting) ++stops;
    } else if (sig == SIGTRAP && event == PTRACE_EVENT_EXEC) {
      counting = true;  // the program itself from here: the exec's return
      stops = 1;        // is the exit stop of the exec's call
    } else if (sig == SIGTRAP && event == PTRACE_EVENT_EXIT) {
      *ownPeakKb = StatusFieldKb(pid, "VmHWM");
      ++stops;  // exit_group never returns: count its one stop twice
    } else if (sig == SIGTRAP) {
      // A trap of the tracing itself.
    } else {
      deliver = sig;
    }
    ptrace(traced ? PTRACE_SYSCALL : PTRACE_CONT, pid, nullptr,
           reinterpret_cast<void*>(static_cast<long>(deliver)));
  }
  if (traced) *syscalls = (stops + 1) / 2;
  return ExitStatus(status);
}

double Median(std::vector<double> values) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  size_t n = values.size();
  return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

Medians Interleave(int pairs, const Job& a, const Job& b, bool* failed) {
  std::vector<double> ta, tb;
  auto timed = [&](const Job& job, std::vector<double>* times) {
    if (job.prepare) job.prepare();
    auto start = std::chrono::steady_clock::now();
    bool ok = job.run();
    auto end = std::chrono::steady_clock::now();
    times->push_back(std::chrono::duration<double>(end - start).count());
    if (ok && job.check) ok = job.check();
    if (!ok && failed) *failed = true;
  };
  // A B, B A, A B ...: neither side always runs right after the other, so
  // that what one run leaves behind (the page cache's writeback, a warm
  // cache) does not always fall on the same side.
  for (int i = 0; i < pairs; ++i) {
    if (i % 2 == 0) {
      timed(a, &ta);
      timed(b, &tb);
    } else {
      timed(b, &tb);
      timed(a, &ta);
    }
  }
  return Medians{Median(ta), Median(tb)};
}

double SelfCpuSeconds() {
  struct rusage usage {};
  getrusage(RUSAGE_SELF, &usage);
  return Seconds(usage);
}

long SelfPeakKb() {
  struct rusage usage {};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

void ResetPeak() {
  // Writing 5 to clear_refs resets the peak resident set (VmHWM) to the
  // current one.
  std::ofstream("/proc/self/clear_refs") << "5";
}

long PeakSinceResetKb() {
  long kb = StatusFieldKb(0, "VmHWM");
  return kb >= 0 ? kb : SelfPeakKb();
}

void MakeTree(const std::string& root, int files) {
  for (int i = 0; i < files; ++i) {
    std::string dir = root + "/D" + std::to_string(i / 100);
    if (i % 100 == 0) fs::create_directories(dir);
    std::ofstream(dir + "/F" + std::to_string(i) + ".TXT") << "file " << i << "\n";
  }
}

int RunAndReport(int argc, char** argv, const std::vector<Ratio>& ratios,
                 const std::vector<Figure>& figures) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 2;
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  int status = 0;
  for (const Ratio& r : ratios) {
    auto a = reporter.times_.find(r.numerator);
    auto b = reporter.times_.find(r.denominator);
    if (a == reporter.times_.end() || b == reporter.times_.end()) {
      std::printf("ratio %s: not measured (filtered out)\n", r.label.c_str());
      continue;
    }
    if (a->second <= 0 || b->second <= 0) {
      std::printf("ratio %s: not measured (a benchmark failed)\n", r.label.c_str());
      status = 1;
      continue;
    }
    std::printf("ratio %s: %.2f (%s / %s)\n", r.label.c_str(), a->second / b->second,
                r.numerator.c_str(), r.denominator.c_str());
  }
  for (const Figure& f : figures) {
    auto it = reporter.counters_.find(f.benchmark + " " + f.counter);
    if (it == reporter.counters_.end() && reporter.failed_.count(f.benchmark)) {
      std::printf("%s: not measured (a benchmark failed)\n", f.label.c_str());
      status = 1;
      continue;
    }
    if (it == reporter.counters_.end()) {
      std::printf("%s: not measured (filtered out)\n", f.label.c_str());
      continue;
    }
    if (it->second < 0) {
      std::printf("%s: not measured (a benchmark failed)\n", f.label.c_str());
      status = 1;
      continue;
    }
    const bool whole = it->second >= 100;
    std::printf(whole ? "%s: %.0f" : "%s: %.2f", f.label.c_str(), it->second);
    if (f.target > 0)
      std::printf(whole ? "  (target <= %.0f: %s)" : "  (target <= %.2f: %s)", f.target,
                  it->second <= f.target ? "met" : "MISSED");
    std::printf("\n");
  }
  std::printf("peak memory of this benchmark process: %ld kB\n", SelfPeakKb());
  std::fflush(stdout);
  benchmark::Shutdown();
  return status;
}

std::string BinaryDir() { return KESTRUNE_BINARY_DIR; }
std::string SourceDir() { return KESTRUNE_SOURCE_DIR; }

void WriteFile(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

}  // namespace bench_support
