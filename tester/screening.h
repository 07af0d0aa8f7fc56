// Screening tests: trashcan list, keywords, virus scanners, duplicates.
#ifndef KESTRUNE_TESTER_SCREENING_H_
#define KESTRUNE_TESTER_SCREENING_H_

#include <string>
#include <vector>

#include "tester/run_context.h"

namespace kestrune {

// Matches CurrentFileName and, when it is another one (the upload was
// converted to ZIP), the name the caller uploaded.
ResultCode CheckTrashcan(RunContext& ctx, const std::string& uploadedName = std::string());
ResultCode CheckKeywords(RunContext& ctx);
// The keyword check of a description text: the one CheckKeywords reads from
// the description file, or the one an archive's FILE_ID.DIZ or DESC.SDI is
// about to put there.
ResultCode CheckKeywordsIn(RunContext& ctx, const std::string& description);
// Runs every configured scanner over the work directory and, when `upload`
// is given (an archive), over the upload file as well: the tree first, then
// the upload, then the scanner's Parms. A tree deeper than ScanDepth levels
// or a file larger than ScanSize megabytes, in the tree or the upload, is
// rejected before any scanner runs.
ResultCode ScanForViruses(RunContext& ctx, const std::string& workDir,
                          const std::string& upload);
ResultCode CheckDuplicates(RunContext& ctx, const std::string& workDir,
                           const std::string& file);
// The keywords of a KEYWORDS.PCB text.
std::vector<std::string> ParseKeywords(const std::string& text);

}  // namespace kestrune

#endif  // KESTRUNE_TESTER_SCREENING_H_
