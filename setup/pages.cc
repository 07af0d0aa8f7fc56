/*
 * Pages 1 and 2 come from MakeArchivePage, 3 to 11 from MakeSettingsPage; others give nullptr.
 */
#include "setup/pages.h"

namespace setup {

std::unique_ptr<Page> MakePage(int number) {
  if (number == 1 || number == 2) return MakeArchivePage(number);
  if (number >= 3 && number <= kPageCount) return MakeSettingsPage(number);
  return nullptr;
}

}  // namespace setup
