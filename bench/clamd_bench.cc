// ClamAV at the size of a sysop's real database: a synthetic database of
// 2,000,000 hash signatures and 100,000 body signatures (written by this
// program), loaded once by a clamd that this program starts with its own
// configuration and socket, or by clamscan for every upload.
//
// - BM_ClamdUpload: `kestrune ARCHIVE UPLOAD DESC.TXT` of a ZIP of 10 small
//   files with the scanner `clamdscan --fdpass -i --no-summary`, against
//   clamdscan run directly, with the same options, on the extracted tree
//   (interleaved, medians).
// - BM_ClamscanUpload: the same UPLOAD with `clamscan -r -i --no-summary -d`
//   the database: what every upload pays without the daemon.
// - BM_SixteenAtOnce: 16 nodes' UPLOADs at once through the daemon; the
//   memory of all of them together: each run's largest process (the tester
//   or the clamdscan it started) plus the daemon's own peak.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "bench/bench_support.h"
#include "tests/support/host_node.h"

namespace fs = std::filesystem;

namespace {

using bench_support::Job;
using bench_support::Medians;
using bench_support::RunProcess;
using bench_support::ReadFile;
using bench_support::Shell;
using bench_support::WriteFile;

constexpr int kHashSignatures = 2000000;
constexpr int kBodySignatures = 100000;
// Also the length of Setup::nodes, which the 16-run benchmark indexes from 0 to kNodes - 1. Node
// numbers are cast to uint8_t, so it must stay at or below 255.
constexpr int kNodes = 16;

// A database no real file matches: random MD5 sums with sizes, and random
// byte strings of 24 bytes, as ClamAV's own databases hold them.
void WriteDatabase(const std::string& dir) {
  fs::create_directories(dir);
  // A xorshift generator with a fixed start, so each run of the program writes the same database.
  // The start must not be zero: the shifts and xors would then give zero for ever.
  uint64_t x = 0x9e3779b97f4a7c15ull;
  auto next = [&x] {
    x ^= x << 13;
    x ^= x >> 7;
    x ^= x << 17;
    return x;
  };
  static const char hex[] = "0123456789abcdef";
  {
    // The enclosing block closes the stream, so the file is complete on disk before the caller
    // starts clamd.
    std::ofstream out(dir + "/bench.hdb", std::ios::binary);
    std::string line;
    for (int i = 0; i < kHashSignatures; ++i) {
      line.clear();
      // Two 64-bit words of 16 hex digits, lowest four bits first, make the 32 digits of an MD5
      // sum.
      for (int w = 0; w < 2; ++w) {
        uint64_t v = next();
        for (int k = 0; k < 16; ++k, v >>= 4) line += hex[v & 15];
      }
      // The size field runs from 1000 to 1000999, as the remainder is 0 to 999999.
      line += ":" + std::to_string(1000 + next() % 1000000) + ":Kestrune.Bench.Hash." +
              std::to_string(i) + "\n";
      out << line;
    }
  }
  {
    std::ofstream out(dir + "/bench.ndb", std::ios::binary);
    std::string line;
    for (int i = 0; i < kBodySignatures; ++i) {
      // In an .ndb line, 0 means any file type and * any offset, so no scanned file can skip these
      // signatures by its type. Three words of 16 digits follow: 48 digits, 24 bytes.
      line = "Kestrune.Bench.Body." + std::to_string(i) + ":0:*:";
      for (int w = 0; w < 3; ++w) {
        uint64_t v = next();
        for (int k = 0; k < 16; ++k, v >>= 4) line += hex[v & 15];
      }
      out << line << "\n";
    }
  }
  fs::copy_file(bench_support::SourceDir() + "/data/install/EICAR.NDB", dir + "/EICAR.NDB");
}

// Reads the high-water mark of a process that is still running, which wait4 could not give yet.
// Gives -1 when the status file cannot be opened or has no such line; atol skips the blanks and
// stops before the unit.
long PeakOfProcessKb(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(in, line);)
    if (line.rfind("VmHWM:", 0) == 0) return std::atol(line.c_str() + 6);
  return -1;
}

// What the three benchmarks share, built once by TheSetup. A non-empty `problem` means the daemon
// never answered, and each benchmark then skips with an error instead of measuring. `clamd` is
// above 0 only when the fork succeeded.
struct Setup {
  std::string scratch, drive, db, conf, wrapperDir, upload;
  pid_t clamd = -1;
  std::vector<host_node::Node> nodes;
  std::string clamdTester, clamscanTester;
  std::string problem;
};

// A tester directory whose sample configuration scans with `scanner`.
std::string MakeTester(const std::string& dir, const std::string& scanner, const std::string& parms) {
  fs::create_directories(dir);
  fs::copy(bench_support::SourceDir() + "/data/install", dir, fs::copy_options::recursive);
  fs::copy_file(bench_support::BinaryDir() + "/KESTRUNE.SCR", dir + "/KESTRUNE.SCR");
  std::string ini = ReadFile(dir + "/KESTRUNE.INI");
  // 14 is the length of "Virus=clamscan". The sample configuration must contain that text, or
  // replace throws on the npos that find returns.
  ini.replace(ini.find("Virus=clamscan"), 14, "Virus=" + scanner);
  const std::string old = "Parms=-r -i --no-summary";
  // For clamscan the existing Parms line is changed in place; another scanner gets a section of
  // its own at the end, such as [clamdscan] with its Parms and Level=1.
  if (scanner == "clamscan") {
    ini.replace(ini.find(old), old.size(), parms);
  } else {
    ini += "\n[" + scanner + "]\n" + parms + "\nLevel=1\n";
  }
  WriteFile(dir + "/KESTRUNE.INI", ini);
  return dir;
}

// The first benchmark to call this pays for the database and the daemon's start, before its timed
// part; later calls return the same object. It is never deleted, so references to it hold until
// main has stopped the daemon.
Setup& TheSetup() {
  static Setup* setup = nullptr;
  if (setup) return *setup;
  setup = new Setup;
  Setup& s = *setup;
  s.scratch = bench_support::Scratch("clamd");
  s.drive = s.scratch + "/c";
  s.db = s.drive + "/DB";
  WriteDatabase(s.db);
  s.conf = s.scratch + "/clamd.conf";
  // Foreground keeps clamd from forking itself away, so the pid from fork below stays the daemon's
  // own: its memory is read and it is stopped by that pid.
  WriteFile(s.conf, "LocalSocket " + s.scratch + "/clamd.sock\nDatabaseDirectory " + s.db +
                    "\nForeground yes\nLogFile " + s.scratch + "/clamd.log\nTemporaryDirectory " +
                    s.scratch + "\nMaxThreads 16\nMaxQueue 64\n");
  s.clamd = fork();
  if (s.clamd == 0) {
    const int null = open("/dev/null", O_RDWR);
    dup2(null, 0);
    dup2(null, 1);
    dup2(null, 2);
    execlp("clamd", "clamd", ("--config-file=" + s.conf).c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  bool up = false;
  // Up to 1200 tries with 100 ms between them, so at least two minutes for clamd to load the
  // signatures before it is given up.
  for (int i = 0; i < 1200 && !up; ++i) {
    up = Shell("clamdscan --config-file=" + s.conf + " --ping 1 >/dev/null 2>&1") == 0;
    if (!up) std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  // The set-up goes on even then, because the benchmarks take s.nodes[0] before they look at
  // `problem`.
  if (!up) s.problem = "clamd did not answer: " + ReadFile(s.scratch + "/clamd.log");
  // clamdscan as the configuration names it; the wrapper only points it at
  // this program's daemon.
  s.wrapperDir = s.scratch + "/bin";
  fs::create_directories(s.wrapperDir);
  // The absolute path matters: this directory comes first in PATH, so a bare name would start the
  // wrapper again without end. exec leaves no extra shell process behind.
  WriteFile(s.wrapperDir + "/clamdscan",
        "#!/bin/sh\nexec /usr/bin/clamdscan --config-file=" + s.conf + " \"$@\"\n");
  // WriteFile gives no execute permission, and without it the PATH search would pass over the
  // wrapper to the installed clamdscan and its own configuration.
  chmod((s.wrapperDir + "/clamdscan").c_str(), 0755);
  s.clamdTester = MakeTester(s.drive + "/KD", "clamdscan", "Parms=--fdpass -i --no-summary");
  // Two levels up from a node's directory, PCB/NODEn, is the drive, where DB lies.
  s.clamscanTester = MakeTester(s.drive + "/KS", "clamscan", "Parms=-r -i --no-summary -d ../../DB");
  // One directory per node, so that runs at the same time do not share an upload, a description or
  // a result file. Nodes count from 1: s.nodes[0] is NODE1.
  for (int n = 1; n <= kNodes; ++n) {
    host_node::NodeSettings settings;
    settings.node = static_cast<uint8_t>(n);
    settings.drive = 0;
    settings.local = true;
    s.nodes.push_back(host_node::MakeNode(s.drive + "/PCB/NODE" + std::to_string(n), settings));
  }
  const std::string src = s.scratch + "/src";
  fs::create_directories(src);
  // Sizes go from 2000 to 2900 bytes, each file filled with one letter from a to j.
  for (int i = 0; i < 10; ++i)
    WriteFile(src + "/FILE" + std::to_string(i) + ".TXT", std::string(2000 + i * 100, 'a' + i));
  s.upload = s.scratch + "/UP.ZIP";
  Shell("cd " + src + " && zip -q -X " + s.upload + " *.TXT");
  return s;
}

// RunProcess takes no environment, so env sets the variables and then becomes the tester, whose
// exit status is the one returned. The file names are relative: the run must start in node.dir.
std::vector<std::string> TesterRun(const Setup& s, const std::string& tester, const host_node::Node& node) {
  return {"env", "KESTRUNE_HOME=" + tester, "PCBDAT=" + node.pcboardDat,
          "PATH=" + s.wrapperDir + ":" + std::getenv("PATH"), bench_support::BinaryDir() + "/kestrune",
          "UP.ZIP", "UPLOAD", "DESC.TXT"};
}

// Puts back the same upload and description before a run; without overwrite_existing, copy_file
// would throw on the second one.
void PrepareNode(const Setup& s, const host_node::Node& node) {
  fs::copy_file(s.upload, node.dir + "/UP.ZIP", fs::copy_options::overwrite_existing);
  WriteFile(node.dir + "/DESC.TXT", "UP.ZIP           1234  03-07-95  A caller's description\r\n");
}

bool Passed(const host_node::Node& node) {
  return fs::exists(node.dir + "/PCBPASS.TXT") && !fs::exists(node.dir + "/PCBFAIL.TXT");
}

// Sets no counters on failure. RunAndReport then finds the benchmark among the failed ones, prints
// "not measured" and returns 1.
void Report(benchmark::State& state, const Medians& m, bool failed, const std::string& problem) {
  if (failed || !problem.empty()) {
    state.SkipWithError(problem.empty() ? "a run did not pass" : problem.c_str());
    return;
  }
  state.counters["tester_ms"] = m.a * 1000;
  state.counters["direct_ms"] = m.b * 1000;
  state.counters["ratio"] = m.Ratio();
}

// Median set by BM_ClamdUpload and read by BM_ClamscanUpload; 0 while there is none.
double g_clamdUploadSeconds = 0;

void BM_ClamdUpload(benchmark::State& state) {
  Setup& s = TheSetup();
  const host_node::Node& node = s.nodes[0];
  const std::string tree = s.scratch + "/tree";
  fs::create_directories(tree);
  Shell("cd " + tree + " && unzip -q -o " + s.upload);
  long peak = 0;
  bool failed = !s.problem.empty();
  Medians m;
  for (auto _ : state) {
    if (failed) break;
    Job tester{[&] { PrepareNode(s, node); },
               [&] { return RunProcess(TesterRun(s, s.clamdTester, node), node.dir, &peak) == 0; },
               [&] { return Passed(node); }};
    // Uses the same wrapper and daemon as the tester, so the ratio shows what the tester adds,
    // unpacking included: this side scans a tree extracted beforehand.
    Job direct{nullptr,
               [&] {
                 return RunProcess({"env", "PATH=" + s.wrapperDir + ":" + std::getenv("PATH"),
                                    "clamdscan", "--fdpass", "-i", "--no-summary", tree},
                                   "", &peak) == 0;
               },
               nullptr};
    // An odd number of pairs makes each median the time of one real run. A failure does not stop
    // the series; it only sets `failed`.
    m = bench_support::Interleave(15, tester, direct, &failed);
  }
  g_clamdUploadSeconds = m.a;
  Report(state, m, failed, s.problem);
}

void BM_ClamscanUpload(benchmark::State& state) {
  Setup& s = TheSetup();
  const host_node::Node& node = s.nodes[0];
  bool failed = !s.problem.empty();
  long peak = 0;
  std::vector<double> times;
  for (auto _ : state) {
    // Every run loads the whole database again, hence only three, and the first failure ends them.
    for (int i = 0; i < 3 && !failed; ++i) {
      PrepareNode(s, node);
      const auto start = std::chrono::steady_clock::now();
      failed = RunProcess(TesterRun(s, s.clamscanTester, node), node.dir, &peak) != 0 || !Passed(node);
      times.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
  }
  if (failed) {
    state.SkipWithError("a clamscan run did not pass");
    return;
  }
  const double t = bench_support::Median(times);
  state.counters["clamscan_upload_ms"] = t * 1000;
  // The last run's figure, as each RunProcess overwrites `peak`.
  state.counters["clamscan_peak_kB"] = static_cast<double>(peak);
  state.counters["clamd_over_clamscan"] = g_clamdUploadSeconds > 0 ? g_clamdUploadSeconds / t : 0;
}

void BM_SixteenAtOnce(benchmark::State& state) {
  Setup& s = TheSetup();
  bool failed = !s.problem.empty();
  std::vector<long> peaks(kNodes, 0);
  std::vector<int> codes(kNodes, -1);
  for (auto _ : state) {
    if (failed) break;
    for (const host_node::Node& node : s.nodes) PrepareNode(s, node);
    std::vector<std::thread> runs;
    // Each thread writes only its own elements of `codes` and `peaks`, so no lock is needed. `i`
    // is captured by value because the loop goes on changing it.
    for (int i = 0; i < kNodes; ++i)
      runs.emplace_back([&, i] {
        codes[i] = RunProcess(TesterRun(s, s.clamdTester, s.nodes[i]), s.nodes[i].dir, &peaks[i]);
      });
    // The results may be read only after every thread has been joined.
    for (std::thread& t : runs) t.join();
    for (int i = 0; i < kNodes; ++i) failed = failed || codes[i] != 0 || !Passed(s.nodes[i]);
  }
  if (failed) {
    state.SkipWithError("one of the 16 runs did not pass");
    return;
  }
  // Read while clamd still runs; its peak includes the loading of the database.
  long total = PeakOfProcessKb(s.clamd);
  state.counters["clamd_kB"] = static_cast<double>(total);
  for (long p : peaks) total += p;
  // Kilobytes to megabytes: 1572864 kB would give 1536, just the target in main. The peaks added
  // up need not have occurred at the same moment.
  state.counters["total_MB"] = total / 1024.0;
}

}  // namespace

// One iteration each, as the functions repeat their runs themselves. BM_ClamdUpload stays ahead of
// BM_ClamscanUpload, which divides by its own time the median the first one leaves.
BENCHMARK(BM_ClamdUpload)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ClamscanUpload)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_SixteenAtOnce)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

int main(int argc, char** argv) {
  using bench_support::Figure;
  std::vector<Figure> figures = {
      {"UPLOAD, 10 files, clamd: tester / clamdscan on the tree", "BM_ClamdUpload", "ratio", 1.2},
      {"UPLOAD, 10 files, with clamscan and the big database, ms", "BM_ClamscanUpload", "clamscan_upload_ms"},
      {"UPLOAD with clamd / UPLOAD with clamscan", "BM_ClamscanUpload", "clamd_over_clamscan", 0.1},
      {"16 UPLOADs at once through clamd, all processes together, MB", "BM_SixteenAtOnce", "total_MB", 1536},
  };
  const int rc = bench_support::RunAndReport(argc, argv, {}, figures);
  Setup& s = TheSetup();
  if (s.clamd > 0) {
    // Waiting for the daemon to end matters: the scratch directory with its socket, log and
    // database is removed when the program exits.
    kill(s.clamd, SIGTERM);
    waitpid(s.clamd, nullptr, 0);
  }
  return rc;
}
