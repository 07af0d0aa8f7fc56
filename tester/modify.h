// Changes to accepted archives, all made by the configured archivers.
#ifndef KESTRUNE_TESTER_MODIFY_H_
#define KESTRUNE_TESTER_MODIFY_H_

#include <string>

#include "tester/run_context.h"

namespace kestrune {

ResultCode ReplaceComment(RunContext& ctx, int archiverIndex, const std::string& archive);
ResultCode AddConfiguredFile(RunContext& ctx, int archiverIndex, const std::string& workDir,
                             const std::string& archive);
ResultCode RemoveListedFiles(RunContext& ctx, int archiverIndex, const std::string& workDir,
                             const std::string& archive);
// On success *zipIndex names the ZIP entry used.
ResultCode ConvertArchive(RunContext& ctx, const std::string& archive,
                          const std::string& workDir, int extractingIndex,
                          const std::string& newPath, int* zipIndex);

}  // namespace kestrune

#endif  // KESTRUNE_TESTER_MODIFY_H_
