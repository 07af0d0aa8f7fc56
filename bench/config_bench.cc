// LoadConfiguration of a configuration file with every key and full lists,
// against reading the same file's lines once.
#include <benchmark/benchmark.h>

#include <fstream>

#include "bench/bench_support.h"
#include "platform/dos_text.h"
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
    const char* keys[] = {"Version", "DataPath", "AgeLimit", "SFX", "CommentFile", "Comment",
                          "NumFiles", "Date", "GIFRes", "AddFile", "AddFileFile", "KeyWords",
                          "Trash", "RAMDisk", "GIFXRes", "GIFYRes", "GIFZRes", "OldDate",
                          "NONSTD", "AnyFile", "DeleteFiles", "DatePercent", "ConvertToZip",
                          "MailVirus", "MailError", "MailUser", "SCRFile", "DIZLength",
                          "RemoveBlanks", "FailNoDIZ", "NoZeroDIZ", "StripANSI", "StripAT",
                          "StripPipe", "StripHigh", "SysopName", "Caller", "CallerAll",
                          "NoOutput", "NonGraphics", "Privilege", "PrivNoDupe"};
    for (const char* k : keys)
      out << k << "=" << (std::string(k) == "Version" ? "Kestrune 3.1" : "Yes") << "\r\n";
    for (int i = 0; i < 5; ++i)
      out << "[SCANNER" << i << "]\r\nParms=-r --no-summary\r\nLevel=1\r\n";
    for (int i = 0; i < 10; ++i) {
      out << "[A" << i << "]\r\nname=Archiver " << i << "\r\nextension=A" << i << "\r\n";
      for (const char* k : {"dearchiver", "archiver", "dearchivecommand", "archivecommand",
                            "addcommentcommand", "deletefilecommand", "dearchiveparms",
                            "archiveparms", "addcommentparms", "deletefileparms"})
        out << k << "=value\r\n";
    }
    return p;
  }();
  return path;
}

void BM_LoadConfiguration(benchmark::State& state) {
  FullConfiguration();
  bench_support::ResetPeak();
  kestrune::Configuration c{};
  int rc = 0;
  for (auto _ : state) {
    c = kestrune::Configuration{};
    rc = kestrune::LoadConfiguration(FullConfiguration(), c);
    benchmark::DoNotOptimize(c.ArchiverCount);
  }
  // Every list read in full.
  if (rc != 0 || c.VirusCount != 5 || c.ArchiverCount != 10 || c.ExtensionCount != 10 ||
      c.PluginsCount != 10 || c.Level[4] != 1)
    state.SkipWithError("the configuration was not loaded in full");
  state.counters["peak_kB"] = static_cast<double>(bench_support::PeakSinceResetKb());
}
BENCHMARK(BM_LoadConfiguration)->UseRealTime();

void BM_ReadLinesOnce(benchmark::State& state) {
  for (auto _ : state) {
    dos::TextReader r;
    r.Open(FullConfiguration());
    std::string line;
    int n = 0;
    while (r.ReadLine(&line, 79)) ++n;
    benchmark::DoNotOptimize(n);
  }
}
BENCHMARK(BM_ReadLinesOnce)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  return bench_support::RunAndReport(
      argc, argv,
      {{"LoadConfiguration / one read of the file", "BM_LoadConfiguration",
        "BM_ReadLinesOnce"}});
}
