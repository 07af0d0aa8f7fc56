// Testing archives packed inside the upload.
#ifndef KESTRUNE_TESTER_EMBEDDED_H_
#define KESTRUNE_TESTER_EMBEDDED_H_

#include <string>
#include <string_view>

#include "tester/run_context.h"

namespace kestrune {

ResultCode TestEmbeddedArchives(RunContext& ctx, const std::string& workDir);
// FILE.ZIP -> FILE.ZIQ, FILE.ARZ -> FILE.ARA; blanks after the last separator
// removed.
std::string NestedWorkDirectory(std::string_view embeddedPath);
// The length of a nested work directory as the nesting limit measures it,
// by its level (1 for the work directory of an archive in the upload): the
// top work directory counted as 19 characters, each level as 13.
size_t NestedLength(int level);

}  // namespace kestrune

#endif  // KESTRUNE_TESTER_EMBEDDED_H_
