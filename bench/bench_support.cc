#include "bench/bench_support.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>

namespace fs = std::filesystem;

namespace bench_support {
namespace {

std::vector<std::string>& Scratches() {
  static std::vector<std::string> dirs;
  return dirs;
}

class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      if (run.run_type != Run::RT_Iteration && run.aggregate_name != "mean") continue;
      std::string name = run.run_name.str();
      times_[name] = run.GetAdjustedRealTime();
    }
    ConsoleReporter::ReportRuns(runs);
  }
  std::map<std::string, double> times_;
};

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

int RunProcess(const std::vector<std::string>& argv, const std::string& dir, long* peakKb) {
  pid_t pid = fork();
  if (pid == 0) {
    if (!dir.empty() && chdir(dir.c_str()) != 0) _exit(127);
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    int null = open("/dev/null", 1);
    if (null >= 0) {
      dup2(null, 1);
      dup2(null, 2);
    }
    execvp(args[0], args.data());
    _exit(127);
  }
  int status = 0;
  struct rusage usage {};
  wait4(pid, &status, 0, &usage);
  if (peakKb) *peakKb = usage.ru_maxrss;
  return WIFEXITED(status) ? WEXITSTATUS(status) : 256 + WTERMSIG(status);
}

long SelfPeakKb() {
  struct rusage usage {};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

void MakeTree(const std::string& root, int files) {
  for (int i = 0; i < files; ++i) {
    std::string dir = root + "/D" + std::to_string(i / 100);
    if (i % 100 == 0) fs::create_directories(dir);
    std::ofstream(dir + "/F" + std::to_string(i) + ".TXT") << "file " << i << "\n";
  }
}

int RunAndReport(int argc, char** argv,
                 const std::vector<std::pair<std::string, std::pair<std::string, std::string>>>&
                     ratios) {
  benchmark::Initialize(&argc, argv);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  for (const auto& [label, pair] : ratios) {
    auto a = reporter.times_.find(pair.first);
    auto b = reporter.times_.find(pair.second);
    if (a == reporter.times_.end() || b == reporter.times_.end() || b->second <= 0) {
      std::printf("ratio %s: not measured\n", label.c_str());
      continue;
    }
    std::printf("ratio %s: %.2f (%s / %s)\n", label.c_str(), a->second / b->second,
                pair.first.c_str(), pair.second.c_str());
  }
  std::printf("peak memory of this benchmark process: %ld kB\n", SelfPeakKb());
  benchmark::Shutdown();
  return 0;
}

std::string BinaryDir() { return KESTRUNE_BINARY_DIR; }
std::string SourceDir() { return KESTRUNE_SOURCE_DIR; }

}  // namespace bench_support
