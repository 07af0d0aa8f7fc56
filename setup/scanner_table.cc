#include "setup/scanner_table.h"

#include <string>

#include "platform/text.h"

namespace setup {
namespace {

// In the order of preference. clamdscan hands the daemon the open files
// (--fdpass), so that clamd, running as its own user, reads the host user's
// work directory; it serves only while clamd answers, else clamscan does.
const KnownScanner kScanners[] = {
    {"F-PROT.EXE", "/NOMEM /NOBOOT /NOBREAK", 3},
    {"SCAN.EXE", "/NOBREAK /NOMEM /SUB", 13},
    {"clamdscan", "--fdpass -i --no-summary", 1, "--ping 1"},
    {"clamscan", "-r -i --no-summary", 1},
};

bool Serves(const KnownScanner& s, kestrune::Executor& executor) {
  if (!s.probe) return true;
  kestrune::SpawnOptions options;
  options.detached = true;  // no terminal, input from the null device
  options.output = [](std::string_view) {};
  options.timeLimitSeconds = kProbeSeconds;
  return executor.Spawn(s.file, s.probe, options) == 0;
}

}  // namespace

const KnownScanner* FindKnownScanner(std::string_view file) {
  for (const KnownScanner& s : kScanners)
    if (dos::EqualsNoCase(file, s.file)) return &s;
  return nullptr;
}

bool IsScanProgram(std::string_view file) { return dos::EqualsNoCase(file, "SCAN.EXE"); }

void ScanScanners(kestrune::Configuration& config, kestrune::Executor& executor) {
  config.VirusCount = 0;
  for (const KnownScanner& s : kScanners) {
    if (executor.FindOnPath(s.file).empty() || !Serves(s, executor)) continue;
    kestrune::SetField(config.Virus[0], s.file);
    kestrune::SetField(config.Parms[0], s.parms);
    config.Level[0] = static_cast<int16_t>(s.level);
    config.VirusCount = 1;
    return;
  }
}

}  // namespace setup
