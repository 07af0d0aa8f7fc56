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
// Runs argv without a shell in `dir`; returns the exit status. *peakKb gets
// the child's peak resident set size in kilobytes.
int RunProcess(const std::vector<std::string>& argv, const std::string& dir, long* peakKb);
// Peak resident set of this process so far, in kilobytes.
long SelfPeakKb();
// Makes n files spread over directories of 100 under root.
void MakeTree(const std::string& root, int files);

// Runs the registered benchmarks and then prints, for each pair
// (numerator, denominator) of benchmark names, the ratio of their mean real
// times as "ratio <label>: x.xx".
int RunAndReport(int argc, char** argv,
                 const std::vector<std::pair<std::string, std::pair<std::string, std::string>>>&
                     ratios);

std::string BinaryDir();
std::string SourceDir();

}  // namespace bench_support

#endif  // KESTRUNE_BENCH_BENCH_SUPPORT_H_
