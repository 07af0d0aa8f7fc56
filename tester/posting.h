// Offline and refresh posting, and the rewrite after a conversion to ZIP.
#ifndef KESTRUNE_TESTER_POSTING_H_
#define KESTRUNE_TESTER_POSTING_H_

#include <cstdint>
#include <string>
#include <vector>

#include "tester/run_context.h"

namespace kestrune {

// "NAME.EXT     SIZE  MM-DD-YY  " (33 columns) for a file found by search.
std::string ListingHead(const std::string& name, uint32_t size, uint16_t dosDate);

int WriteOfflineLine(RunContext& ctx, const std::string& file, const std::string& descFile);
int PostUpload(RunContext& ctx, const std::string& file, const std::string& descFile,
               int kind);
int WriteListing(RunContext& ctx, const std::string& file, const std::string& text,
                 const std::string& descFile, int kind);
// The files a REFRESH run processes: those in the main conference's public
// upload directory that its listing file does not list yet.
std::vector<std::string> RefreshFileList(RunContext& ctx, int* code);

}  // namespace kestrune

#endif  // KESTRUNE_TESTER_POSTING_H_
