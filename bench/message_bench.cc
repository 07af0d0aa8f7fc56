// WriteMessage on a message base of 10 messages against one of 1,000,000:
// the cost of a new message must not grow with the base. The large base is
// sparse: only the parts WriteMessage reads (the base header, the highest
// message's index record and header) are written. After the run the bench
// checks that every message went in where it belongs and that the files did
// not grow beyond the new messages (a writer that filled the hole of the
// sparse base, or read the whole index, would show here or in the ratio).
// peak_kB is the peak resident set of this process during the benchmark.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>
#include <string>

#include "bench/bench_support.h"
#include "tester/mail.h"

namespace {

void Mbf(double v, uint8_t out[4]) { kestrune::RealToMbf(v, out); }

// A base whose messages 1..n are one header block and one text block each.
void MakeBase(const std::string& msg, const std::string& idx, long n) {
  int m = open(msg.c_str(), O_CREAT | O_TRUNC | O_WRONLY, 0644);
  int x = open(idx.c_str(), O_CREAT | O_TRUNC | O_WRONLY, 0644);
  uint8_t head[128];
  std::memset(head, ' ', sizeof head);
  Mbf(static_cast<double>(n), head);
  Mbf(1, head + 4);
  Mbf(static_cast<double>(n), head + 8);
  Mbf(0, head + 12);
  pwrite(m, head, sizeof head, 0);
  long long offset = 128 + (static_cast<long long>(n) - 1) * 256;
  uint8_t h[256];
  std::memset(h, ' ', sizeof h);
  h[0] = ' ';
  Mbf(static_cast<double>(n), h + 1);
  Mbf(0, h + 5);
  h[9] = 2;
  std::memcpy(h + 10, "01/01/26", 8);
  std::memcpy(h + 18, "10:00", 5);
  h[120] = 0xE1;
  h[128] = 0xE3;
  pwrite(m, h, sizeof h, offset);
  uint8_t rec[64];
  std::memset(rec, ' ', sizeof rec);
  int32_t off32 = static_cast<int32_t>(offset);
  int32_t num = static_cast<int32_t>(n);
  std::memcpy(rec, &off32, 4);
  std::memcpy(rec + 4, &num, 4);
  pwrite(x, rec, sizeof rec, (static_cast<long long>(n) - 1) * 64);
  close(m);
  close(x);
}

std::string Check(const std::string& msg, const std::string& idx, long n, long written,
                  const struct stat& before) {
  struct stat m {}, x {};
  if (stat(msg.c_str(), &m) != 0 || stat(idx.c_str(), &x) != 0) return "the base is gone";
  long long total = n + written;
  if (m.st_size != 128 + total * 256)
    return "message file of " + std::to_string(m.st_size) + " bytes";
  if (x.st_size != total * 64) return "index file of " + std::to_string(x.st_size) + " bytes";
  // Allocated space grew by the new blocks only (with room for file system
  // rounding), not by the sparse hole.
  long long grown = (static_cast<long long>(m.st_blocks) - before.st_blocks) * 512;
  if (grown > written * 256 + (1 << 20))
    return "message file allocation grew by " + std::to_string(grown) + " bytes";
  int fd = open(msg.c_str(), O_RDONLY);
  uint8_t head[16] = {};
  bool read = fd >= 0 && pread(fd, head, sizeof head, 0) == 16;
  if (fd >= 0) close(fd);
  if (!read) return "base header unreadable";
  if (kestrune::MbfToReal(head) != static_cast<double>(total) ||
      kestrune::MbfToReal(head + 8) != static_cast<double>(total))
    return "base header does not count the new messages";
  return "";
}

void BM_WriteMessage(benchmark::State& state) {
  long n = state.range(0);
  std::string dir = bench_support::Scratch("mail");
  std::string msg = dir + "/MSGS", idx = dir + "/MSGS.IDX";
  MakeBase(msg, idx, n);
  struct stat before {};
  stat(msg.c_str(), &before);
  bench_support::ResetPeak();
  long written = 0;
  int failure = 0;
  for (auto _ : state) {
    const kestrune::MailResult result =
        kestrune::WriteMessage(msg, idx, "A message body\nof two lines", "SYSOP");
    if (result == kestrune::MailResult::kDelivered)
      ++written;
    else if (failure == 0)
      failure = static_cast<int>(result);
  }
  state.counters["peak_kB"] = static_cast<double>(bench_support::PeakSinceResetKb());
  if (failure != 0) {
    state.SkipWithError(("WriteMessage returned " + std::to_string(failure)).c_str());
    return;
  }
  // Each new message is one header and one text block, its index record
  // the next one; the highest number counts them all.
  std::string problem = Check(msg, idx, n, written, before);
  if (!problem.empty()) state.SkipWithError(problem.c_str());
}
BENCHMARK(BM_WriteMessage)->Arg(10)->Arg(1000000)->Iterations(2000)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  return bench_support::RunAndReport(
      argc, argv,
      {{"WriteMessage 1,000,000 / 10 messages", "BM_WriteMessage/1000000",
        "BM_WriteMessage/10"}});
}
