// RemoveTree and WalkContents on a tree of 100,000 files in 1,000
// directories, against rm -rf and find on the same tree. find is given a
// date test so that, like WalkContents, it reads every file's status.
// Each pair is measured interleaved (ours, theirs, ours, theirs ...) and
// reported as medians. peak_kB is the peak resident set of this process
// during the benchmark; cpu_ratio compares the processor time of the
// removals (RemoveTree's in this process, rm's as the child's user and
// system time), steadier than the elapsed time on a loaded machine.
// The tree to remove is made anew before each timed removal and not synced
// to disk first: the tester removes a work directory seconds after the
// dearchiver wrote it, before the system writes it back. (Synced first, a
// removal takes about ten times as long for both, bound by the disk.)
#include <benchmark/benchmark.h>

#include <filesystem>
#include <string>

#include "bench/bench_support.h"
#include "tester/contents.h"
#include "tester/work_directory.h"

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

// RemoveTree and rm -rf interleaved, each on a tree made anew (untimed)
// before it.
void BM_RemoveTree(benchmark::State& state) {
  std::string a = Scratch("rm") + "/TREE", b = Scratch("rmrf") + "/TREE";
  bench_support::ResetPeak();
  double cpuA = 0, cpuB = 0, before = 0;
  bench_support::Job remove{[&] { MakeTree(a, kFiles); before = bench_support::SelfCpuSeconds(); },
                            [&] { return kestrune::RemoveTree(a) == 0; },
                            [&] {
                              cpuA += bench_support::SelfCpuSeconds() - before;
                              return !std::filesystem::exists(a);
                            }};
  bench_support::Job rm{[&] { MakeTree(b, kFiles); },
                        [&] {
                          double seconds = 0;
                          int rc = bench_support::RunProcess({"rm", "-rf", b}, "", nullptr, &seconds);
                          cpuB += seconds;
                          return rc == 0;
                        },
                        [&] { return !std::filesystem::exists(b); }};
  constexpr int kPairs = 3;
  bench_support::Medians m;
  bool failed = false;
  for (auto _ : state) m = bench_support::Interleave(kPairs, remove, rm, &failed);
  state.counters["removetree_ms"] = m.a * 1000;
  state.counters["rm_ms"] = m.b * 1000;
  state.counters["ratio"] = m.Ratio();
  state.counters["cpu_ratio"] = cpuB > 0 ? cpuA / cpuB : 0;
  state.counters["peak_kB"] = static_cast<double>(bench_support::PeakSinceResetKb());
  if (failed) state.SkipWithError("RemoveTree or rm -rf failed or left the tree");
}
BENCHMARK(BM_RemoveTree)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// WalkContents and find interleaved on one tree.
void BM_WalkContents(benchmark::State& state) {
  kestrune::Configuration config{};
  const std::string& root = WalkTree();
  bench_support::ResetPeak();
  uint32_t counted = 0;
  bench_support::Job walk{nullptr,
                          [&] {
                            auto stats = kestrune::WalkContents(config, root);
                            counted = stats->FileCount;
                            return counted == kFiles;
                          },
                          nullptr};
  bench_support::Job find{nullptr,
                          [&] {
                            return bench_support::RunProcess(
                                       {"find", root, "-type", "f", "-newermt", "1990-01-01"}, "",
                                       nullptr) == 0;
                          },
                          nullptr};
  bench_support::Medians m;
  bool failed = false;
  for (auto _ : state) {
    bench_support::Interleave(1, walk, find, nullptr);
    m = bench_support::Interleave(5, walk, find, &failed);
  }
  state.counters["walk_ms"] = m.a * 1000;
  state.counters["find_ms"] = m.b * 1000;
  state.counters["ratio"] = m.Ratio();
  state.counters["peak_kB"] = static_cast<double>(bench_support::PeakSinceResetKb());
  if (failed)
    state.SkipWithError(("WalkContents counted " + std::to_string(counted) +
                         " files, or find failed").c_str());
}
BENCHMARK(BM_WalkContents)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  return bench_support::RunAndReport(
      argc, argv, {},
      {{"RemoveTree / rm -rf, 100,000 files", "BM_RemoveTree", "ratio", 1.05},
       {"RemoveTree / rm -rf, processor time", "BM_RemoveTree", "cpu_ratio"},
       {"WalkContents / find, 100,000 files", "BM_WalkContents", "ratio"}});
}
