// Archive contents statistics and the age test.
#ifndef KESTRUNE_TESTER_CONTENTS_H_
#define KESTRUNE_TESTER_CONTENTS_H_

#include <cstdint>
#include <memory>
#include <string>

#include "tester/run_context.h"

namespace kestrune {

struct CheckDateValue {
  int16_t year = 0;
  uint8_t day = 0;
  uint8_t month = 0;
};

struct ContentsStatistics {
  // Counted in 32 bits: an archive of 65,536 files or more must not wrap the
  // counts to a small number and so escape the statistics and the age test.
  uint32_t FileCount = 0;
  uint32_t RecentCount = 0;
  int32_t NewestDate = 0;
  int32_t OldestDate = 2147483647;
  CheckDateValue CheckDate;
};

CheckDateValue ComputeCheckDate(int16_t ageLimit);
std::unique_ptr<ContentsStatistics> WalkContents(const Configuration& config,
                                                 const std::string& directory);
// The statistics half of ImportDescription.
ResultCode ContentsAndAge(RunContext& ctx, const std::string& workDir);

}  // namespace kestrune

#endif  // KESTRUNE_TESTER_CONTENTS_H_
