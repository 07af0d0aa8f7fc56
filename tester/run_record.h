// What a run's per-file pipeline did, step by step, for the run's report:
// each check of the upload with its outcome and the contents statistics of
// the extracted tree. TestFile fills it for the upload itself (nesting depth
// 0); the archives inside it are tested as part of the embedded-archive check.
#ifndef KESTRUNE_TESTER_RUN_RECORD_H_
#define KESTRUNE_TESTER_RUN_RECORD_H_

#include <cstdint>
#include <string>
#include <vector>

namespace kestrune {

struct CheckRecord {
  std::string name;  // "recognition", "keywords", "viruses", ...
  int code = 0;      // the step's result code
};

struct RunRecord {
  // The file tested last (as given) and what its test returned, before an
  // untested upload was turned into a rejection; empty when none was tested.
  std::string upload;
  int testedCode = 0;
  std::vector<CheckRecord> checks;
  // The statistics of the extracted archive (none for a non-archive).
  bool haveContents = false;
  uint32_t fileCount = 0;
  uint16_t newestDate = 0;  // DOS date words; 0 when no file counted
  uint16_t oldestDate = 0;
};

}  // namespace kestrune

#endif  // KESTRUNE_TESTER_RUN_RECORD_H_
