// The work directory: where an upload is extracted and tested, its name for
// this node, and its removal.
#ifndef KESTRUNE_TESTER_WORK_DIRECTORY_H_
#define KESTRUNE_TESTER_WORK_DIRECTORY_H_

#include <string>
#include <string_view>

#include "tester/run_context.h"

namespace kestrune {

// The work directory's name for this node: "R:\KESTW001" with a RAM disk,
// else DataPath (one trailing backslash dropped) followed by NodeText.
std::string FormWorkDirectory(const RunContext& ctx);
// The work directory's name without a RAM disk: DataPath (one trailing
// separator dropped) followed by NodeText, as a native path. A relative
// DataPath lies in ProgramDir.
std::string DataPathWorkDirectory(const RunContext& ctx);
// DataPath as a native name prefix (one trailing separator dropped).
std::string DataPathPrefix(const RunContext& ctx);

// Removes a directory and everything in it without following links (the
// path is native and not translated; see platform/work_tree.h). 0 when the
// directory is gone; 1 when it is not, and for a refused path (empty, ".",
// LF at the start).
int RemoveTree(std::string_view directory);

}  // namespace kestrune

#endif  // KESTRUNE_TESTER_WORK_DIRECTORY_H_
