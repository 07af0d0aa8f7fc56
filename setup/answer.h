// A one-key answer to a question SETUP asks on its screen (Y/N and the like).
#ifndef KESTRUNE_SETUP_ANSWER_H_
#define KESTRUNE_SETUP_ANSWER_H_

#include "setup/setup_context.h"

namespace setup {

// Reads one key with the cursor shown at `column`, `row`, and hides the
// cursor again. An extended key (0 and its scan code) is no answer: 0 is
// returned. With `echo`, a printable key is shown where the cursor stood.
int ReadAnswer(SetupContext& ctx, int column, int row, bool echo);

}  // namespace setup

#endif  // KESTRUNE_SETUP_ANSWER_H_
