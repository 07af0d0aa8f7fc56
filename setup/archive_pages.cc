// Pages 1 and 2: the archiver of the archive menu, and the non-archive
// extensions.
#include <cstdio>
#include <string>

#include "platform/console.h"
#include "setup/archiver_table.h"
#include "setup/field_editors.h"
#include "setup/pages.h"
#include "setup/screen_primitives.h"
#include "shared/executor.h"

namespace setup {
namespace {

using kestrune::ArchiverEntry;

// One field of an archiver entry: its place in the record and its width.
struct EntryField {
  int row;
  const char* label;
  int width;        // cells of the editor
  int blankWidth;  // blanks the value is written over
  // Returns the member inside the entry it is given, not a copy, so what EditField writes through
  // the pointer lands in the configuration.
  char* (*get)(ArchiverEntry&);
  // Bytes of the member with its terminating NUL; the editor is given size - 1 as the longest
  // text.
  size_t size;
};

// The member must be a char array, since sizeof is taken as its capacity. The lambda captures
// nothing, which lets it be stored as a plain function pointer.
#define KESTRUNE_ENTRY_FIELD(row, label, width, blanks, member)                         \
  EntryField {                                                                          \
    row, label, width, blanks, [](ArchiverEntry& e) -> char* { return e.member; },      \
        sizeof(ArchiverEntry::member)                                                   \
  }

// The order is the field number: EditField takes element field - 1 and treats field 2 as the
// extension, and FieldCount returns the same 12. A row moved or added here needs those changed
// with it.
const EntryField kEntryFields[12] = {
    KESTRUNE_ENTRY_FIELD(4, "Name: ", 20, 20, name),
    KESTRUNE_ENTRY_FIELD(5, "Extension: ", 3, 3, extension),
    KESTRUNE_ENTRY_FIELD(6, "Dearchiver Executable: ", 14, 15, dearchiver),
    KESTRUNE_ENTRY_FIELD(7, "Archiver Executable: ", 14, 15, archiver),
    KESTRUNE_ENTRY_FIELD(8, "Dearchive Command: ", 9, 9, dearchivecommand),
    KESTRUNE_ENTRY_FIELD(9, "Archive Command: ", 9, 9, archivecommand),
    KESTRUNE_ENTRY_FIELD(10, "Add Comment Command: ", 9, 9, addcommentcommand),
    KESTRUNE_ENTRY_FIELD(11, "Delete File Command: ", 9, 9, deletefilecommand),
    KESTRUNE_ENTRY_FIELD(12, "Dearchive Parameters: ", 14, 15, dearchiveparms),
    KESTRUNE_ENTRY_FIELD(13, "Archive Parameters: ", 14, 15, archiveparms),
    KESTRUNE_ENTRY_FIELD(14, "Add Comment Parameters: ", 14, 15, addcommentparms),
    KESTRUNE_ENTRY_FIELD(15, "Delete File Parameter: ", 14, 15, deletefileparms),
};
#undef KESTRUNE_ENTRY_FIELD

constexpr int kEntryValueColumn = 40;
// The command fields are as wide as the record's commands (9 characters):
// the Linux tools' commands ("-o -qq" for unzip) do not fit 5 cells.

void StoreText(char* field, size_t size, std::string_view text) {
  // Keeps the last byte for the NUL, so size must be at least 1. In the 20 bytes of the name, 20
  // characters are cut to 19 and the NUL goes to index 19.
  size_t n = text.size() < size - 1 ? text.size() : size - 1;
  text.copy(field, n);
  field[n] = '\0';
}

// "found" or "not found" for a program, on a status row of the page.
void ProgramStatus(SetupContext& ctx, int row, const char* program) {
  // Clears the row first, so that a shorter message leaves no tail of the one before; the text is
  // cut to the same 63 cells.
  Blanks(ctx.console, 10, row, Attr(kWhite, kBlue), 63);
  const std::string path = kestrune::FindOnPath(program);
  const std::string line = path.empty() ? std::string(program) + " not found!  Please put in path." : path + " found";
  Grey(ctx, 10, row, std::string_view(line).substr(0, 63));
}

class ArchiveSupportPage : public Page {
 public:
  int Number() const override { return 1; }
  int FieldCount() const override { return 12; }

  void DrawLabels(SetupContext& ctx) override {
    for (const EntryField& f : kEntryFields) Label(ctx, 10, f.row, f.label);
  }

  void DrawValues(SetupContext& ctx) override {
    ArchiverEntry& e = Entry(ctx);
    for (const EntryField& f : kEntryFields) Value(ctx, kEntryValueColumn, f.row, f.blankWidth, f.get(e));
    ProgramStatus(ctx, 17, e.dearchiver);
    // One program may do both jobs, as ARJ.EXE does. Its status is then shown once, and row 18 is
    // blanked to remove a line drawn for earlier values.
    if (!SameText(e.archiver, e.dearchiver)) {
      ProgramStatus(ctx, 18, e.archiver);
    } else {
      Blanks(ctx.console, 10, 18, Attr(kWhite, kBlue), 63);
    }
  }

  FieldExit EditField(SetupContext& ctx, int field) override {
    ArchiverEntry& e = Entry(ctx);
    const EntryField& f = kEntryFields[field - 1];
    char* stored = f.get(e);
    std::string text = stored;
    const std::string old = text;
    // A field holds what its record holds (the name 19 characters in its 20
    // cells, a program or its parameters 59 in 14): a longer value scrolls
    // sideways, and a full field refuses a further character.
    const FieldExit how =
        EditText(ctx.console, ctx.keys, kEntryValueColumn, f.row, f.width, text, static_cast<int>(f.size - 1));
    // Stored before the fill-in, because FillKnownType keeps the extension it finds in the entry
    // for several types.
    StoreText(stored, f.size, text);
    // Typing the same extension again must not overwrite programs set by hand, hence the
    // comparison. `stored` points into the entry being filled, which works because FillKnownType
    // settles the type before it writes.
    if (field == 2 && !SameText(old, stored)) FillKnownType(e, stored);
    return how;
  }

 private:
  static ArchiverEntry& Entry(SetupContext& ctx) { return ctx.config.Archivers[EditedArchiver(ctx) - 1]; }
};

// Edits a private copy of the extensions: Enter loads it, EditField changes it, and Leave tidies
// it and writes it back. Until then the configuration keeps the old list.
class NonArchivePage : public Page {
 public:
  int Number() const override { return 2; }
  int FieldCount() const override { return kestrune::kMaxExtensions; }

  void Enter(SetupContext& ctx) override { slots_ = ExtensionsOf(ctx.config); }

  void DrawLabels(SetupContext& ctx) override {
    Label(ctx, 10, 6, "Non-archive extensions");
    for (int n = 1; n <= kestrune::kMaxExtensions; ++n) {
      char label[32];
      std::snprintf(label, sizeof label, "Extension %d", n);
      Label(ctx, 10, n + 7, label);
      Label(ctx, 22, n + 7, ": ");
    }
  }

  void DrawValues(SetupContext& ctx) override {
    for (int n = 1; n <= kestrune::kMaxExtensions; ++n) {
      const std::string& s = slots_[static_cast<size_t>(n - 1)];
      std::string cells(3, '_');
      const size_t k = s.size() < 3 ? s.size() : 3;
      // Right-aligns up to three characters over the underscores: "GI" gives k = 2, fills cells 1
      // and 2 and shows as "_GI".
      for (size_t i = 0; i < k; ++i) cells[3 - k + i] = s[i];
      Label(ctx, 24, n + 7, cells);
    }
  }

  FieldExit EditField(SetupContext& ctx, int field) override {
    return EditText(ctx.console, ctx.keys, 24, field + 7, 3, slots_[static_cast<size_t>(field - 1)]);
  }

  void Leave(SetupContext& ctx) override { TidyExtensions(slots_, ctx.config); }

 private:
  ExtensionSlots slots_;
};

}  // namespace

// Bounds the count first, so that the upper limit for the selection is at least 1 and the result
// minus 1 is a valid index into Archivers. Selection 9 with two archivers gives 2; selection 0
// gives 1.
int EditedArchiver(const SetupContext& ctx) {
  int count = ctx.config.ArchiverCount;
  if (count < 1) count = 1;
  if (count > kestrune::kMaxArchivers) count = kestrune::kMaxArchivers;
  int n = ctx.state.MenuSelection;
  if (n < 1) n = 1;
  if (n > count) n = count;
  return n;
}

// The count is brought into range before it limits the loop; slots past it stay empty, whatever
// text the configuration still holds there.
ExtensionSlots ExtensionsOf(const kestrune::Configuration& config) {
  ExtensionSlots slots;
  const int count = config.ExtensionCount < 0 ? 0
                    : config.ExtensionCount > kestrune::kMaxExtensions ? kestrune::kMaxExtensions
                                                                       : config.ExtensionCount;
  for (int i = 0; i < count; ++i) slots[static_cast<size_t>(i)] = config.Extension[i];
  return slots;
}

// Cuts a slot at its first blank, newline or 0xFF character, then drops the empty ones and closes
// up the rest in order. " AB" is cut at index 0 and so disappears, while "A B" becomes "A".
void TidyExtensions(ExtensionSlots& slots, kestrune::Configuration& config) {
  ExtensionSlots tidy;
  size_t filled = 0;
  for (std::string& s : slots) {
    const size_t end = s.find_first_of(" \n\xff");
    if (end != std::string::npos) s.resize(end);
    if (!s.empty()) tidy[filled++] = s;
  }
  slots = tidy;
  config.ExtensionCount = static_cast<int16_t>(filled);
  // Writes the empty slots too, so that extensions of a longer list do not remain behind the new
  // count.
  for (size_t i = 0; i < slots.size(); ++i) kestrune::SetField(config.Extension[i], slots[i]);
}

std::unique_ptr<Page> MakeArchivePage(int number) {
  if (number == 1) return std::make_unique<ArchiveSupportPage>();
  if (number == 2) return std::make_unique<NonArchivePage>();
  return nullptr;
}

}  // namespace setup
