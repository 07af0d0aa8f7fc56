// Support for the fuzz targets: a scratch directory per process and a run
// context that writes nowhere else.
#ifndef KESTRUNE_FUZZ_FUZZ_SUPPORT_H_
#define KESTRUNE_FUZZ_FUZZ_SUPPORT_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "tester/run_context.h"

namespace fuzz_support {

// A directory of this process's own, made once and emptied for each input.
const std::string& ScratchDir();
void ClearScratch();
void WriteBytes(const std::string& path, std::string_view bytes);
std::string ReadBytes(const std::string& path);
// Splits the input at the byte 0 into at most `parts` pieces.
std::vector<std::string> SplitInput(const uint8_t* data, size_t size, size_t parts);
// Splits the input in two at the position named by its first two bytes
// (little-endian, modulo the rest's length), for binary inputs.
std::pair<std::string, std::string> SplitBinary(const uint8_t* data, size_t size);
// Ends the run as a crash unless `holds`: from the directory the process
// started in, so that libFuzzer writes the input that broke a promise where
// its (relative) artifact prefix points, even when the target had changed
// to the scratch directory.
void Require(bool holds);
// A context for a local run in the scratch directory: ProgramDir is the
// scratch directory, nothing is mailed or sent to a caller.
void PrepareContext(kestrune::RunContext& ctx);

}  // namespace fuzz_support

#endif  // KESTRUNE_FUZZ_FUZZ_SUPPORT_H_
