/*
 * Shows the cursor, takes one key from ctx.keys and hands its code back unchanged, so folding y
 * and Y together is left to the caller.
 */
#include "setup/answer.h"

#include <string>

#include "platform/console.h"
#include "setup/key_source.h"
#include "setup/screen_primitives.h"

namespace setup {

int ReadAnswer(SetupContext& ctx, int column, int row, bool echo) {
  dos::Console& con = ctx.console;
  con.GotoXY(column, row);
  con.SetCursorVisible(true);
  int key = ctx.keys.ReadKey();
  if (key == 0) {
    // Left unread, the scan code would pass for the next answer.
    ctx.keys.ReadKey();  // an extended key is no answer
  } else if (echo && key >= 32 && key <= 126) {
    WriteAt(con, column, row, Attr(kWhite, kBlue), std::string(1, static_cast<char>(key)));
  }
  con.SetCursorVisible(false);
  return key;
}

}  // namespace setup
