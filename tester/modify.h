// Changes to accepted archives, all made by the configured archivers.
#ifndef KESTRUNE_TESTER_MODIFY_H_
#define KESTRUNE_TESTER_MODIFY_H_

#include <string>

#include "tester/run_context.h"

namespace kestrune {

// Each change returns 0 also when it failed or was not made: the failure is
// logged, the archive put back as it was, and the upload tested as it was.
// Negative codes are the runner's (the archiver could not be run at all),
// and -37 for a missing DELETE.PCB; 1 (recorded) when a failed change could
// not be undone.
ResultCode ReplaceComment(RunContext& ctx, int archiverIndex, const std::string& workDir,
                          const std::string& archive);
ResultCode AddConfiguredFile(RunContext& ctx, int archiverIndex, const std::string& workDir,
                             const std::string& archive);
ResultCode RemoveListedFiles(RunContext& ctx, int archiverIndex, const std::string& workDir,
                             const std::string& archive);
// On success *zipIndex names the ZIP entry used; a conversion that failed
// returns 0 and leaves *zipIndex and the source archive alone.
ResultCode ConvertArchive(RunContext& ctx, const std::string& archive,
                          const std::string& workDir, int extractingIndex,
                          const std::string& newPath, int* zipIndex);

}  // namespace kestrune

#endif  // KESTRUNE_TESTER_MODIFY_H_
