/*
 * Looks scanners up in a fixed table, by a given name or by searching the path, and copies the
 * first one found into the configuration.
 */
#include "setup/scanner_table.h"

#include <string>

#include "platform/text.h"
#include "shared/executor.h"

namespace setup {
namespace {

// Order is preference: ScanScanners stops at the first entry found, so moving a row changes which
// scanner wins.
const KnownScanner kScanners[] = {
    {"F-PROT.EXE", "/NOMEM /NOBOOT /NOBREAK", 3},
    {"SCAN.EXE", "/NOBREAK /NOMEM /SUB", 13},
    {"clamscan", "-r --no-summary", 1},
};

}  // namespace

const KnownScanner* FindKnownScanner(std::string_view file) {
  for (const KnownScanner& s : kScanners)
    if (dos::EqualsNoCase(file, s.file)) return &s;
  return nullptr;
}

bool IsScanProgram(std::string_view file) { return dos::EqualsNoCase(file, "SCAN.EXE"); }

void ScanScanners(kestrune::Configuration& config) {
  // If no scanner is found, the count stays 0 and the old strings in slot 0 remain.
  config.VirusCount = 0;
  for (const KnownScanner& s : kScanners) {
    if (kestrune::FindOnPath(s.file).empty()) continue;
    kestrune::SetField(config.Virus[0], s.file);
    kestrune::SetField(config.Parms[0], s.parms);
    config.Level[0] = static_cast<int16_t>(s.level);
    config.VirusCount = 1;
    return;
  }
}

}  // namespace setup
