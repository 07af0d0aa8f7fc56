// The bridge's cost to a host under DOSBox: PCBTEST.BAT, run by DOSBox's
// command interpreter, from its start to its return through kestrune-bridge,
// against the tester's own run of the same UPLOAD started natively in the
// node's directory. Runs alternate (bridge, native, native, bridge ...) and
// the medians are compared.
//
// The DOS side notes the start and the end itself: it writes T0.TXT right
// before `CALL PCBTEST.BAT` and T1.TXT right after, and the time between is
// read from the two files' modification times, so DOSBox's own start and
// end are not counted. The upload is a ZIP of one small file, clamscan runs
// with the one-signature EICAR.NDB, and the caller is on line (COM1: the
// bridge's output file, natively a file named by KESTRUNE_COM1).
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "bench/bench_support.h"
#include "tests/support/host_node.h"

namespace fs = std::filesystem;

namespace {

using bench_support::Median;
using bench_support::ReadFile;
using bench_support::Shell;
using bench_support::WriteFile;

double MtimeSeconds(const std::string& path) {
  struct stat st {};
  if (stat(path.c_str(), &st) != 0) return -1;
  return static_cast<double>(st.st_mtim.tv_sec) + st.st_mtim.tv_nsec / 1e9;
}

// Waits for a child; false when it had to be killed after `limit` seconds.
bool WaitFor(pid_t pid, int limit) {
  int status = 0;
  for (int i = 0; i < limit * 100; ++i) {
    if (waitpid(pid, &status, WNOHANG) == pid) return WIFEXITED(status) && WEXITSTATUS(status) == 0;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  kill(pid, SIGKILL);
  waitpid(pid, &status, 0);
  return false;
}

pid_t Start(const std::vector<std::string>& argv, const std::vector<std::string>& env,
            const std::string& dir, const std::string& log) {
  const pid_t pid = fork();
  if (pid == 0) {
    for (const std::string& e : env) putenv(strdup(e.c_str()));
    if (!dir.empty() && chdir(dir.c_str()) != 0) _exit(127);
    int out = open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    int null = open("/dev/null", O_RDONLY);
    dup2(null, 0);
    dup2(out, 1);
    dup2(out, 2);
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    execvp(args[0], args.data());
    _exit(127);
  }
  return pid;
}

void BM_BridgeLatency(benchmark::State& state) {
  const std::string scratch = bench_support::Scratch("bridge");
  const std::string drive = scratch + "/c", tester = drive + "/KESTRUNE";
  fs::create_directories(tester);
  fs::copy(bench_support::SourceDir() + "/data/install", tester, fs::copy_options::recursive);
  fs::copy_file(bench_support::BinaryDir() + "/KESTRUNE.SCR", tester + "/KESTRUNE.SCR");
  std::string ini = ReadFile(tester + "/KESTRUNE.INI");
  const std::string parms = "Parms=-r -i --no-summary";
  ini.replace(ini.find(parms), parms.size(), "Parms=-r -i -d ../../KESTRUNE/EICAR.NDB");
  WriteFile(tester + "/KESTRUNE.INI", ini);
  host_node::NodeSettings settings;
  settings.drive = 0;
  const host_node::Node node = host_node::MakeNode(drive + "/PCB/NODE1", settings);
  WriteFile(node.dir + "/README.TXT", "Nothing to see here.\r\n");
  Shell("cd " + node.dir + " && zip -q -X CLEAN.ZIP README.TXT && rm README.TXT");
  WriteFile(node.dir + "/PCBTEST.BAT", "@ECHO OFF\r\nC:\\KESTRUNE\\kestrune %1 %2 %3\r\n");
  const std::string desc = "CLEAN.ZIP        1234  03-07-95  A caller's description\r\n";
  const std::string args = "C:\\PCB\\NODE1\\CLEAN.ZIP UPLOAD C:\\PCB\\NODE1\\DESC.TXT";

  const std::vector<std::string> env = {"KESTRUNE_DRIVE_C=" + drive, "KESTRUNE_HOME=" + tester};
  const pid_t bridge = Start({bench_support::BinaryDir() + "/kestrune-bridge"}, env, "",
                             scratch + "/bridge.log");
  for (int i = 0; i < 100 && !fs::exists(tester + "/KESTRUNE.BAT"); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(100));

  const std::string conf = scratch + "/dosbox.conf";
  WriteFile(conf,
        "[sdl]\noutput=surface\n[cpu]\ncycles=auto\n[mixer]\nnosound=true\n"
        "[sblaster]\nsbtype=none\n[gus]\ngus=false\n[speaker]\npcspeaker=false\n"
        "tandy=off\n[serial]\nserial1=disabled\n[autoexec]\n");
  const std::vector<std::string> dosbox = {
      "dosbox", "-conf", conf, "-c", "mount c " + drive, "-c", "c:", "-c", "cd \\PCB\\NODE1",
      "-c", "SET PCBDAT=C:\\PCB\\NODE1\\PCBOARD.DAT", "-c", "ECHO.> T0.TXT",
      "-c", "CALL PCBTEST.BAT " + args, "-c", "ECHO.> T1.TXT", "-c", "exit"};
  const std::vector<std::string> dosboxEnv = {"SDL_VIDEODRIVER=dummy", "SDL_AUDIODRIVER=dummy",
                                              "HOME=" + scratch};
  std::vector<std::string> nativeEnv = env;
  nativeEnv.push_back("PCBDAT=" + node.pcboardDat);
  nativeEnv.push_back("KESTRUNE_COM1=" + scratch + "/com1.out");

  auto passed = [&node] {
    return fs::exists(node.dir + "/PCBPASS.TXT") && !fs::exists(node.dir + "/PCBFAIL.TXT");
  };
  auto throughBridge = [&](double* seconds) {
    WriteFile(node.dir + "/DESC.TXT", desc);
    fs::remove(node.dir + "/T0.TXT");
    fs::remove(node.dir + "/T1.TXT");
    if (!WaitFor(Start(dosbox, dosboxEnv, "", scratch + "/dosbox.log"), 120)) return false;
    *seconds = MtimeSeconds(node.dir + "/T1.TXT") - MtimeSeconds(node.dir + "/T0.TXT");
    return *seconds > 0 && *seconds < 60 && passed();
  };
  auto native = [&](double* seconds) {
    WriteFile(node.dir + "/DESC.TXT", desc);
    std::vector<std::string> argv = {bench_support::BinaryDir() + "/kestrune",
                                     "C:\\PCB\\NODE1\\CLEAN.ZIP", "UPLOAD", "C:\\PCB\\NODE1\\DESC.TXT"};
    const auto start = std::chrono::steady_clock::now();
    const bool ok = WaitFor(Start(argv, nativeEnv, node.dir, scratch + "/native.log"), 120);
    *seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    return ok && passed();
  };

  std::vector<double> viaBridge, direct;
  bool failed = Shell("command -v dosbox >/dev/null 2>&1") != 0;
  for (auto _ : state) {
    const int pairs = 7;
    for (int i = 0; i < pairs && !failed; ++i) {
      double a = 0, b = 0;
      // bridge, native, native, bridge, ...
      if (i % 2 == 0) {
        failed = !throughBridge(&a) || !native(&b);
      } else {
        failed = !native(&b) || !throughBridge(&a);
      }
      viaBridge.push_back(a);
      direct.push_back(b);
    }
  }
  kill(bridge, SIGTERM);
  WaitFor(bridge, 60);
  if (failed) {
    std::fprintf(stderr, "bridge log:\n%s\n", ReadFile(scratch + "/bridge.log").c_str());
    state.SkipWithError("a run through the bridge or a native one did not pass");
    return;
  }
  const double a = Median(viaBridge), b = Median(direct);
  state.counters["bridge_ms"] = a * 1000;
  state.counters["native_ms"] = b * 1000;
  state.counters["extra_ms"] = (a - b) * 1000;
}

}  // namespace

BENCHMARK(BM_BridgeLatency)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

int main(int argc, char** argv) {
  using bench_support::Figure;
  std::vector<Figure> figures = {
      {"PCBTEST.BAT under DOSBox through the bridge, ms", "BM_BridgeLatency", "bridge_ms"},
      {"the tester's own run, ms", "BM_BridgeLatency", "native_ms"},
      {"through the bridge less the tester's own run, ms", "BM_BridgeLatency", "extra_ms", 300},
  };
  return bench_support::RunAndReport(argc, argv, {}, figures);
}
