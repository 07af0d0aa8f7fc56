// LoadConfiguration of a configuration file with every key and full lists,
// against reading the same file's lines once, interleaved.
#include <benchmark/benchmark.h>

#include <fstream>

#include "bench/bench_support.h"
#include "platform/dos_text.h"
#include "shared/config_keys.h"
#include "shared/profile.h"

namespace {

std::string& FullConfiguration() {
  static std::string path = [] {
    std::string p = bench_support::Scratch("config") + "/KESTRUNE.INI";
    std::ofstream out(p, std::ios::binary);
    out << "[Kestrune]\r\n";
    for (int i = 0; i < 10; ++i) out << "Plugins=Plugin" << i << "\r\n";
    for (int i = 0; i < 10; ++i) out << "Extension=E" << i << "X\r\n";
    for (int i = 0; i < 10; ++i) out << "Archiver=A" << i << "\r\n";
    for (int i = 0; i < 5; ++i) out << "Virus=SCANNER" << i << "\r\n";
    // Every single key of the main section, from the one key table.
    for (const kestrune::ConfigKey& k : kestrune::ConfigKeys()) {
      if (k.section != kestrune::KeySection::kMain || k.kind == kestrune::KeyKind::kList) continue;
      out << k.key << "=" << (k.key == "Version" ? "Kestrune 3.1" : "Yes") << "\r\n";
    }
    for (int i = 0; i < 5; ++i)
      out << "[SCANNER" << i << "]\r\nParms=-r --no-summary\r\nLevel=1\r\n";
    for (int i = 0; i < 10; ++i) {
      out << "[A" << i << "]\r\nname=Archiver " << i << "\r\nextension=A" << i << "\r\n";
      for (const kestrune::ConfigKey& k : kestrune::ConfigKeys())
        if (k.section == kestrune::KeySection::kArchiver && k.key != "name" && k.key != "extension")
          out << k.key << "=value\r\n";
    }
    return p;
  }();
  return path;
}

// One load of the file; false when a list came back short.
bool LoadOnce() {
  kestrune::Configuration c{};
  int rc = kestrune::LoadConfiguration(FullConfiguration(), c);
  benchmark::DoNotOptimize(c.ArchiverCount);
  return rc == 0 && c.VirusCount == 5 && c.ArchiverCount == 10 && c.ExtensionCount == 10 &&
         c.PluginsCount == 10 && c.Level[4] == 1;
}

// One reading of the same file's lines with the same line reader.
bool ReadLinesOnce() {
  dos::TextReader r;
  if (!r.Open(FullConfiguration())) return false;
  std::string line;
  int n = 0;
  while (r.ReadLine(&line, 79)) ++n;
  benchmark::DoNotOptimize(n);
  return n > 0;
}

// Blocks of loads and blocks of readings, interleaved; each block's time per
// call, medians of the blocks.
void BM_LoadVersusRead(benchmark::State& state) {
  FullConfiguration();
  bench_support::ResetPeak();
  constexpr int kBlock = 200;
  auto block = [](bool (*call)()) {
    return [call] {
      bool ok = true;
      for (int i = 0; i < kBlock; ++i) ok = call() && ok;
      return ok;
    };
  };
  bench_support::Job load{nullptr, block(LoadOnce), nullptr};
  bench_support::Job read{nullptr, block(ReadLinesOnce), nullptr};
  bench_support::Medians m;
  bool failed = false;
  for (auto _ : state) {
    bench_support::Interleave(2, load, read, nullptr);
    m = bench_support::Interleave(41, load, read, &failed);
  }
  state.counters["load_us"] = m.a * 1e6 / kBlock;
  state.counters["read_us"] = m.b * 1e6 / kBlock;
  state.counters["ratio"] = m.Ratio();
  state.counters["peak_kB"] = static_cast<double>(bench_support::PeakSinceResetKb());
  if (failed) state.SkipWithError("the configuration was not loaded in full");
}
BENCHMARK(BM_LoadVersusRead)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  return bench_support::RunAndReport(
      argc, argv, {},
      {{"LoadConfiguration / one read of the file", "BM_LoadVersusRead", "ratio", 3}});
}
