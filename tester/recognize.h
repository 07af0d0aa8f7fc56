// Archive recognition and extraction.
#ifndef KESTRUNE_TESTER_RECOGNIZE_H_
#define KESTRUNE_TESTER_RECOGNIZE_H_

#include <string>
#include <string_view>

#include "tester/run_context.h"

namespace kestrune {

// Whether two archive extensions are the same: three characters without
// regard to case, a text shorter than three counting as padded with blanks
// (configuration values lose their trailing blanks, so an entry "7Z" must
// match the upload extension "7Z ").
bool SameExtension(const char* a, const char* b);

// Three characters, upper case, blank-padded, from the last four of the path.
std::string UploadExtension(std::string_view path);

// 0 archive extracted (archiverIndex set), 1 fail, 2 non-archive, 3 GIF
// passed, negative internal error. May rewrite file (conversion) and workDir
// (RAM disk retry).
ResultCode RecognizeAndExtract(RunContext& ctx, std::string& file, std::string& workDir,
                               int* archiverIndex);

}  // namespace kestrune

#endif  // KESTRUNE_TESTER_RECOGNIZE_H_
