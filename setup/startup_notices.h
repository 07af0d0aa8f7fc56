// What the sysop must know before he edits anything: that no save could
// write the configuration file (it or its directory cannot be written, or it
// cannot be read), and which values of the file are longer than SETUP and
// the tester keep, so that nothing is cut without his seeing it.
#ifndef KESTRUNE_SETUP_STARTUP_NOTICES_H_
#define KESTRUNE_SETUP_STARTUP_NOTICES_H_

#include <string>
#include <vector>

#include "setup/setup_context.h"

namespace setup {

// One line (at most 70 characters) per notice about ctx.configFile: first
// the reasons a save would fail, then each value that loading cut, with
// its section, key and the number of characters kept.
std::vector<std::string> StartupNotices(const SetupContext& ctx);

// Shows the notices over the backdrop and waits for a key; nothing when
// there are none.
void ShowStartupNotices(SetupContext& ctx);

}  // namespace setup

#endif  // KESTRUNE_SETUP_STARTUP_NOTICES_H_
