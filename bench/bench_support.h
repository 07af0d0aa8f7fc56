// Support for the benchmarks: each program measures the tester's work and a
// baseline in the same run and prints their ratio, plus peak memory.
#ifndef KESTRUNE_BENCH_BENCH_SUPPORT_H_
#define KESTRUNE_BENCH_BENCH_SUPPORT_H_

#include <string>
#include <utility>
#include <vector>

namespace bench_support {

// A scratch directory removed at exit.
std::string Scratch(const std::string& tag);
// Runs a command line through /bin/sh (set-up and baselines only).
int Shell(const std::string& command);
// Runs argv without a shell in `dir` (empty: the current directory), its
// output thrown away; returns the exit status (256 + signal when killed).
// *peakKb gets the peak resident set size, in kilobytes, of the largest
// process of the child's tree (the child or any program it waited for), as
// the system reports it to wait4.
int RunProcess(const std::vector<std::string>& argv, const std::string& dir, long* peakKb,
               double* cpuSeconds = nullptr);
// As RunProcess, but *ownPeakKb gets the child's own peak resident set,
// without the programs it starts: the child is traced and its memory read
// when it exits. -1 in *ownPeakKb when tracing is not allowed here.
int RunProcessOwnPeak(const std::vector<std::string>& argv, const std::string& dir,
                      long* ownPeakKb, long* treePeakKb);
// *cpuSeconds (when given) gets the child's user and system time.
// User and system time of this process so far, in seconds.
double SelfCpuSeconds();
// Peak resident set of this process so far, in kilobytes.
long SelfPeakKb();
// Starts a new measurement of this process's peak resident set:
// PeakSinceResetKb() then gives the peak since the last call.
void ResetPeak();
long PeakSinceResetKb();
// Makes n files spread over directories of 100 under root.
void MakeTree(const std::string& root, int files);

// One ratio to print: the mean real time of `numerator` over that of
// `denominator`. Benchmarks are named by their function and arguments only,
// as in "BM_TesterRun/1000" (without "/iterations:..." or "/real_time").
struct Ratio {
  std::string label, numerator, denominator;
};
// Runs the registered benchmarks and then prints, for each ratio,
// "ratio <label>: x.xx (<numerator> / <denominator>)". A benchmark that
// skipped with an error, or did not run, gives "not measured"; the exit
// status is then 1.
int RunAndReport(int argc, char** argv, const std::vector<Ratio>& ratios);

std::string BinaryDir();
std::string SourceDir();

}  // namespace bench_support

#endif  // KESTRUNE_BENCH_BENCH_SUPPORT_H_
