// The help of every field of every page, shown in a window over the page
// with F1.
#ifndef KESTRUNE_SETUP_HELP_TEXTS_H_
#define KESTRUNE_SETUP_HELP_TEXTS_H_

#include <vector>

#include "setup/setup_context.h"

namespace setup {

struct HelpTopic {
  int page;
  int firstField, lastField;  // the fields that share the text
  int startRow;                // the row of the first line (7 to 13)
  std::vector<const char*> lines;  // at most 7 lines of at most 59 characters
};

// The text for a page and field, or nullptr.
const HelpTopic* FindHelp(int page, int field);
// Every topic, for the tests.
const std::vector<HelpTopic>& HelpTopics();

// Shows the help window over the page and waits for Esc, Enter or Space;
// the page under it is put back as it was. Returns false when the page has
// to be drawn anew (the screen area could not be kept).
bool ShowHelp(SetupContext& ctx, int page, int field);

}  // namespace setup

#endif  // KESTRUNE_SETUP_HELP_TEXTS_H_
