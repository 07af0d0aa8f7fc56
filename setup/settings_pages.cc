// Pages 3 to 11: the tester's settings.
#include <cstdio>
#include <string>
#include <vector>

#include "platform/console.h"
#include "platform/text.h"
#include "setup/key_source.h"
#include "setup/pages.h"
#include "setup/scanner_table.h"
#include "setup/screen_primitives.h"
#include "shared/executor.h"

namespace setup {
namespace {

using kestrune::Configuration;
using kestrune::SetField;

// `format` must take exactly one int; a result beyond 31 characters would be cut.
std::string Format(const char* format, int value) {
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, format, value);
  return buffer;
}

// A number in `format` for a field of `width` cells; one too wide for its
// cells (only a hand-edited file holds one) shows "*" cells, as its editor
// does, rather than some of its digits.
std::string Fitted(const char* format, int value, int width) {
  // With "%2d" and two cells, 7 becomes " 7", 42 stays, and 100 becomes "**". A minus sign takes a
  // cell too: -5 fits, -10 does not.
  const std::string text = Format(format, value);
  return text.size() > static_cast<size_t>(width) ? std::string(static_cast<size_t>(width), '*') : text;
}

// A number shown right-aligned so that it ends at `end`, in `width` cells;
// 0 (and below) is not shown, one too wide for its cells shows "*" cells.
void RightAligned(SetupContext& ctx, int end, int row, int width, int value) {
  if (value <= 0) return;
  const int digits = DigitCount(value);
  if (digits > width) {
    Label(ctx, end - width + 1, row, std::string(static_cast<size_t>(width), '*'));
    return;
  }
  // 640 ending at column 53 starts at 51; a cell to its left keeps the placeholder drawn before.
  Label(ctx, end - digits + 1, row, std::to_string(value));
}

// A file name field is 12 cells wide, its record field 14 characters: a
// longer name (only a hand-edited file holds one) that the sysop passed over
// without changing it is kept as it stands, neither cut to 8.3 form nor
// checked, as every field keeps a value too long for its cells.
constexpr size_t kFileNameCells = 12;
// A name of exactly 12 characters, such as KESTRUNE.SCR, does not count as long and takes the
// normal path. An edited long name does too, since `after` then differs.
bool LongNameKept(std::string_view before, std::string_view after) {
  return before.size() > kFileNameCells && after == before;
}

// ---- Simple forms: yes/no fields, two-digit numbers and one text field. ----

struct FormField {
  // The kind decides which of the pointers below is followed: flag for YesNo, number for Number,
  // text for Text. That one must be set, as the page uses it without a null test.
  enum class Kind { YesNo, Number, Text } kind;
  int row;
  int labelColumn;
  const char* label;
  // Pointers to members, not addresses, so a field table can be built without a record and is
  // applied to ctx.config when drawn or edited.
  bool Configuration::*flag = nullptr;
  int16_t Configuration::*number = nullptr;
  char* (*text)(Configuration&) = nullptr;
  // The size of the whole array including its closing NUL, whereas width counts only the cells
  // shown; a text may therefore be longer than its field.
  size_t textSize = 0;
  int width = 1;
  const ListFile* list = nullptr;
};

FormField YesNo(int row, const char* label, bool Configuration::*flag, const ListFile* list = nullptr,
                int labelColumn = 10) {
  FormField f{FormField::Kind::YesNo, row, labelColumn, label};
  f.flag = flag;
  f.list = list;
  return f;
}

// The width of 2 here must agree with the two cells FormPage::DrawValues uses for each Number
// field.
FormField Number2(int row, const char* label, int16_t Configuration::*number) {
  FormField f{FormField::Kind::Number, row, 10, label};
  f.number = number;
  f.width = 2;
  return f;
}

// Runs a page from a table instead of code of its own. Fields are numbered from 1 in the order of
// the vector, so reordering the entries renumbers them; the extra labels are text only and get no
// field number.
class FormPage : public Page {
 public:
  FormPage(int number, std::vector<FormField> fields,
           std::vector<std::pair<int, const char*>> extra_labels = {})
      : number_(number), fields_(std::move(fields)), extra_(std::move(extra_labels)) {}

  int Number() const override { return number_; }
  int FieldCount() const override { return static_cast<int>(fields_.size()); }

  void DrawLabels(SetupContext& ctx) override {
    for (const FormField& f : fields_) Label(ctx, f.labelColumn, f.row, f.label);
    for (const auto& [row, text] : extra_) Label(ctx, 10, row, text);
  }

  void DrawValues(SetupContext& ctx) override {
    Configuration& c = ctx.config;
    for (const FormField& f : fields_) {
      switch (f.kind) {
        case FormField::Kind::YesNo: YesNoShown(ctx, kValueColumn, f.row, c.*f.flag); break;
        case FormField::Kind::Number:
          Value(ctx, kValueColumn, f.row, 2, Fitted("%2d", c.*f.number, 2));
          break;
        case FormField::Kind::Text: Value(ctx, kValueColumn, f.row, f.width, f.text(c)); break;
      }
    }
  }

  FieldExit EditField(SetupContext& ctx, int field) override {
    Configuration& c = ctx.config;
    // Field numbers start at 1, the vector at 0. The caller must pass 1 to FieldCount(), as
    // nothing is checked here.
    const FormField& f = fields_[static_cast<size_t>(field - 1)];
    switch (f.kind) {
      case FormField::Kind::YesNo: return EditYesNo(ctx, kValueColumn, f.row, c.*f.flag, f.list);
      case FormField::Kind::Number:
        return EditNumber(ctx.console, ctx.keys, kValueColumn, f.row, f.width, c.*f.number);
      case FormField::Kind::Text: {
        char* stored = f.text(c);
        // The editor works on a string copy, which is written back whatever key ended the edit.
        std::string text = stored;
        const FieldExit how = EditText(ctx.console, ctx.keys, kValueColumn, f.row, f.width, text,
                                       static_cast<int>(f.textSize - 1));
        // At most textSize - 1 characters are copied, leaving room for the NUL, which
        // std::string::copy does not add.
        size_t n = text.size() < f.textSize - 1 ? text.size() : f.textSize - 1;
        text.copy(stored, n);
        stored[n] = '\0';
        return how;
      }
    }
    // Each kind returns above; this only gives the function a value on every path.
    return FieldExit::NextField;
  }

  const ListFile* ListOf(int field) const override {
    // A number outside the page yields nullptr rather than an access past the vector. A field
    // without a list yields nullptr too.
    return field >= 1 && field <= FieldCount() ? fields_[static_cast<size_t>(field - 1)].list : nullptr;
  }

 private:
  int number_;
  std::vector<FormField> fields_;
  std::vector<std::pair<int, const char*>> extra_;
};

// Only the trashcan question, field 4, carries a list file, which ListOf then reports for it.
std::unique_ptr<Page> RecognitionPage() {
  return std::make_unique<FormPage>(
      3, std::vector<FormField>{
             YesNo(6, "Check non-std archive extensions ...", &Configuration::NONSTD),
             YesNo(8, "Allow unrecognized uploads .........", &Configuration::AnyFile),
             YesNo(10, "Allow self-extracting archives .....", &Configuration::SFX),
             YesNo(12, "Compare upload to trashcan list ....", &Configuration::Trash, &kTrashcanList),
         });
}

std::unique_ptr<Page> Description1Page() {
  return std::make_unique<FormPage>(
      4, std::vector<FormField>{
             YesNo(4, "Fail uploads without FILE_ID.DIZ ...", &Configuration::FailNoDIZ),
             YesNo(6, "Add number of files to description .", &Configuration::NumFiles),
             YesNo(8, "Add newest date to description .....", &Configuration::Date),
             YesNo(10, "Add GIF resolution to description ..", &Configuration::GIFRes),
             YesNo(12, "Add oldest date to description .....", &Configuration::OldDate),
             Number2(14, "Maximum length of description ......", &Configuration::DIZLength),
             YesNo(16, "Remove blank lines from description.", &Configuration::RemoveBlanks),
             YesNo(18, "Reject 0-length DIZ uploads ........", &Configuration::NoZeroDIZ),
         });
}

std::unique_ptr<Page> Description2Page() {
  return std::make_unique<FormPage>(
      5, std::vector<FormField>{
             YesNo(6, "Strip PCBoard @-codes from desc ....", &Configuration::StripAT),
             YesNo(8, "Strip |-color codes from desc ......", &Configuration::StripPipe),
             YesNo(10, "Strip ANSI control/color codes .....", &Configuration::StripANSI),
             YesNo(12, "Strip high ASCII characters ........", &Configuration::StripHigh),
         });
}

std::unique_ptr<Page> MailPage() {
  FormField sysop{FormField::Kind::Text, 10, 10, "Name of sysop (for mail) ..........."};
  // A lambda without captures converts to the plain function pointer in FormField; it returns the
  // array inside the given record, so edits land there directly.
  sysop.text = [](Configuration& c) -> char* { return c.SysopName; };
  // sizeof on the member needs no object and follows the record if the array's size changes. The
  // 20 below is only the visible width.
  sysop.textSize = sizeof(Configuration::SysopName);
  sysop.width = 20;
  return std::make_unique<FormPage>(
      9, std::vector<FormField>{
             YesNo(6, "Notify sysop (mail) of viruses .....", &Configuration::MailVirus),
             YesNo(8, "Notify sysop (mail) of errors ......", &Configuration::MailError),
             sysop,
             YesNo(12, "Notify user of upload failures .....", &Configuration::MailUser),
         });
}

// The text in row 8 is a heading, passed as an extra label; the field under it is indented to
// column 12 to show that it belongs there.
std::unique_ptr<Page> PrivilegedPage() {
  return std::make_unique<FormPage>(
      10,
      std::vector<FormField>{
          YesNo(6, "Enable privileged user list ........", &Configuration::Privilege, &kPrivilegedList),
          YesNo(9, "Duplicate checking ...............", &Configuration::PrivNoDupe, nullptr, 12),
      },
      std::vector<std::pair<int, const char*>>{{8, "Exempt privileged users from:"}});
}

// ---- Page 6, Supplemental Tests. ----

class SupplementalPage : public Page {
 public:
  int Number() const override { return 6; }
  int FieldCount() const override { return 6; }

  void DrawLabels(SetupContext& ctx) override {
    Label(ctx, 10, 4, "Maximum age of uploads .............");
    Label(ctx, 10, 6, "Percent files need to be newer .....");
    Label(ctx, 10, 8, "Minimum GIF resolution .............");
    Label(ctx, 10, 10, "Check for keywords in description ..");
  }

  void DrawValues(SetupContext& ctx) override {
    Configuration& c = ctx.config;
    // The placeholder is drawn first and the number over it: 7 goes to column 51, 30 to column 50,
    // and 100 or more shows "**". An age of 0 or below leaves only the underscores.
    Label(ctx, 50, 4, "__");
    if (c.AgeLimit > 0 && c.AgeLimit < 10) {
      Label(ctx, 51, 4, std::to_string(c.AgeLimit));
    } else if (c.AgeLimit >= 10) {
      Label(ctx, 50, 4, c.AgeLimit < 100 ? std::to_string(c.AgeLimit) : std::string("**"));
    }
    Value(ctx, 50, 6, 2, Fitted("%2d", c.DatePercent, 2));
    // The blanks in this text fall on columns 54 and 59, where the two "x" go. The numbers thus
    // end at columns 53, 58 and 62, matching the editors at 50, 55 and 60 with widths of 4, 4 and
    // 3.
    Label(ctx, 50, 8, "____ ____ ___");
    Grey(ctx, 54, 8, "x");
    Grey(ctx, 59, 8, "x");
    RightAligned(ctx, 53, 8, 4, c.GIFXRes);
    RightAligned(ctx, 58, 8, 4, c.GIFYRes);
    RightAligned(ctx, 62, 8, 3, c.GIFZRes);
    YesNoShown(ctx, 50, 10, c.KeyWords);
  }

  FieldExit EditField(SetupContext& ctx, int field) override {
    Configuration& c = ctx.config;
    dos::Console& con = ctx.console;
    switch (field) {
      case 1: {
        FieldExit how = EditNumber(con, ctx.keys, 50, 4, 2, c.AgeLimit);
        // A negative age is stored as 0, which DrawValues shows as an empty field.
        if (c.AgeLimit < 0) c.AgeLimit = 0;
        return how;
      }
      case 2: return EditNumber(con, ctx.keys, 50, 6, 2, c.DatePercent);
      case 3: return EditNumber(con, ctx.keys, 50, 8, 4, c.GIFXRes);
      case 4: return EditNumber(con, ctx.keys, 55, 8, 4, c.GIFYRes);
      case 5: return EditNumber(con, ctx.keys, 60, 8, 3, c.GIFZRes);
      default: return EditYesNo(ctx, 50, 10, c.KeyWords, &kKeywordsList);
    }
  }

  const ListFile* ListOf(int field) const override { return field == 6 ? &kKeywordsList : nullptr; }

  // The three GIF numbers, fields 3 to 5, share row 8, so moving down from any of them goes to the
  // keyword field. Other exits step through them one by one, and field 6 wraps to 1.
  int Forward(const SetupContext&, int field, FieldExit how) const override {
    if (how == FieldExit::FieldDown && field >= 3 && field <= 5) return 6;
    return field >= 6 ? 1 : field + 1;
  }
  // Moving up from any GIF number goes to field 2, and up from the keyword field goes to the first
  // of the three. Any other exit from field 6 goes back to field 5; field 1 wraps to 6.
  int Backward(const SetupContext&, int field, FieldExit how) const override {
    if (how == FieldExit::FieldUp) {
      if (field >= 3 && field <= 5) return 2;
      if (field == 6) return 3;
    }
    return field <= 1 ? 6 : field - 1;
  }
};

// ---- Page 7, Virus Testing. ----

// The scanner's file and parameters hold what the record holds; their
// fields show 13 and 30 cells and scroll sideways for the rest.
constexpr int kScannerFileText = static_cast<int>(sizeof(Configuration::Virus[0]) - 1);
constexpr int kScannerParmsText = static_cast<int>(sizeof(Configuration::Parms[0]) - 1);

class VirusPage : public Page {
 public:
  int Number() const override { return 7; }
  // Each slot has three fields in a row: file, parameters, error level. EditField, Forward and
  // Backward all rely on this grouping.
  int FieldCount() const override { return 3 * kestrune::kMaxScanners; }

  void DrawLabels(SetupContext& ctx) override {
    Label(ctx, 5, 7, "Virus Scanner File");
    Label(ctx, 32, 7, "Parameters");
    Label(ctx, 55, 7, "Error level for virus");
  }

  void DrawValues(SetupContext& ctx) override {
    Configuration& c = ctx.config;
    for (int slot = 0; slot < kestrune::kMaxScanners; ++slot) {
      const int row = slot + 9;
      Label(ctx, 5, row, "_____________");
      Label(ctx, 32, row, "______________________________");
      Label(ctx, 67, row, "__");
      // An empty file name means an unused slot: only its placeholders are drawn, whatever its
      // parameters and level hold.
      if (c.Virus[slot][0] == '\0') continue;
      const std::string_view file(c.Virus[slot]);
      Label(ctx, 5, row, file.substr(0, 13));
      // Eleven cells are the length of "(not found)", so a shorter "(found)" leaves no remains of
      // it.
      Blanks(ctx.console, 20, row, Attr(kWhite, kBlue), 11);
      Label(ctx, 20, row, kestrune::FindOnPath(file).empty() ? "(not found)" : "(found)");
      Label(ctx, 32, row, std::string_view(c.Parms[slot]).substr(0, 30));
      Label(ctx, 67, row, Fitted("%d", c.Level[slot], 2));
    }
  }

  FieldExit EditField(SetupContext& ctx, int field) override {
    Configuration& c = ctx.config;
    // Field 5, for example, gives slot 1 and remainder 1: the parameters in row 10.
    const int slot = (field - 1) / 3;
    const int row = slot + 9;
    switch ((field - 1) % 3) {
      case 0: {
        // Copied before the record is overwritten, because ApplyScannerFile has to compare the old
        // name with the new one.
        const std::string old = c.Virus[slot];
        std::string text = old;
        const FieldExit how = EditText(ctx.console, ctx.keys, 5, row, 13, text, kScannerFileText);
        SetField(c.Virus[slot], text);
        // Compares the name as stored, after SetField, not as typed.
        if (ApplyScannerFile(c, slot, old, c.Virus[slot])) {
          // The page is redrawn before the warning opens, since the warning saves the screen
          // beneath it and puts that back; the other order would bring back the old parameters and
          // level.
          DrawValues(ctx);
          ShowScanWarning(ctx);
        }
        return how;
      }
      case 1: {
        std::string text = c.Parms[slot];
        const FieldExit how = EditText(ctx.console, ctx.keys, 32, row, 30, text, kScannerParmsText);
        SetField(c.Parms[slot], text);
        return how;
      }
      default: return EditNumber(ctx.console, ctx.keys, 67, row, 2, c.Level[slot]);
    }
  }

  int Forward(const SetupContext&, int field, FieldExit how) const override {
    // Goes to the file field of the next slot, whichever column the cursor was in: fields 1 to 3
    // all lead to 4 when there is a second slot. The remainder takes the last slot back to field
    // 1.
    if (how == FieldExit::FieldDown) return 3 * (((field - 1) / 3 + 1) % kestrune::kMaxScanners) + 1;
    return field >= FieldCount() ? 1 : field + 1;
  }
  // Moving up also lands on a file field. kMaxScanners is added before the remainder is taken so
  // that slot 0 leads to the last slot and not to a negative number.
  int Backward(const SetupContext&, int field, FieldExit how) const override {
    if (how == FieldExit::FieldUp)
      return 3 * (((field - 1) / 3 + kestrune::kMaxScanners - 1) % kestrune::kMaxScanners) + 1;
    return field <= 1 ? FieldCount() : field - 1;
  }
};

// ---- Page 8, Internal Operations. Its yes/no fields take a blank as Yes. ----

// The data path shows 30 cells at column 40 and holds what the record
// holds: a longer path scrolls sideways in its cells.
constexpr int kDataPathColumn = 40;
constexpr int kDataPathCells = 30;
// One less than the array, for the closing NUL; the editor takes this as its text limit while
// showing only kDataPathCells.
constexpr int kDataPathText = static_cast<int>(sizeof(Configuration::DataPath) - 1);

class InternalPage : public Page {
 public:
  int Number() const override { return 8; }
  int FieldCount() const override { return 7; }

  void DrawLabels(SetupContext& ctx) override {
    Label(ctx, 10, 8, "Suppress remote output .............");
    Label(ctx, 10, 10, "Force non-graphics remote output ...");
    Label(ctx, 10, 12, "RAM disk drive letter ..............");
    Label(ctx, 10, 14, "Data path ");
    Grey(ctx, 20, 14, " (please consult documentation before changing!)");
    Label(ctx, 10, 16, "Screen file to use as background ...");
    Label(ctx, 10, 18, "Append errors to caller log ........");
    Label(ctx, 10, 20, "Append messages to caller log ......");
  }

  void DrawValues(SetupContext& ctx) override {
    Configuration& c = ctx.config;
    YesNoShown(ctx, 50, 8, c.NoOutput);
    YesNoShown(ctx, 50, 10, c.NonGraphics);
    // Unset, the letter shows as one underscore; HasRamDisk also keeps a NUL character from being
    // drawn.
    Label(ctx, 50, 12, HasRamDisk(c) ? std::string(1, c.RAMDisk) : std::string("_"));
    Value(ctx, kDataPathColumn, 15, kDataPathCells, c.DataPath);
    // Underscores first, then the name over them, so an eight-character name leaves four of them
    // visible.
    Value(ctx, 50, 16, 12, "____________");
    Label(ctx, 50, 16, std::string_view(c.SCRFile).substr(0, 12));
    YesNoShown(ctx, 50, 18, c.Caller);
    YesNoShown(ctx, 50, 20, c.CallerAll);
  }

  FieldExit EditField(SetupContext& ctx, int field) override {
    Configuration& c = ctx.config;
    dos::Console& con = ctx.console;
    switch (field) {
      case 1: return EditYesNo(ctx, 50, 8, c.NoOutput, nullptr, true);
      case 2: return EditYesNo(ctx, 50, 10, c.NonGraphics, nullptr, true);
      case 3: {
        std::string text = HasRamDisk(c) ? std::string(1, c.RAMDisk) : std::string();
        const FieldExit how = EditText(con, ctx.keys, 50, 12, 1, text);
        // An emptied or blank field is stored as NUL, meaning no RAM disk; a letter is stored in
        // upper case, so "d" becomes 'D'.
        c.RAMDisk = text.empty() || text[0] == ' '
                        ? '\0'
                        : dos::UpperAscii(text[0]);
        return how;
      }
      case 4: {
        std::string text = c.DataPath;
        const FieldExit how = EditText(con, ctx.keys, kDataPathColumn, 15, kDataPathCells, text, kDataPathText);
        // An emptied path becomes the default work directory here, so the stored path can differ
        // from what was typed.
        SetField(c.DataPath, TidyDataPath(text, ctx.DefaultWorkDir));
        return how;
      }
      case 5: {
        // Erases the message of an earlier visit. Its longest form, a 12-character name and " does
        // not exist", takes 27 cells.
        Blanks(con, 40, 17, Attr(kWhite, kBlue), 28);
        const std::string before = c.SCRFile;
        std::string text = before;
        const FieldExit how = EditText(con, ctx.keys, 50, 16, 12, text);
        // Must come before the normalization and the lookup, or passing over a long name would
        // shorten or replace it.
        if (LongNameKept(before, text)) return how;
        const std::string name = NormalizeFileName(text);
        // An empty name is not looked up but treated like one that was not found: the message
        // appears and KESTRUNE.SCR is stored in its place.
        if (name.empty() || kestrune::FindOnPath(name).empty()) {
          Grey(ctx, 40, 17, name + " does not exist");
          SetField(c.SCRFile, "KESTRUNE.SCR");
        } else {
          SetField(c.SCRFile, name);
        }
        return how;
      }
      case 6: return EditYesNo(ctx, 50, 18, c.Caller, nullptr, true);
      default: return EditYesNo(ctx, 50, 20, c.CallerAll, nullptr, true);
    }
  }

 private:
  // NUL and a blank both count as no drive; drawing and editing share this test so that they
  // agree.
  static bool HasRamDisk(const Configuration& c) { return c.RAMDisk != '\0' && c.RAMDisk != ' '; }
};

// ---- Page 11, Archive Modifying. ----

class ModifyingPage : public Page {
 public:
  int Number() const override { return 11; }
  int FieldCount() const override { return 6; }

  // Rows 12 and 16 are left out on purpose: their labels depend on the answers above them, so
  // DrawValues draws or erases them.
  void DrawLabels(SetupContext& ctx) override {
    Label(ctx, 10, 6, "Remove files from archive ..........");
    Label(ctx, 10, 8, "Convert all archives to ZIP ........");
    Label(ctx, 10, 10, "Add file to archive ................");
    Label(ctx, 10, 14, "Replace archive comments ...........");
  }

  void DrawValues(SetupContext& ctx) override {
    Configuration& c = ctx.config;
    YesNoShown(ctx, 50, 6, c.DeleteFiles);
    YesNoShown(ctx, 50, 8, c.ConvertToZip);
    YesNoShown(ctx, 50, 10, c.AddFile);
    if (c.AddFile) {
      Label(ctx, 10, 12, "File to Add .......................");
      Label(ctx, 50, 12, "____________");
      Label(ctx, 50, 12, std::string_view(c.AddFileFile).substr(0, 12));
    } else {
      // Clears label and field, so that switching the answer to No removes what an earlier draw
      // left there.
      Blanks(ctx.console, 10, 12, Attr(kWhite, kBlue), 35);
      Blanks(ctx.console, 50, 12, Attr(kWhite, kBlue), 12);
    }
    YesNoShown(ctx, 50, 14, c.Comment);
    if (c.Comment) {
      Label(ctx, 12, 16, "File with which to replace comment");
      Label(ctx, 50, 16, "____________");
      const std::string_view name = std::string_view(c.CommentFile).substr(0, 12);
      // The name is right-aligned to end at column 61: "NUL" takes columns 59 to 61, with
      // underscores before it.
      Label(ctx, 62 - static_cast<int>(name.size()), 16, name);
    } else {
      // Starts two columns before the label; 36 cells reach column 45, where the label ends.
      Blanks(ctx.console, 10, 16, Attr(kWhite, kBlue), 36);
      Blanks(ctx.console, 50, 16, Attr(kWhite, kBlue), 12);
    }
  }

  FieldExit EditField(SetupContext& ctx, int field) override {
    Configuration& c = ctx.config;
    switch (field) {
      case 1: return EditYesNo(ctx, 50, 6, c.DeleteFiles, &kDeleteList);
      case 2: return EditYesNo(ctx, 50, 8, c.ConvertToZip);
      case 3: return EditYesNo(ctx, 50, 10, c.AddFile);
      case 4: {
        const std::string before = c.AddFileFile;
        std::string text = before;
        const FieldExit how = EditText(ctx.console, ctx.keys, 50, 12, 12, text);
        // An unchanged long name is left alone; anything else goes to 8.3 form, and an emptied
        // field stores an empty name.
        if (!LongNameKept(before, text)) SetField(c.AddFileFile, NormalizeFileName(text));
        return how;
      }
      case 5: return EditYesNo(ctx, 50, 14, c.Comment);
      default: {
        const std::string before = c.CommentFile;
        std::string text = before;
        const FieldExit how = EditText(ctx.console, ctx.keys, 50, 16, 12, text);
        if (LongNameKept(before, text)) return how;
        // A blank name is no name: NUL, as for an emptied field.
        const bool blank = text.find_first_not_of(' ') == std::string::npos;
        // NormalizeFileName would keep blanks as characters of the name, so a field of blanks is
        // turned into an empty name first.
        const std::string name = blank ? std::string() : NormalizeFileName(text);
        SetField(c.CommentFile, name.empty() ? std::string("NUL") : name);
        return how;
      }
    }
  }

  const ListFile* ListOf(int field) const override { return field == 1 ? &kDeleteList : nullptr; }

  // Fields 4 and 6 exist only while the question before them is answered Yes. With both off the
  // order is 1, 2, 3, 5 and back to 1. The answers are read on each move, so a change counts at
  // once.
  int Forward(const SetupContext& ctx, int field, FieldExit) const override {
    int next = field >= 6 ? 1 : field + 1;
    if (next == 4 && !ctx.config.AddFile) next = 5;
    if (next == 6 && !ctx.config.Comment) next = 1;
    return next;
  }
  // The mirror of Forward: with both answers off, field 1 goes back to 5 and field 5 to 3.
  // Skipping must stay the same in both, or a hidden field could be entered from one side.
  int Backward(const SetupContext& ctx, int field, FieldExit) const override {
    int previous = field <= 1 ? 6 : field - 1;
    if (previous == 6 && !ctx.config.Comment) previous = 5;
    if (previous == 4 && !ctx.config.AddFile) previous = 3;
    return previous;
  }
};

}  // namespace

// Prepares a path for the record: an empty one is replaced by the default, cut to what the field
// can hold. One closing separator is dropped, and then the last part of the path is cut to five
// characters. Both kinds of slash count as separators.
std::string TidyDataPath(std::string_view path, std::string_view defaultWorkDir) {
  std::string p(path.empty() ? defaultWorkDir.substr(0, sizeof(Configuration::DataPath) - 1) : path);
  if (!p.empty() && (p.back() == '\\' || p.back() == '/')) p.pop_back();
  const size_t last = p.find_last_of("\\/");
  // A path without a separator, or with its only one at the very start, is not shortened.
  if (last != std::string::npos && last >= 1) {
    // For C:\WORK\TESTER the last separator is at index 7, so 13 characters are kept:
    // C:\WORK\TESTE.
    const size_t keep = last + 1 + 5;
    if (p.size() > keep) p.resize(keep);
  }
  return p;
}

// Brings a slot's parameters and level in line with a changed file name. The result is true only
// when the new name is the SCAN program, which tells the page to show its warning.
bool ApplyScannerFile(Configuration& config, int slot, std::string_view old_file, std::string_view file) {
  // Passing over the field without a change must not reset parameters or a level the sysop has
  // set.
  if (SameText(old_file, file)) return false;
  if (file.empty()) {
    SetField(config.Parms[slot], "");
    config.Level[slot] = 0;
    return false;
  }
  const KnownScanner* known = FindKnownScanner(file);
  // For an unknown scanner there is nothing to fill in, so the values of the previous one stay for
  // the sysop to edit.
  if (!known) return false;
  // Replaces whatever was there: clamscan, for example, brings "-r -i --no-summary" and level 1.
  // The scanner's probe is not run here.
  SetField(config.Parms[slot], known->parms);
  config.Level[slot] = static_cast<int16_t>(known->level);
  return IsScanProgram(file);
}

void ShowScanWarning(SetupContext& ctx) {
  dos::Console& con = ctx.console;
  // One column and one row larger than the box drawn below, to take in its shadow at column 76 and
  // row 13.
  const dos::ScreenRect saved = con.Save(5, 4, 76, 13);
  const bool cursor = con.CursorVisible();
  con.SetCursorVisible(false);
  DrawBox(con, 5, 75, 4, 12, kBlue);
  WriteAt(con, 25, 4, Attr(kWhite, kGreen), " McAfee SCAN Version Warning ");
  const uint8_t text = Attr(kWhite, kBlue);
  WriteAt(con, 10, 6, text, "The default settings entered by SETUP work with McAfee's SCAN");
  WriteAt(con, 10, 7, text, "versions 2 and later.  If you are using an old version of SCAN");
  WriteAt(con, 10, 8, text, "(version number begins with 1) add /NOPAUSE to the parameters");
  WriteAt(con, 10, 9, text, "and change the error level from 13 to 1 to ensure proper");
  WriteAt(con, 10, 10, text, "operation and detection of viruses.");
  // A special key arrives as 0 followed by a second code, which is read here so that it is not
  // taken for a key of its own.
  if (ctx.keys.ReadKey() == 0) ctx.keys.ReadKey();
  // Drops keys typed ahead, so that they do not act on the page once the box is gone.
  ctx.keys.Drain();
  con.Restore(saved);
  con.SetCursorVisible(cursor);
}

// Builds a new page on each call and hands its ownership to the caller. A number outside 3 to 11
// gives nullptr, which the caller must test for. Each case must agree with the number the page
// itself reports.
std::unique_ptr<Page> MakeSettingsPage(int number) {
  switch (number) {
    case 3: return RecognitionPage();
    case 4: return Description1Page();
    case 5: return Description2Page();
    case 6: return std::make_unique<SupplementalPage>();
    case 7: return std::make_unique<VirusPage>();
    case 8: return std::make_unique<InternalPage>();
    case 9: return MailPage();
    case 10: return PrivilegedPage();
    case 11: return std::make_unique<ModifyingPage>();
    default: return nullptr;
  }
}

}  // namespace setup
