// The per-file pipeline and the work directory.
#ifndef KESTRUNE_TESTER_PIPELINE_H_
#define KESTRUNE_TESTER_PIPELINE_H_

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

// The parts of a file path as the host may give it: the directory up to and
// including the last separator, or the drive ("D:") of a path that has only
// that ("" when neither); and the file name after them ("D:FOO.ZIP" gives
// "D:" and "FOO.ZIP").
std::string FileDirectoryPart(std::string_view path);
std::string FileNamePart(std::string_view path);

ResultCode TestFile(RunContext& ctx, std::string& file, std::string& workDir);

// Removes a directory and everything in it without following links (the
// path is native and not translated; see platform/work_tree.h). 0 when the
// directory is gone; 1 when it is not, and for a refused path (empty, ".",
// LF at the start).
int RemoveTree(std::string_view directory);

}  // namespace kestrune

#endif  // KESTRUNE_TESTER_PIPELINE_H_
