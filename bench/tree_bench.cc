// RemoveTree and WalkContents on a tree of 100,000 files in 1,000
// directories, against rm -rf and find on the same tree. find is given a
// date test so that, like WalkContents, it reads every file's status.
// peak_kB is the peak resident set of this process during the benchmark;
// cpu_ms is the processor time of one removal (RemoveTree's in this
// process, rm's as the child's user and system time), steadier than the
// elapsed time on a loaded machine.
// The tree to remove is made anew before each timed removal and not synced
// to disk first: the tester removes a work directory seconds after the
// dearchiver wrote it, before the system writes it back. (Synced first, a
// removal takes about ten times as long for both, bound by the disk.)
#include <benchmark/benchmark.h>

#include <filesystem>
#include <string>

#include "bench/bench_support.h"
#include "tester/contents.h"
#include "tester/test_file.h"

namespace {

constexpr int kFiles = 100000;
using bench_support::MakeTree;
using bench_support::Scratch;

std::string& WalkTree() {
  static std::string root = [] {
    std::string r = Scratch("walk") + "/TREE";
    MakeTree(r, kFiles);
    return r;
  }();
  return root;
}

void BM_RemoveTree(benchmark::State& state) {
  std::string base = Scratch("rm");
  bench_support::ResetPeak();
  bool failed = false;
  double cpu = 0;
  for (auto _ : state) {
    state.PauseTiming();
    MakeTree(base + "/TREE", kFiles);
    double before = bench_support::SelfCpuSeconds();
    state.ResumeTiming();
    int rc = kestrune::RemoveTree(base + "/TREE");
    state.PauseTiming();
    cpu += bench_support::SelfCpuSeconds() - before;
    state.ResumeTiming();
    failed = failed || rc != 0 || std::filesystem::exists(base + "/TREE");
  }
  state.counters["cpu_ms"] = cpu * 1000 / static_cast<double>(state.iterations());
  if (failed) state.SkipWithError("RemoveTree failed or left the tree");
  state.counters["peak_kB"] = static_cast<double>(bench_support::PeakSinceResetKb());
}
BENCHMARK(BM_RemoveTree)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_RmRf(benchmark::State& state) {
  std::string base = Scratch("rmrf");
  bool failed = false;
  double cpu = 0;
  for (auto _ : state) {
    state.PauseTiming();
    MakeTree(base + "/TREE", kFiles);
    state.ResumeTiming();
    double seconds = 0;
    failed = bench_support::RunProcess({"rm", "-rf", base + "/TREE"}, "", nullptr, &seconds) != 0 ||
             failed;
    cpu += seconds;
  }
  state.counters["cpu_ms"] = cpu * 1000 / static_cast<double>(state.iterations());
  if (failed) state.SkipWithError("rm -rf failed");
}
BENCHMARK(BM_RmRf)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_WalkContents(benchmark::State& state) {
  kestrune::Configuration config{};
  const std::string& root = WalkTree();
  bench_support::ResetPeak();
  uint32_t counted = 0;
  for (auto _ : state) {
    auto stats = kestrune::WalkContents(config, root);
    counted = stats->FileCount;
    benchmark::DoNotOptimize(counted);
  }
  if (counted != kFiles)
    state.SkipWithError(("WalkContents counted " + std::to_string(counted) + " files").c_str());
  state.counters["peak_kB"] = static_cast<double>(bench_support::PeakSinceResetKb());
}
BENCHMARK(BM_WalkContents)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_Find(benchmark::State& state) {
  const std::string& root = WalkTree();
  bool failed = false;
  for (auto _ : state) {
    failed = bench_support::RunProcess({"find", root, "-type", "f", "-newermt", "1990-01-01"},
                                       "", nullptr) != 0 || failed;
  }
  if (failed) state.SkipWithError("find failed");
}
BENCHMARK(BM_Find)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  return bench_support::RunAndReport(
      argc, argv,
      {{"RemoveTree / rm -rf", "BM_RemoveTree", "BM_RmRf"},
       {"WalkContents / find", "BM_WalkContents", "BM_Find"}});
}
