// RemoveTree and WalkContents on a tree of 100,000 files, against rm -rf and
// find on the same tree.
#include <benchmark/benchmark.h>

#include <filesystem>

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
  for (auto _ : state) {
    state.PauseTiming();
    MakeTree(base + "/TREE", kFiles);
    state.ResumeTiming();
    if (kestrune::RemoveTree(base + "/TREE") != 0) state.SkipWithError("RemoveTree failed");
  }
  state.counters["peak_kB"] = static_cast<double>(bench_support::SelfPeakKb());
}
BENCHMARK(BM_RemoveTree)->Iterations(2)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_RmRf(benchmark::State& state) {
  std::string base = Scratch("rmrf");
  for (auto _ : state) {
    state.PauseTiming();
    MakeTree(base + "/TREE", kFiles);
    state.ResumeTiming();
    bench_support::RunProcess({"rm", "-rf", base + "/TREE"}, "", nullptr);
  }
}
BENCHMARK(BM_RmRf)->Iterations(2)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_WalkContents(benchmark::State& state) {
  kestrune::Configuration config{};
  const std::string& root = WalkTree();
  for (auto _ : state) {
    auto stats = kestrune::WalkContents(config, root);
    benchmark::DoNotOptimize(stats->FileCount);
  }
  state.counters["peak_kB"] = static_cast<double>(bench_support::SelfPeakKb());
}
BENCHMARK(BM_WalkContents)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_Find(benchmark::State& state) {
  const std::string& root = WalkTree();
  for (auto _ : state) {
    bench_support::RunProcess({"find", root, "-type", "f", "-newermt", "1990-01-01"}, "",
                              nullptr);
  }
}
BENCHMARK(BM_Find)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  return bench_support::RunAndReport(
      argc, argv,
      {{"RemoveTree / rm -rf", {"BM_RemoveTree/iterations:2/real_time", "BM_RmRf/iterations:2/real_time"}},
       {"WalkContents / find",
        {"BM_WalkContents/iterations:3/real_time", "BM_Find/iterations:3/real_time"}}});
}
