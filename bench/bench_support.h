// Support for the benchmarks: each program measures the tester's work and a
// baseline in the same run and prints their ratio, plus peak memory.
#ifndef KESTRUNE_BENCH_BENCH_SUPPORT_H_
#define KESTRUNE_BENCH_BENCH_SUPPORT_H_

#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace bench_support {

// A scratch directory removed at exit.
std::string Scratch(const std::string& tag);
// A whole file written or read as bytes (set-up only; "" for a file that
// cannot be read).
void WriteFile(const std::string& path, const std::string& bytes);
std::string ReadFile(const std::string& path);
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
// *ownCpuSeconds (when given) gets the time the child itself ran on a
// processor, without the programs it waited for, read at the same moment
// (-1 when tracing is not allowed).
int RunProcessOwnPeak(const std::vector<std::string>& argv, const std::string& dir,
                      long* ownPeakKb, long* treePeakKb, double* ownCpuSeconds = nullptr);
// As RunProcess, with the child traced: *syscalls gets the number of system
// calls the child itself made from its exec to its exit (the programs it
// starts are not counted), *ownPeakKb its own peak resident set. -1 in both
// when tracing is not allowed here.
int RunProcessCountingCalls(const std::vector<std::string>& argv, const std::string& dir,
                            long* syscalls, long* ownPeakKb);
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

// Interleaved measurement of two jobs, so that a busy spell of a shared
// machine hits both alike: `pairs` pairs, A then B and B then A in turn
// (A B B A A B ...), each run timed alone; the set-up before a run and the check after it are not
// timed. A run or check that returns false counts as failed (*failed is
// set). Gives the median real times, in seconds.
struct Job {
  std::function<void()> prepare;  // untimed; may be empty
  std::function<bool()> run;      // timed
  std::function<bool()> check;    // untimed; may be empty
};
struct Medians {
  double a = 0, b = 0;
  double Ratio() const { return b > 0 ? a / b : 0; }
};
Medians Interleave(int pairs, const Job& a, const Job& b, bool* failed);
double Median(std::vector<double> values);

// One ratio to print: the mean real time of `numerator` over that of
// `denominator`. Benchmarks are named by their function and arguments only,
// as in "BM_TesterRun/1000" (without "/iterations:..." or "/real_time").
struct Ratio {
  std::string label, numerator, denominator;
};
// One figure to print: a counter that a benchmark set (an interleaved
// ratio, a count), beside its target when it has one: at most `target`
// (0: none).
struct Figure {
  std::string label, benchmark, counter;
  double target = 0;
};
// Runs the registered benchmarks and then prints, for each ratio,
// "ratio <label>: x.xx (<numerator> / <denominator>)", and for each figure
// "<label>: x.xx (target <= y: met)". A benchmark that skipped with an
// error, or did not run, gives "not measured"; the exit status is then 1.
int RunAndReport(int argc, char** argv, const std::vector<Ratio>& ratios,
                 const std::vector<Figure>& figures = {});

std::string BinaryDir();
std::string SourceDir();

}  // namespace bench_support

#endif  // KESTRUNE_BENCH_BENCH_SUPPORT_H_
