// Whether SETUP could load the configuration file it is about to replace.
// A file that exists but that SETUP could not load (it cannot be read, has
// no Version line, is of another version, or holds lines SETUP cannot read)
// is named on the first screen and replaced only on the sysop's yes, so
// that a save never throws away settings SETUP did not understand.
#ifndef KESTRUNE_SETUP_CONFIG_FILE_CHECK_H_
#define KESTRUNE_SETUP_CONFIG_FILE_CHECK_H_

#include <string>
#include <string_view>

#include "setup/setup_context.h"

namespace setup {

// Why the file could not be loaded, as a phrase that follows its name
// ("has no Version line"), or "" when it loaded whole or does not exist.
// `load_result` is LoadConfiguration's answer, `version` the Version it
// read.
std::string WhyNotLoaded(std::string_view file, int load_result, std::string_view version);

// The first screen's notice about such a file; waits for a key.
void UnloadableFileNotice(SetupContext& ctx);

// Asks whether such a file may be replaced; true on Y (either case).
bool MayReplaceUnloadableFile(SetupContext& ctx);

}  // namespace setup

#endif  // KESTRUNE_SETUP_CONFIG_FILE_CHECK_H_
