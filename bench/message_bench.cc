// WriteMessage on a message base of 10 messages against one of 1,000,000:
// the cost of a new message must not grow with the base. The large base is
// sparse: only the parts WriteMessage reads (the base header, the highest
// message's index record and header) are written.
#include <fcntl.h>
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

void BM_WriteMessage(benchmark::State& state) {
  long n = state.range(0);
  std::string dir = bench_support::Scratch("mail");
  std::string msg = dir + "/MSGS", idx = dir + "/MSGS.IDX";
  MakeBase(msg, idx, n);
  for (auto _ : state) {
    if (kestrune::WriteMessage(msg, idx, "A message body\nof two lines", "SYSOP") != 0)
      state.SkipWithError("WriteMessage failed");
  }
  state.counters["peak_kB"] = static_cast<double>(bench_support::SelfPeakKb());
}
BENCHMARK(BM_WriteMessage)->Arg(10)->Arg(1000000)->Iterations(2000)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  return bench_support::RunAndReport(
      argc, argv,
      {{"WriteMessage 1,000,000 / 10 messages",
        {"BM_WriteMessage/1000000/iterations:2000/real_time",
         "BM_WriteMessage/10/iterations:2000/real_time"}}});
}
