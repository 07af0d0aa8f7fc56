// The tester's overhead: a TEST run of a ZIP archive of 10, 1,000 and 10,000
// files against running the same dearchiver and scanner directly on it.
//
// The tester runs as installed: its directory holds the shipped sample files
// (KESTRUNE.INI with its default tests, the list files, the adapters) and the
// built KESTRUNE.SCR; the only change to the sample configuration is that
// clamscan scans with the one-signature database shipped beside the tester,
// so that it starts in milliseconds instead of loading ClamAV's own
// databases. The node is a generated demo node whose caller is at the local
// console, so nothing goes to a serial port.
//
// Direct: unzip into a directory, clamscan it with the same options and
// database, rm -rf it; the tester does the same three steps and everything
// around them (host files, configuration, screen, description import,
// contents statistics, list checks, result file).
//
// Counters: tester_kB is the tester's own peak resident set (read at its
// exit, without the programs it runs); tree_kB is the largest process of
// the run, the programs it starts included, as wait4 reports it; unzip_kB
// and clamscan_kB are the peaks of the direct runs.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <vector>

#include "bench/bench_support.h"

namespace fs = std::filesystem;

namespace {

using bench_support::BinaryDir;
using bench_support::RunProcess;
using bench_support::Scratch;

std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// The installed tester directory and the node, made once and shared by all
// sizes. Empty `problem` when ready.
struct Installation {
  std::string tester, node, db, workDir, problem;
  std::vector<std::string> scanParms;  // clamscan's options as configured
};

Installation MakeInstallation() {
  Installation in;
  std::string base = Scratch("overhead");
  in.tester = base + "/kestrune";
  in.node = base + "/node";
  fs::copy(bench_support::SourceDir() + "/data/install", in.tester, fs::copy_options::recursive);
  fs::copy_file(BinaryDir() + "/KESTRUNE.SCR", in.tester + "/KESTRUNE.SCR");
  in.db = in.tester + "/EICAR.NDB";
  in.workDir = in.tester + "/WORK001";  // DataPath=WORK, node 1

  // The sample configuration, clamscan pointed at the small database: the
  // first Parms line of the [clamscan] section becomes the one the shipped
  // sample suggests for trying the scanner out. (Parms holds 39 characters,
  // so the database is named from the node directory, the current directory
  // of the run, which stands beside the tester's.)
  std::string ini = ReadAll(in.tester + "/KESTRUNE.INI");
  size_t section = ini.find("\n[clamscan]");
  size_t at = section == std::string::npos ? section : ini.find("\nParms=", section);
  if (at == std::string::npos) {
    in.problem = "the sample KESTRUNE.INI has no clamscan Parms line to point at the database";
    return in;
  }
  at += 7;
  size_t end = ini.find_first_of("\r\n", at);
  ini.replace(at, end - at, "-r -i -d ../kestrune/EICAR.NDB");
  in.scanParms = {"-r", "-i", "-d", in.db};
  std::ofstream(in.tester + "/KESTRUNE.INI", std::ios::binary) << ini;

  // The demo node; its output names the environment the tester needs.
  std::string envFile = base + "/node.env";
  if (bench_support::Shell("'" + BinaryDir() + "/make-demo-node' '" + in.node + "' >'" + envFile +
                           "'") != 0) {
    in.problem = "make-demo-node failed";
    return in;
  }
  std::ifstream env(envFile);
  for (std::string line; std::getline(env, line);) {
    size_t eq = line.find('=');
    if (eq != std::string::npos) setenv(line.substr(0, eq).c_str(), line.c_str() + eq + 1, 1);
  }
  // The caller at the local console: a quiet TEST run.
  std::fstream sys(in.node + "/PCBOARD.SYS", std::ios::in | std::ios::out | std::ios::binary);
  sys.seekp(18);
  sys.write("LOCAL", 5);
  if (!sys) in.problem = "PCBOARD.SYS could not be changed";
  sys.close();
  setenv("KESTRUNE_HOME", in.tester.c_str(), 1);
  setenv("KESTRUNE_COM1", (base + "/com1.txt").c_str(), 1);
  return in;
}

const Installation& Install() {
  static Installation in = MakeInstallation();
  return in;
}

const std::string& ArchiveFor(int files) {
  static std::map<int, std::string> archives;
  auto it = archives.find(files);
  if (it != archives.end()) return it->second;
  std::string dir = Scratch("archive" + std::to_string(files));
  bench_support::MakeTree(dir + "/SRC", files);
  std::string archive = dir + "/FILES" + std::to_string(files) + ".ZIP";
  bench_support::Shell("cd '" + dir + "/SRC' && zip -qr '" + archive + "' .");
  fs::remove_all(dir + "/SRC");
  return archives.emplace(files, archive).first->second;
}

// Why the run that just ended did not pass the archive cleanly; empty when it did.
std::string CheckPassed(const Installation& in, int rc) {
  if (rc != 0) return "the tester exited with " + std::to_string(rc);
  if (!fs::exists(in.node + "/PCBPASS.TXT")) return "no PCBPASS.TXT";
  if (fs::exists(in.node + "/PCBFAIL.TXT")) return "PCBFAIL.TXT written";
  if (fs::exists(in.workDir)) return "the work directory was left behind";
  if (fs::exists(in.tester + "/KESTRUNE.LOG"))
    return "the tester logged an error: " + ReadAll(in.tester + "/KESTRUNE.LOG");
  return "";
}

void BM_TesterRun(benchmark::State& state) {
  const Installation& in = Install();
  if (!in.problem.empty()) {
    state.SkipWithError(in.problem.c_str());
    return;
  }
  std::vector<std::string> argv = {BinaryDir() + "/kestrune",
                                   ArchiveFor(static_cast<int>(state.range(0))), "TEST"};
  std::string problem;
  for (auto _ : state) {
    int rc = RunProcess(argv, in.node, nullptr);
    state.PauseTiming();
    if (problem.empty()) problem = CheckPassed(in, rc);
    state.ResumeTiming();
  }
  if (!problem.empty()) {
    state.SkipWithError(problem.c_str());
    return;
  }
  // One more run, untimed, for the tester's own peak memory.
  long own = 0, tree = 0;
  int rc = bench_support::RunProcessOwnPeak(argv, in.node, &own, &tree);
  problem = CheckPassed(in, rc);
  if (!problem.empty()) state.SkipWithError(problem.c_str());
  state.counters["tester_kB"] = static_cast<double>(own);
  state.counters["tree_kB"] = static_cast<double>(tree);
}

void BM_Direct(benchmark::State& state) {
  const Installation& in = Install();
  if (!in.problem.empty()) {
    state.SkipWithError(in.problem.c_str());
    return;
  }
  const std::string& archive = ArchiveFor(static_cast<int>(state.range(0)));
  std::string work = Scratch("direct") + "/WORK";
  long unzipKb = 0, scanKb = 0;
  std::string problem;
  for (auto _ : state) {
    int u = RunProcess({"unzip", "-o", "-qq", archive, "-d", work + "/"}, "", &unzipKb);
    std::vector<std::string> scan = {"clamscan", work};
    scan.insert(scan.end(), in.scanParms.begin(), in.scanParms.end());
    int c = RunProcess(scan, "", &scanKb);
    int r = RunProcess({"rm", "-rf", work}, "", nullptr);
    if (problem.empty() && (u != 0 || c != 0 || r != 0))
      problem = "unzip, clamscan, rm exited with " + std::to_string(u) + ", " +
                std::to_string(c) + ", " + std::to_string(r);
  }
  if (!problem.empty()) state.SkipWithError(problem.c_str());
  state.counters["unzip_kB"] = static_cast<double>(unzipKb);
  state.counters["clamscan_kB"] = static_cast<double>(scanKb);
}

// Each pair of runs alternates tester and direct for one size, so that a
// change of load on the machine touches both alike.
BENCHMARK(BM_TesterRun)->Arg(10)->Iterations(20)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Direct)->Arg(10)->Iterations(20)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_TesterRun)->Arg(1000)->Iterations(5)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Direct)->Arg(1000)->Iterations(5)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_TesterRun)->Arg(10000)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Direct)->Arg(10000)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  std::vector<bench_support::Ratio> ratios;
  for (const char* n : {"10", "1000", "10000"}) {
    ratios.push_back({std::string("tester / direct, ") + n + " files",
                      std::string("BM_TesterRun/") + n, std::string("BM_Direct/") + n});
  }
  return bench_support::RunAndReport(argc, argv, ratios);
}
