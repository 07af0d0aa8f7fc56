/*
 * Runs one page of SETUP: it draws the frame, then edits field after field and acts on the key
 * that ended each edit. RunPage asks PageAfter whether that key leaves the page. If so, the page
 * stores its settings and its problems are shown before CurrentPage changes; if not, the key moves
 * the field, opens a list file or shows help. The current field and page live in ctx.state, where
 * the main loop reads the page to run next. The small drawing and yes/no helpers are shared by the
 * pages.
 */
#include "setup/page_frame.h"

#include <cstdio>

#include "platform/console.h"
#include "platform/text.h"
#include "setup/help_texts.h"
#include "setup/key_source.h"
#include "setup/save_problems.h"
#include "setup/screen_primitives.h"

namespace setup {
namespace {

// Row order is page order, as LayoutOf indexes by page - 1. The numbers are left, right, top and
// bottom of the box. A row too few would still compile and leave null texts for the last page.
const PageLayout kLayouts[kPageCount] = {
    {" Archive Support ", "Kestrune Setup: Archive Support", 7, 73, 3, 21},
    {" Non-Archive Files ", "Kestrune Setup: Non-Archive Support", 7, 73, 5, 19},
    {" Recognition Criteria ", "Kestrune Setup: Recognition Criteria", 7, 73, 4, 15},
    {" Description 1 ", "Kestrune Setup: Description 1", 7, 73, 2, 22},
    {" Description 2 ", "Kestrune Setup: Description 2", 7, 73, 4, 20},
    {" Supplemental Tests ", "Kestrune Setup: Supplemental Tests", 7, 73, 2, 12},
    {" Virus Checking ", "Kestrune Setup: Virus Testing", 3, 77, 6, 20},
    {" Internal Operations ", "Kestrune Setup: Internal Operations", 7, 73, 6, 22},
    {" PCBoard Mail ", "Kestrune Setup: PCBoard Mail", 7, 73, 4, 14},
    {" Privileged Users ", "Kestrune Setup: Privileged Users", 7, 73, 4, 20},
    {" Archive Modifying ", "Kestrune Setup: Archive Modifying", 7, 73, 4, 18},
};

// The longest hint has 37 characters and so ends at column 71, just inside a box whose right edge
// is column 73.
constexpr int kHintColumn = 35;

}  // namespace

// The header's extern declarations make these constants visible to other files; a const at
// namespace scope is otherwise local to its own.
const ListFile kTrashcanList = {"TRASHCAN.PCB", "Press [F2] to edit TRASHCAN.PCB"};
const ListFile kKeywordsList = {"KEYWORDS.PCB", "Press [F2] to edit KEYWORDS.PCB"};
// The tester reads a node's own PRIVILEG.PCB first: the hint says that F2
// edits the one of the tester's directory.
const ListFile kPrivilegedList = {"PRIVILEG.PCB", "[F2] PRIVILEG.PCB; a node's copy wins"};
const ListFile kDeleteList = {"DELETE.PCB", "Press [F2] to edit DELETE.PCB"};

// Out-of-range numbers are clamped, so 0 gives page 1's layout and 12 gives page 11's.
const PageLayout& LayoutOf(int page) {
  if (page < 1) page = 1;
  if (page > kPageCount) page = kPageCount;
  return kLayouts[page - 1];
}

bool SameText(std::string_view a, std::string_view b) {
  return dos::EqualsNoCase(a, b);
}

// The default ignores which key was used; a page can override it to treat FieldDown differently
// from NextField. With five fields, 5 goes to 1.
int Page::Forward(const SetupContext&, int field, FieldExit) const {
  return field >= FieldCount() ? 1 : field + 1;
}

int Page::Backward(const SetupContext&, int field, FieldExit) const {
  return field <= 1 ? FieldCount() : field - 1;
}

// 0 is a real target, the menu, so "no page change" has to be -1, and callers must test for >= 0.
// From page 11 NextPage gives 1, from page 1 PreviousPage gives 11.
int PageAfter(int page, FieldExit how) {
  switch (how) {
    case FieldExit::NextPage: return page >= kPageCount ? 1 : page + 1;
    case FieldExit::PreviousPage: return page <= 1 ? kPageCount : page - 1;
    case FieldExit::ToMenu: return 0;
    case FieldExit::FirstPage: return 1;
    case FieldExit::LastPage: return kPageCount;
    default: return -1;
  }
}

void Label(SetupContext& ctx, int column, int row, std::string_view text) {
  WriteAt(ctx.console, column, row, Attr(kWhite, kBlue), text);
}

void Value(SetupContext& ctx, int column, int row, int width, std::string_view text) {
  // Blanks first, so that a shorter text leaves nothing of the old one. `width` must not be
  // negative: the cast below would turn it into a huge length and cut nothing.
  Blanks(ctx.console, column, row, Attr(kWhite, kBlue), width);
  WriteAt(ctx.console, column, row, Attr(kWhite, kBlue), text.substr(0, static_cast<size_t>(width)));
}

void Grey(SetupContext& ctx, int column, int row, std::string_view text) {
  WriteAt(ctx.console, column, row, Attr(kLightGrey, kBlue), text);
}

void YesNoShown(SetupContext& ctx, int column, int row, bool value) {
  Label(ctx, column, row, value ? "Y" : "N");
}

bool YesNoValue(std::string_view cell, bool reversed) {
  // An empty cell matches neither letter, so it means No normally and Yes with `reversed`.
  const char c = cell.empty() ? '\0' : cell.front();
  if (reversed) return !(c == 'N' || c == 'n');
  return c == 'Y' || c == 'y';
}

FieldExit EditYesNo(SetupContext& ctx, int column, int row, bool& value, const ListFile* list,
                    bool reversed) {
  std::string cell = value ? "Y" : "N";
  // Without an editor F2 could open nothing, so the field is then edited plainly and shows no
  // hint.
  const bool with_list = list != nullptr && ctx.editor.Available();
  ctx.console.SetAttribute(Attr(kWhite, kBlue));
  FieldExit how;
  if (with_list) {
    const std::string_view hint(list->hint);
    Grey(ctx, kHintColumn, row + 1, hint);
    ctx.console.SetAttribute(Attr(kWhite, kBlue));
    how = EditTextList(ctx.console, ctx.keys, column, row, 1, cell);
    // Wipes exactly the cells of the hint, whichever key ended the field.
    Blanks(ctx.console, kHintColumn, row + 1, Attr(kWhite, kBlue), static_cast<int>(hint.size()));
  } else {
    how = EditText(ctx.console, ctx.keys, column, row, 1, cell);
  }
  // Y and N set the field; a blank or emptied cell takes the page's rule;
  // any other letter is no answer and leaves the field as it was.
  const char c = cell.empty() ? ' ' : cell.front();
  // Stored whichever key ended the edit. If the field was Yes, an emptied cell makes it No, or
  // keeps Yes with `reversed`; an X changes nothing either way.
  if (c == ' ' || c == 'Y' || c == 'y' || c == 'N' || c == 'n') value = YesNoValue(cell, reversed);
  return how;
}

void EditListFile(SetupContext& ctx, const ListFile& list) {
  if (!ctx.editor.Available()) return;
  // The file name comes last, after the editor's own arguments and the switch for qbasic. With no
  // arguments and qbasic set, DELETE.PCB gives "/editor DELETE.PCB".
  std::string parameters = ctx.editor.arguments;
  if (!parameters.empty()) parameters += ' ';
  if (ctx.editor.qbasic) parameters += "/editor ";
  parameters += list.file;
  RunWithScreenSaved(ctx.console, ctx.keys, ctx.executor, ctx.editor.program, parameters);
}

void RunPage(SetupContext& ctx, Page& page) {
  const int number = page.Number();
  const PageLayout& layout = LayoutOf(number);
  dos::Console& con = ctx.console;
  DrawPageKeys(con);
  char counter[32];
  std::snprintf(counter, sizeof counter, "Page %d of %d ", number, kPageCount);
  WriteAt(con, 1, 24, Attr(kWhite, kBlack), counter);
  DrawTitleBar(con, layout.title);
  DrawBox(con, layout.left, layout.right, layout.top, layout.bottom, kBlue);
  page.Enter(ctx);
  page.DrawLabels(ctx);
  // Every run of a page starts at its first field, also when it is drawn anew after help.
  ctx.state.CurrentField = 1;
  for (;;) {
    // A reference into ctx.state: the assignments in the switch below move the current field
    // itself.
    int& field = ctx.state.CurrentField;
    // Drawn again before each edit, so that what the last key changed, in this field or another,
    // is shown.
    page.DrawValues(ctx);
    ctx.console.SetAttribute(Attr(kWhite, kBlue));
    const FieldExit how = page.EditField(ctx, field);
    const int next_page = PageAfter(number, how);
    if (next_page >= 0) {
      // The page's settings go into the record (the non-archive list is
      // tidied), then its problems are shown, with the chance to stay and
      // mend them.
      page.Leave(ctx);
      // Staying keeps the same field. Leave has already run by then and runs again at the next
      // attempt, so a page's Leave must bear being called more than once.
      if (!LeavePageDespiteProblems(ctx, number)) continue;
      ctx.state.CurrentPage = next_page;
      return;
    }
    switch (how) {
      case FieldExit::Help:
        // CurrentPage is left as it is, so the main loop runs this same page again from a cleared
        // screen. The problems aren't checked on this way out.
        if (!ShowHelp(ctx, number, field)) {  // the page is drawn anew
          page.Leave(ctx);
          return;
        }
        break;
      case FieldExit::EditList:
        // EditList from a field without a list file does nothing, and the same field is edited
        // again.
        if (const ListFile* list = page.ListOf(field)) EditListFile(ctx, *list);
        break;
      case FieldExit::NextField:
      case FieldExit::FieldDown:
        field = page.Forward(ctx, field, how);
        break;
      case FieldExit::PreviousField:
      case FieldExit::FieldUp:
        field = page.Backward(ctx, field, how);
        break;
      default:
        break;
    }
  }
}

}  // namespace setup
