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
// The conversion of an extracted upload to ZIP, when the configuration asks
// for it (never inside an embedded test, never of a ZIP upload): on success
// file names the new archive, *archiverIndex its ZIP entry and
// CurrentFileName its name, and an upload run posts it under the new name.
// Skipped, with a line in the own log, when no ZIP archiver is configured or
// a file already stands under the new name. 0 also when it was not
// converted: the upload is then tested as its own type.
ResultCode ConvertToZip(RunContext& ctx, std::string& file, const std::string& workDir,
                        int* archiverIndex);

}  // namespace kestrune

#endif  // KESTRUNE_TESTER_MODIFY_H_
