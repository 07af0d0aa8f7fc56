// The tester's overhead: a TEST run of a ZIP archive of 10, 1,000 and 10,000
// files (extracted with unzip, scanned with clamscan) against running the
// same dearchiver and scanner directly on it. Also reports the tester's peak
// memory for each size.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <cstring>
#include <fstream>
#include <map>

#include "bench/bench_support.h"

namespace fs = std::filesystem;

namespace {

struct Node {
  std::string dir;      // the host's node directory, also the tester's home
  std::string archive;  // FILES<n>.ZIP
  std::string db;       // clamscan signature database
};

Node& NodeFor(int files) {
  static std::map<int, Node> nodes;
  auto it = nodes.find(files);
  if (it != nodes.end()) return it->second;
  Node n;
  n.dir = bench_support::Scratch("node" + std::to_string(files));
  n.db = n.dir + "/BENCH.NDB";
  std::ofstream(n.db) << "Bench.Signature:0:*:6b65737472756e652d62656e63682d6e6f742d666f756e64\n";
  std::string tree = n.dir + "/SRC";
  bench_support::MakeTree(tree, files);
  n.archive = n.dir + "/FILES" + std::to_string(files) + ".ZIP";
  bench_support::Shell("cd " + tree + " && zip -qr " + n.archive + " .");
  fs::copy_file(bench_support::BinaryDir() + "/KESTRUNE.SCR", n.dir + "/KESTRUNE.SCR");
  std::ofstream ini(n.dir + "/KESTRUNE.INI", std::ios::binary);
  ini << "[Kestrune]\r\nVersion=Kestrune 3.1\r\nDataPath=" << n.dir << "/WORK\r\n"
      << "SCRFile=KESTRUNE.SCR\r\nMailError=No\r\nArchiver=ZIP\r\nVirus=clamscan\r\n"
      << "[clamscan]\r\nParms=--database=" << n.db << " -r --no-summary --quiet\r\nLevel=1\r\n"
      << "[ZIP]\r\nname=Info-ZIP\r\nextension=ZIP\r\ndearchiver=unzip\r\narchiver=zip\r\n"
      << "dearchivecommand=-qq -o\r\ndearchiveparms=-d\r\n";
  // A local caller in a TEST run: host files are read, nothing goes out.
  std::string sys(140, ' ');
  std::memcpy(&sys[18], "LOCAL", 5);
  sys[65] = 0;
  sys[111] = 1;
  sys[125] = '1';
  sys[128] = 0;
  std::ofstream(n.dir + "/PCBOARD.SYS", std::ios::binary) << sys;
  std::ofstream dat(n.dir + "/PCBOARD.DAT", std::ios::binary);
  for (int i = 1; i <= 272; ++i) dat << "0\r\n";
  return nodes.emplace(files, n).first->second;
}

void BM_TesterRun(benchmark::State& state) {
  Node& n = NodeFor(static_cast<int>(state.range(0)));
  setenv("KESTRUNE_HOME", n.dir.c_str(), 1);
  unsetenv("PCBDAT");
  long peak = 0;
  for (auto _ : state) {
    int rc = bench_support::RunProcess(
        {bench_support::BinaryDir() + "/kestrune", n.archive, "TEST"}, n.dir, &peak);
    if (rc != 0) state.SkipWithError("the tester did not pass the archive");
  }
  state.counters["tester_peak_kB"] = static_cast<double>(peak);
}

void BM_Direct(benchmark::State& state) {
  Node& n = NodeFor(static_cast<int>(state.range(0)));
  std::string work = n.dir + "/DIRECT";
  for (auto _ : state) {
    fs::remove_all(work);
    fs::create_directories(work);
    bench_support::RunProcess({"unzip", "-qq", "-o", n.archive, "-d", work + "/"}, n.dir,
                              nullptr);
    bench_support::RunProcess(
        {"clamscan", "--database=" + n.db, "-r", "--no-summary", "--quiet", work}, n.dir,
        nullptr);
    state.PauseTiming();
    fs::remove_all(work);
    state.ResumeTiming();
  }
}

BENCHMARK(BM_TesterRun)->Arg(10)->Arg(1000)->Arg(10000)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Direct)->Arg(10)->Arg(1000)->Arg(10000)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::pair<std::string, std::pair<std::string, std::string>>> ratios;
  for (int n : {10, 1000, 10000}) {
    std::string s = std::to_string(n);
    ratios.push_back({"tester / direct, " + s + " files",
                      {"BM_TesterRun/" + s + "/iterations:3/real_time",
                       "BM_Direct/" + s + "/iterations:3/real_time"}});
  }
  return bench_support::RunAndReport(argc, argv, ratios);
}
