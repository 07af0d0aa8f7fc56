// Archive contents statistics and the age test.
#ifndef KESTRUNE_TESTER_CONTENTS_H_
#define KESTRUNE_TESTER_CONTENTS_H_

#include <cstdint>
#include <memory>
#include <string>

#include "platform/work_tree.h"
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

// The statistics of a walk with status calls, entry by entry: every file
// at every level counts, the entries of directories whose names begin with
// "." do not, links never do.
class ContentsTally {
 public:
  explicit ContentsTally(const Configuration& config);
  // One entry; for a directory, whether its entries count.
  bool Add(const dos::TreeEntry& entry);
  std::unique_ptr<ContentsStatistics> Result() const;

 private:
  ContentsStatistics stats_;
  uint16_t newest_ = 0;
  uint16_t oldest_ = 0xFFFF;
};

// The statistics of the tree below `directory`, in a walk of their own.
std::unique_ptr<ContentsStatistics> WalkContents(const Configuration& config,
                                                 const std::string& directory);
// The files that count in the statistics, without their status: only the
// names (and the kinds the directory gives) are read.
uint32_t CountContentsFiles(const std::string& directory);

// The statistics half of ImportDescription, on the statistics of the
// extracted tree.
ResultCode ContentsAndAge(RunContext& ctx, const ContentsStatistics& stats);

}  // namespace kestrune

#endif  // KESTRUNE_TESTER_CONTENTS_H_
