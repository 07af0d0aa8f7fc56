// The virus scanners SETUP knows: the DOS scanners F-PROT.EXE and SCAN.EXE
// and, on a Linux host, ClamAV's clamdscan (the daemon's client) and
// clamscan. The start-up sets up at most one of them; the Virus Testing page
// fills in the parameters and error level of a known scanner whose name is
// typed.
#ifndef KESTRUNE_SETUP_SCANNER_TABLE_H_
#define KESTRUNE_SETUP_SCANNER_TABLE_H_

#include <string_view>

#include "shared/configuration.h"
#include "shared/executor.h"

namespace setup {

struct KnownScanner {
  const char* file;
  const char* parms;
  int level;
  // The parameters of a run that asks whether the scanner can serve now
  // (clamdscan: whether clamd answers); it is set up only when that run
  // ends with 0. nullptr: being found is enough.
  const char* probe = nullptr;
};

// The scanner known under `file` (case ignored), or nullptr.
const KnownScanner* FindKnownScanner(std::string_view file);

// VirusCount from 0; the first of F-PROT.EXE, SCAN.EXE, clamdscan (when the
// daemon answers its ping) and clamscan found on the path goes into slot 1.
// The probe runs through `executor` without a shell, with standard input
// from the null device and within kProbeSeconds.
void ScanScanners(kestrune::Configuration& config, kestrune::Executor& executor);

// The time a probe may take before the scanner counts as not serving.
inline constexpr int kProbeSeconds = 5;

// Whether `file` names the SCAN program, whose old versions need other
// settings (the page warns about them).
bool IsScanProgram(std::string_view file);

}  // namespace setup

#endif  // KESTRUNE_SETUP_SCANNER_TABLE_H_
