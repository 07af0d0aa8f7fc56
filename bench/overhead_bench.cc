// The tester's overhead next to the programs it runs, measured interleaved
// (tester, direct, tester, direct ...) and reported as medians, so that a
// busy spell of the shared machine hits both sides:
//
// - BM_Upload/N: an UPLOAD run with a caller on line, as a host runs it,
//   of a ZIP archive of 10, 1,000 and 10,000 small files (in directories of
//   100): the caller's ANSI terminal is a pseudo-terminal that a thread of
//   this program reads all the time, as a caller's modem would take the
//   bytes. Against it: the programs the tester runs, run directly: the
//   configured ZIP dearchiver (the shipped adapter, which lists the archive
//   with unzip and extracts it with unzip), clamscan and rm -rf.
// - BM_Test/N: the same as a sysop's TEST run at the local console.
// - BM_UploadCalls: the tester's own system calls in one UPLOAD of the
//   10-file archive with the caller on line (the programs it starts not
//   counted), and its own peak memory.
// - BM_NotAnArchive: a TEST run of a file that is not an archive (the fixed
//   cost of a run: start, host files, configuration, screen file, painting,
//   the verdict, the dump) against starting the tester (`--version`).
// - BM_NestedWalk: a 6 KB archive of one file under 1,500 nested
//   directories, the tester (without a scanner, so that only its own walks
//   and removal come on top) against the dearchiver and rm -rf run
//   directly.
//
// The tester runs as installed: its directory holds the shipped sample files
// (KESTRUNE.INI with its default tests, the list files, the adapters) and the
// built KESTRUNE.SCR; the only change to the sample configuration is that
// clamscan scans with the one-signature database shipped beside the tester,
// so that it starts in milliseconds instead of loading ClamAV's own
// databases. The node is a generated demo node; its PCBOARD.SYS has the
// caller on line for the UPLOAD runs and at the local console for the TEST
// runs. Every run is checked: exit code, verdict file, work directory gone,
// nothing logged, and for UPLOAD the caller's screen arrived.
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <sstream>
#include <thread>
#include <vector>

#include "bench/bench_support.h"
#include "platform/dos_text.h"
#include "shared/profile.h"

namespace fs = std::filesystem;

namespace {

using bench_support::BinaryDir;
using bench_support::Job;
using bench_support::Medians;
using bench_support::RunProcess;
using bench_support::Scratch;

std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// The caller's terminal: a pseudo-terminal in raw mode whose master side a
// thread reads for as long as the program runs.
class CallerLine {
 public:
  CallerLine() {
    char name[256] = {};
    if (openpty(&master_, &slave_, name, nullptr, nullptr) != 0) return;
    termios t{};
    tcgetattr(slave_, &t);
    cfmakeraw(&t);
    tcsetattr(slave_, TCSANOW, &t);
    fcntl(master_, F_SETFD, FD_CLOEXEC);
    fcntl(slave_, F_SETFD, FD_CLOEXEC);
    path_ = name;
    reader_ = std::thread([this] { Read(); });
  }
  ~CallerLine() {
    stop_ = true;
    if (reader_.joinable()) reader_.join();
    if (master_ >= 0) close(master_);
    if (slave_ >= 0) close(slave_);
  }
  const std::string& path() const { return path_; }
  // What arrived since the last call.
  std::string Take() {
    // The tester has ended: what it wrote is in the line; give the reader
    // a moment to have it all.
    for (int i = 0; i < 100 && !Idle(); ++i) usleep(1000);
    std::lock_guard<std::mutex> lock(mutex_);
    std::string out;
    out.swap(received_);
    return out;
  }

 private:
  bool Idle() {
    pollfd p{master_, POLLIN, 0};
    return poll(&p, 1, 0) == 0;
  }
  void Read() {
    char buffer[65536];
    while (!stop_) {
      pollfd p{master_, POLLIN, 0};
      if (poll(&p, 1, 20) <= 0) continue;
      ssize_t n = read(master_, buffer, sizeof buffer);
      if (n <= 0) continue;
      std::lock_guard<std::mutex> lock(mutex_);
      received_.append(buffer, static_cast<size_t>(n));
    }
  }
  int master_ = -1, slave_ = -1;
  std::string path_;
  std::thread reader_;
  std::atomic<bool> stop_{false};
  std::mutex mutex_;
  std::string received_;
};

// The installed tester directory and the node, made once and shared by all
// benchmarks. Empty `problem` when ready.
struct Installation {
  std::string tester, bare, node, db, problem;
  std::vector<std::string> scanParms;  // clamscan's options as configured
  std::string dearchiver;              // the ZIP dearchiver as configured
  CallerLine line;
};

// The caller on line (ANSI terminal, COM1) or at the local console.
bool SetCallerOnLine(const Installation& in, bool onLine) {
  std::fstream sys(in.node + "/PCBOARD.SYS", std::ios::in | std::ios::out | std::ios::binary);
  sys.seekp(18);
  sys.write(onLine ? "38400" : "LOCAL", 5);
  return static_cast<bool>(sys);
}

Installation* MakeInstallation() {
  auto* in = new Installation;
  std::string base = Scratch("overhead");
  in->tester = base + "/kestrune";
  in->bare = base + "/bare";
  in->node = base + "/node";
  fs::copy(bench_support::SourceDir() + "/data/install", in->tester, fs::copy_options::recursive);
  fs::copy_file(BinaryDir() + "/KESTRUNE.SCR", in->tester + "/KESTRUNE.SCR");
  in->db = in->tester + "/EICAR.NDB";

  // The sample configuration, clamscan pointed at the small database: the
  // first Parms line of the [clamscan] section becomes the one the shipped
  // sample suggests for trying the scanner out. (Parms holds 39 characters,
  // so the database is named from the node directory, the current directory
  // of the run, which stands beside the tester's.)
  std::string ini = ReadAll(in->tester + "/KESTRUNE.INI");
  size_t section = ini.find("\n[clamscan]");
  size_t at = section == std::string::npos ? section : ini.find("\nParms=", section);
  if (at == std::string::npos) {
    in->problem = "the sample KESTRUNE.INI has no clamscan Parms line to point at the database";
    return in;
  }
  at += 7;
  size_t end = ini.find_first_of("\r\n", at);
  ini.replace(at, end - at, "-r -i -d ../kestrune/EICAR.NDB");
  in->scanParms = {"-r", "-i", "-d", in->db};
  std::ofstream(in->tester + "/KESTRUNE.INI", std::ios::binary) << ini;

  // The ZIP dearchiver the sample names: an adapter of the tester's
  // directory, which the direct side runs as the tester does.
  std::vector<std::string> dearchiver;
  {
    dos::TextReader file;
    if (file.Open(in->tester + "/KESTRUNE.INI")) dearchiver = kestrune::ProfileGet(file, "ZIP", "dearchiver");
  }
  if (dearchiver.size() != 1 || dearchiver[0].find('/') != std::string::npos ||
      !fs::exists(in->tester + "/adapters/" + dearchiver[0])) {
    in->problem = "the sample KESTRUNE.INI names no ZIP adapter of the tester's directory";
    return in;
  }
  in->dearchiver = in->tester + "/adapters/" + dearchiver[0];

  // The same tester without a scanner, for the nested walk.
  fs::copy(in->tester, in->bare, fs::copy_options::recursive);
  if (kestrune::ProfileDelete(in->bare + "/KESTRUNE.INI", "Kestrune", "Virus", "*") !=
      kestrune::ProfileResult::kDone)
    in->problem = "the scanner could not be taken out of the configuration";

  // The demo node; its output names the environment the tester needs.
  std::string envFile = base + "/node.env";
  if (bench_support::Shell("'" + BinaryDir() + "/make-demo-node' '" + in->node + "' >'" +
                           envFile + "'") != 0) {
    in->problem = "make-demo-node failed";
    return in;
  }
  std::ifstream env(envFile);
  for (std::string line; std::getline(env, line);) {
    size_t eq = line.find('=');
    if (eq != std::string::npos) setenv(line.substr(0, eq).c_str(), line.c_str() + eq + 1, 1);
  }
  if (in->line.path().empty()) in->problem = "no pseudo-terminal for the caller";
  setenv("KESTRUNE_COM1", in->line.path().c_str(), 1);
  if (!SetCallerOnLine(*in, false)) in->problem = "PCBOARD.SYS could not be changed";
  return in;
}

Installation& Install() {
  static Installation* in = MakeInstallation();
  return *in;
}

void UseTester(const std::string& dir) { setenv("KESTRUNE_HOME", dir.c_str(), 1); }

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

// One file under 1,500 nested directories, packed without the directory
// entries: a 6 KB archive.
const std::string& NestedArchive() {
  static std::string archive = [] {
    std::string dir = Scratch("nested");
    std::string path;
    for (int i = 0; i < 1500; ++i) path += i ? "/D" : "D";
    // Made relative to its top, where the 3,000 characters fit a path.
    std::string a = dir + "/NESTED.ZIP";
    if (bench_support::Shell("cd '" + dir + "' && mkdir -p " + path + " && echo deep inside >" +
                             path + "/README.TXT && zip -qrD '" + a + "' D && rm -rf D") != 0)
      return std::string();
    return a;
  }();
  return archive;
}

// Why the run that just ended did not give the expected verdict; empty when
// it did.
std::string CheckRun(const std::string& tester, const Installation& in, int rc, int wantRc) {
  if (rc != wantRc) return "the tester exited with " + std::to_string(rc);
  const char* verdict = wantRc == 0 ? "/PCBPASS.TXT" : "/PCBFAIL.TXT";
  const char* other = wantRc == 0 ? "/PCBFAIL.TXT" : "/PCBPASS.TXT";
  if (!fs::exists(in.node + verdict)) return std::string("no ") + (verdict + 1);
  if (fs::exists(in.node + other)) return std::string(other + 1) + " written";
  if (wantRc == 0 && fs::exists(tester + "/WORK001")) return "the work directory was left behind";
  if (fs::exists(tester + "/KESTRUNE.LOG"))
    return "the tester logged an error: " + ReadAll(tester + "/KESTRUNE.LOG");
  return "";
}

// The host's description file for an upload of `archive`.
void WriteDescription(const Installation& in, const std::string& archive) {
  char line[256];
  std::snprintf(line, sizeof line, "%-12s %8lld  %8s  %s\r\n",
                fs::path(archive).filename().c_str(),
                static_cast<long long>(fs::file_size(archive)), "06-15-25", "Benchmark upload");
  std::ofstream(in.node + "/DESC.TXT", std::ios::binary) << line;
}

// A job that runs the tester on `archive` and checks its verdict. With
// `ownCpu`, the tester is traced (stopped only at its exec and its exit) and
// its own processor time, without the programs it starts, is added to it.
Job TesterJob(Installation& in, const std::string& archive, bool upload, std::string* problem,
              std::vector<double>* ownCpu = nullptr) {
  Job job;
  job.prepare = [&in, archive, upload] {
    UseTester(in.tester);
    SetCallerOnLine(in, upload);
    if (upload) WriteDescription(in, archive);
    in.line.Take();
  };
  std::vector<std::string> argv = {BinaryDir() + "/kestrune", archive, upload ? "UPLOAD" : "TEST"};
  if (upload) argv.push_back("DESC.TXT");
  auto rc = std::make_shared<int>(0);
  job.run = [&in, argv, rc, ownCpu] {
    if (!ownCpu) {
      *rc = RunProcess(argv, in.node, nullptr);
      return true;
    }
    long ownKb = -1;
    double seconds = -1;
    *rc = bench_support::RunProcessOwnPeak(argv, in.node, &ownKb, nullptr, &seconds);
    if (seconds < 0) return false;
    ownCpu->push_back(seconds);
    return true;
  };
  job.check = [&in, upload, problem, rc] {
    std::string p = CheckRun(in.tester, in, *rc, 0);
    if (p.empty() && upload) {
      std::string got = in.line.Take();
      if (got.find("Leaving Kestrune...") == std::string::npos)
        p = "the caller did not get the screen (" + std::to_string(got.size()) + " bytes)";
    }
    if (!p.empty() && problem->empty()) *problem = p;
    return p.empty();
  };
  return job;
}

// The programs the tester runs, run directly: the configured dearchiver
// (the shipped ZIP adapter, which runs unzip), clamscan (when `scan`) and
// rm -rf. With `rmCpu`, the processor time of each rm -rf is added to it.
Job DirectJob(const Installation& in, const std::string& archive, bool scan, std::string* problem,
              std::vector<double>* rmCpu = nullptr) {
  std::string work = Scratch("direct") + "/WORK";
  Job job;
  job.run = [&in, archive, scan, work, problem, rmCpu] {
    int u = RunProcess({in.dearchiver, "x", archive, work + "/"}, "", nullptr);
    int c = 0;
    if (scan) {
      // The same work the tester does: one scan over the tree and the
      // upload itself.
      std::vector<std::string> cmd = {"clamscan", work, archive};
      cmd.insert(cmd.end(), in.scanParms.begin(), in.scanParms.end());
      c = RunProcess(cmd, "", nullptr);
    }
    double rmSeconds = 0;
    int r = RunProcess({"rm", "-rf", work}, "", nullptr, &rmSeconds);
    if (rmCpu) rmCpu->push_back(rmSeconds);
    bool ok = u == 0 && c == 0 && r == 0;
    if (!ok && problem->empty())
      *problem = "dearchiver, clamscan, rm exited with " + std::to_string(u) + ", " +
                 std::to_string(c) + ", " + std::to_string(r);
    return ok;
  };
  return job;
}

int PairsFor(int files) { return files <= 10 ? 21 : files <= 1000 ? 11 : 9; }

// The traced runs that give the tester's own processor time.
constexpr int kOwnCpuRuns = 5;

void Report(benchmark::State& state, const Medians& m, const std::string& problem) {
  state.counters["tester_ms"] = m.a * 1000;
  state.counters["direct_ms"] = m.b * 1000;
  state.counters["ratio"] = m.Ratio();
  if (!problem.empty()) state.SkipWithError(problem.c_str());
}

void Pair(benchmark::State& state, bool upload) {
  Installation& in = Install();
  if (!in.problem.empty()) {
    state.SkipWithError(in.problem.c_str());
    return;
  }
  const int files = static_cast<int>(state.range(0));
  const std::string& archive = ArchiveFor(files);
  std::string problem;
  Job tester = TesterJob(in, archive, upload, &problem);
  std::vector<double> rmCpu;
  Job direct = DirectJob(in, archive, true, &problem, &rmCpu);
  Medians m;
  for (auto _ : state) {
    // One untimed pair first: the archive, the programs and the tree in the
    // page cache for both sides.
    bench_support::Interleave(1, tester, direct, nullptr);
    bool failed = false;
    m = bench_support::Interleave(PairsFor(files), tester, direct, &failed);
  }
  // The tester's own processor time (its start, host files, screen, walks
  // and removal, without the programs it runs), in untimed runs of their
  // own. Less the processor time of rm -rf on the direct side, which
  // removes the same tree, and in per cent of the direct side's real time,
  // it is what the tester itself adds, free of the noise of the programs'
  // own run times on a shared machine.
  std::vector<double> ownCpu;
  Job traced = TesterJob(in, archive, upload, &problem, &ownCpu);
  for (int i = 0; i < kOwnCpuRuns; ++i) {
    if (traced.prepare) traced.prepare();
    if (!traced.run() || !traced.check()) {
      if (problem.empty()) problem = "the tester's own processor time could not be read";
      break;
    }
  }
  const double own = bench_support::Median(ownCpu);
  const double rm = bench_support::Median(rmCpu);
  state.counters["own_cpu_ms"] = own * 1000;
  state.counters["rm_cpu_ms"] = rm * 1000;
  state.counters["own_percent"] = m.b > 0 ? (own - rm) / m.b * 100 : 0;
  Report(state, m, problem);
}

void BM_Upload(benchmark::State& state) { Pair(state, true); }
void BM_Test(benchmark::State& state) { Pair(state, false); }

void BM_UploadCalls(benchmark::State& state) {
  Installation& in = Install();
  if (!in.problem.empty()) {
    state.SkipWithError(in.problem.c_str());
    return;
  }
  const std::string& archive = ArchiveFor(10);
  long calls = -1, own = -1;
  std::string problem;
  for (auto _ : state) {
    UseTester(in.tester);
    SetCallerOnLine(in, true);
    WriteDescription(in, archive);
    in.line.Take();
    int rc = bench_support::RunProcessCountingCalls(
        {BinaryDir() + "/kestrune", archive, "UPLOAD", "DESC.TXT"}, in.node, &calls, &own);
    problem = CheckRun(in.tester, in, rc, 0);
    if (problem.empty() && in.line.Take().find("Leaving Kestrune...") == std::string::npos)
      problem = "the caller did not get the screen";
  }
  if (problem.empty() && calls < 0) problem = "tracing is not allowed here";
  state.counters["syscalls"] = static_cast<double>(calls);
  state.counters["tester_kB"] = static_cast<double>(own);
  if (!problem.empty()) state.SkipWithError(problem.c_str());
}

void BM_NotAnArchive(benchmark::State& state) {
  Installation& in = Install();
  if (!in.problem.empty()) {
    state.SkipWithError(in.problem.c_str());
    return;
  }
  static const std::string plain = [] {
    std::string p = Scratch("plain") + "/README.TXT";
    std::ofstream(p) << "Not an archive.\n";
    return p;
  }();
  std::string problem;
  Job test;
  test.prepare = [&in] {
    UseTester(in.tester);
    SetCallerOnLine(in, false);
  };
  int rc = 0;
  test.run = [&in, &rc] {
    rc = RunProcess({BinaryDir() + "/kestrune", plain, "TEST"}, in.node, nullptr);
    return true;
  };
  test.check = [&in, &rc, &problem] {
    // An unknown format fails: PCBFAIL.TXT, exit code 1.
    std::string p = CheckRun(in.tester, in, rc, 1);
    if (!p.empty() && problem.empty()) problem = p;
    return p.empty();
  };
  Job start;
  start.run = [&in, &problem] {
    int rc = RunProcess({BinaryDir() + "/kestrune", "--version"}, in.node, nullptr);
    if (rc != 0 && problem.empty()) problem = "kestrune --version exited with " + std::to_string(rc);
    return rc == 0;
  };
  Medians m;
  for (auto _ : state) {
    bench_support::Interleave(3, test, start, nullptr);
    m = bench_support::Interleave(51, test, start, nullptr);
  }
  Report(state, m, problem);
}

void BM_NestedWalk(benchmark::State& state) {
  Installation& in = Install();
  if (!in.problem.empty()) {
    state.SkipWithError(in.problem.c_str());
    return;
  }
  const std::string& archive = NestedArchive();
  if (archive.empty()) {
    state.SkipWithError("the nested archive could not be made");
    return;
  }
  std::string problem;
  Job tester;
  tester.prepare = [&in] {
    UseTester(in.bare);
    SetCallerOnLine(in, false);
  };
  int rc = 0;
  tester.run = [&in, &archive, &rc] {
    rc = RunProcess({BinaryDir() + "/kestrune", archive, "TEST"}, in.node, nullptr);
    return true;
  };
  tester.check = [&in, &rc, &problem] {
    std::string p = CheckRun(in.bare, in, rc, 0);
    if (!p.empty() && problem.empty()) problem = p;
    return p.empty();
  };
  Job direct = DirectJob(in, archive, false, &problem);
  Medians m;
  for (auto _ : state) m = bench_support::Interleave(3, tester, direct, nullptr);
  Report(state, m, problem);
}

BENCHMARK(BM_Upload)->Arg(10)->Arg(1000)->Arg(10000)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Test)->Arg(10)->Arg(1000)->Arg(10000)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_UploadCalls)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_NotAnArchive)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_NestedWalk)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  using bench_support::Figure;
  std::vector<Figure> figures = {
      {"UPLOAD with a caller, 10 files, tester / dearchiver + clamscan + rm", "BM_Upload/10", "ratio", 1.10},
      {"UPLOAD with a caller, 1,000 files, tester / direct", "BM_Upload/1000", "ratio", 1.03},
      {"UPLOAD with a caller, 10,000 files, tester / direct", "BM_Upload/10000", "ratio", 1.02},
      {"UPLOAD, 10 files, the tester's own processor time less rm's, % of direct", "BM_Upload/10", "own_percent"},
      {"UPLOAD, 1,000 files, the tester's own processor time less rm's, % of direct", "BM_Upload/1000", "own_percent"},
      {"UPLOAD, 10,000 files, the tester's own processor time less rm's, % of direct", "BM_Upload/10000", "own_percent"},
      {"tester's own system calls, 10-file UPLOAD with a caller", "BM_UploadCalls", "syscalls", 3000},
      {"tester's own peak memory in kB, 10-file UPLOAD", "BM_UploadCalls", "tester_kB"},
      {"TEST, 10 files, tester / direct", "BM_Test/10", "ratio"},
      {"TEST, 1,000 files, tester / direct", "BM_Test/1000", "ratio"},
      {"TEST, 10,000 files, tester / direct", "BM_Test/10000", "ratio"},
      {"TEST of a file that is not an archive / starting the tester", "BM_NotAnArchive", "ratio"},
      {"6 KB archive of 1,500 nested directories, tester / dearchiver + rm", "BM_NestedWalk", "ratio", 2},
  };
  return bench_support::RunAndReport(argc, argv, {}, figures);
}
