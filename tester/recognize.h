// Archive recognition and extraction.
#ifndef KESTRUNE_TESTER_RECOGNIZE_H_
#define KESTRUNE_TESTER_RECOGNIZE_H_

#include <string>

#include "tester/run_context.h"

namespace kestrune {

// 0 archive extracted (archiverIndex set), 1 fail, 2 non-archive, 3 GIF
// passed, negative internal error. May rewrite workDir (RAM disk retry); the
// conversion to ZIP that may follow an extraction is ConvertToZip's
// (tester/modify.h).
ResultCode RecognizeAndExtract(RunContext& ctx, std::string& file, std::string& workDir,
                               int* archiverIndex);

}  // namespace kestrune

#endif  // KESTRUNE_TESTER_RECOGNIZE_H_
