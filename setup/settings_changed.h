// Whether the sysop changed anything in this run of SETUP: the working
// record compared, setting by setting, with the record as start-up left it.
#ifndef KESTRUNE_SETUP_SETTINGS_CHANGED_H_
#define KESTRUNE_SETUP_SETTINGS_CHANGED_H_

#include "shared/configuration.h"

namespace setup {

// True when a save of `now` would write other settings than a save of
// `before`: a main-section value, a scanner, an archiver, a non-archive
// extension or a plug-in differs. Bytes behind a field's end do not count.
bool SettingsDiffer(const kestrune::Configuration& before, const kestrune::Configuration& now);

}  // namespace setup

#endif  // KESTRUNE_SETUP_SETTINGS_CHANGED_H_
