// The virus scanners SETUP knows: the DOS scanners F-PROT.EXE and SCAN.EXE
// and, on a Linux host, clamscan. The start-up sets up at most one of them;
// the Virus Testing page fills in the parameters and error level of a known
// scanner whose name is typed.
#ifndef KESTRUNE_SETUP_SCANNER_TABLE_H_
#define KESTRUNE_SETUP_SCANNER_TABLE_H_

#include <string_view>

#include "shared/configuration.h"

namespace setup {

struct KnownScanner {
  const char* file;
  const char* parms;
  int level;
};

// The scanner known under `file` (case ignored), or nullptr.
const KnownScanner* FindKnownScanner(std::string_view file);

// VirusCount from 0; F-PROT.EXE, else SCAN.EXE, else clamscan, the first one
// found on the path, goes into slot 1.
void ScanScanners(kestrune::Configuration& config);

// Whether `file` names the SCAN program, whose old versions need other
// settings (the page warns about them).
bool IsScanProgram(std::string_view file);

}  // namespace setup

#endif  // KESTRUNE_SETUP_SCANNER_TABLE_H_
