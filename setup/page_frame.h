// What every page of SETUP has in common: the frame (key legend, page
// counter, title bar, box), the loop that edits one field after another and
// acts on the key that ended it, yes/no fields, and the list files opened in
// the text editor with F2.
#ifndef KESTRUNE_SETUP_PAGE_FRAME_H_
#define KESTRUNE_SETUP_PAGE_FRAME_H_

#include <string>
#include <string_view>

#include "setup/field_editors.h"
#include "setup/setup_context.h"

namespace setup {

struct PageLayout {
  const char* menuItem;  // its item in the main menu
  const char* title;      // its title bar
  int left, right, top, bottom;  // its box
};
// Pages 1 to 11.
const PageLayout& LayoutOf(int page);

// A list file edited with F2 from a yes/no field, and the hint shown under
// the field while it is edited.
struct ListFile {
  const char* file;
  const char* hint;
};
extern const ListFile kTrashcanList;
extern const ListFile kKeywordsList;
extern const ListFile kPrivilegedList;
extern const ListFile kDeleteList;

class Page {
 public:
  virtual ~Page() = default;
  virtual int Number() const = 0;
  virtual int FieldCount() const = 0;
  // Called when the page is drawn anew, before the labels.
  virtual void Enter(SetupContext&) {}
  virtual void DrawLabels(SetupContext& ctx) = 0;
  virtual void DrawValues(SetupContext& ctx) = 0;
  virtual FieldExit EditField(SetupContext& ctx, int field) = 0;
  // The list file of a field, or nullptr.
  virtual const ListFile* ListOf(int /*field*/) const { return nullptr; }
  // The field after / before `field` for NextField and FieldDown /
  // PreviousField and FieldUp; wraps by default.
  virtual int Forward(const SetupContext& ctx, int field, FieldExit how) const;
  virtual int Backward(const SetupContext& ctx, int field, FieldExit how) const;
  // Called when the page is left in any way, before anything else.
  virtual void Leave(SetupContext&) {}
};

// Draws the page and edits its fields until a key leaves it; CurrentPage
// then names the next page (0 for the menu screen).
void RunPage(SetupContext& ctx, Page& page);

// The page number that a page-changing key leads to from `page`, or -1 when
// the key does not change the page.
int PageAfter(int page, FieldExit how);

// A yes/no field at (column, row): "Y" or "N" in one cell. Stores Yes when
// the cell holds Y (either case); with `reversed` (Internal Operations) it
// stores No only when the cell holds N, so that a blank means Yes there.
// Any other character leaves the field as it was.
// With a list file and an editor, the hint stands under the field while it
// is edited and F2 ends it with EditList.
FieldExit EditYesNo(SetupContext& ctx, int column, int row, bool& value,
                    const ListFile* list = nullptr, bool reversed = false);
// Whether a one-cell answer means Yes.
bool YesNoValue(std::string_view cell, bool reversed);

// Opens the list file in the editor with the screen kept.
void EditListFile(SetupContext& ctx, const ListFile& list);

// Labels and values are white on blue; status text light grey on blue.
inline constexpr int kValueColumn = 50;
void Label(SetupContext& ctx, int column, int row, std::string_view text);
// `text` cut to `width` cells over `width` blanks.
void Value(SetupContext& ctx, int column, int row, int width, std::string_view text);
void Grey(SetupContext& ctx, int column, int row, std::string_view text);
void YesNoShown(SetupContext& ctx, int column, int row, bool value);

bool SameText(std::string_view a, std::string_view b);  // case ignored

}  // namespace setup

#endif  // KESTRUNE_SETUP_PAGE_FRAME_H_
