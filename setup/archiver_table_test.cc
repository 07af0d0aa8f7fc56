// The archiver table: the start-up scan, the known-type fill-ins, adding and
// deleting entries.
#include "setup/archiver_table.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "tests/support/setup_test_support.h"

namespace setup {
namespace {

using kestrune::ArchiverEntry;
using kestrune::Configuration;

// Checks how the archiver table is filled and changed: by the scan of the path, by a typed
// extension, and by adding and deleting entries. ScanArchivers and FillKnownType choose between a
// DOS entry and a Linux tool's entry by what they find on the path, so a test puts its programs
// there with Tool before it calls them. Several fill-in tests start from a complete entry of
// another type, so that a member left alone still shows the old value. Adding and deleting look
// nothing up and are tested without the fixture.
class ArchiverTableTest : public SetupTest {};

// Puts the same text in name and extension and leaves the rest empty, so a test can tell which
// entry has moved into which slot.
ArchiverEntry Named(const char* extension) {
  ArchiverEntry e = EmptyArchiverEntry();
  kestrune::SetField(e.extension, extension);
  kestrune::SetField(e.name, extension);
  return e;
}

// ZIP has empty commands and the delete parameter "-d"; ARJ has the commands x, a, c, d and no
// delete parameter. So either one shows through where a fill-in of the other leaves a member
// alone.
ArchiverEntry Zip() { return MakeArchiverEntry(DosArchiver(0)); }
ArchiverEntry Arj() { return MakeArchiverEntry(DosArchiver(1)); }

// Nothing found: still one ZIP entry, that of the Linux tool (a DOS name
// would name nothing here).
TEST_F(ArchiverTableTest, WithNothingFoundTheTableStillHoldsTheZipEntry) {
  Configuration c = kestrune::EmptyConfiguration();
  ScanArchivers(c);
  ASSERT_EQ(c.ArchiverCount, 1);
  EXPECT_STREQ(c.Archivers[0].extension, "ZIP");
  EXPECT_STREQ(c.Archivers[0].dearchiver, "kestrune-zip");
}

// 7-Zip as Debian 12 names it (7zz) is found like 7z: the 7Z entry.
TEST_F(ArchiverTableTest, SevenZipIsFoundAsSevenZz) {
  Tool("7zz");
  Configuration c = kestrune::EmptyConfiguration();
  ScanArchivers(c);
  ASSERT_EQ(c.ArchiverCount, 1);
  EXPECT_STREQ(c.Archivers[0].extension, "7Z");
  EXPECT_STREQ(c.Archivers[0].dearchiver, "kestrune-7z");
  // The extension in this entry is still ZIP; the 7Z entry is copied whole and brings its own, in
  // upper case although "7z" is typed.
  ArchiverEntry e = Zip();
  EXPECT_TRUE(FillKnownType(e, "7z"));
  EXPECT_STREQ(e.extension, "7Z");
  EXPECT_STREQ(e.dearchivecommand, "7z");
}

// Without the DOS program a typed type gets the Linux tool's entry, found or
// not: never RAR.EXE, ARJ.EXE, LHA.EXE or PKUNZIP.EXE.
TEST_F(ArchiverTableTest, WithoutTheDosProgramNoDosNameIsFilledIn) {
  for (const char* type : {"ZIP", "ARJ", "LZH", "RAR"}) {
    SCOPED_TRACE(type);
    ArchiverEntry e = Named("GIF");
    // Stored before the call, as EditField does: the Linux fill-in keeps the extension it finds in
    // the entry for ZIP, ARJ and LZH.
    kestrune::SetField(e.extension, type);
    EXPECT_TRUE(FillKnownType(e, type));
    EXPECT_EQ(std::string(e.dearchiver).find(".EXE"), std::string::npos) << e.dearchiver;
    EXPECT_EQ(std::string(e.archiver).find(".EXE"), std::string::npos) << e.archiver;
  }
}

// The path lists the directory with RAR.EXE before the one with PKUNZIP.EXE. ScanArchivers walks
// its own table and looks up one type after another, so ZIP still comes first. The last check
// tells the DOS RAR entry from the Linux one, whose deletefileparms is empty.
TEST_F(ArchiverTableTest, FoundArchiversComeInTableOrderWhateverThePathOrder) {
  const std::string second = Path("second");
  testing_support::WriteFile(second + "/PKUNZIP.EXE", "#!/bin/sh\n");
  chmod((second + "/PKUNZIP.EXE").c_str(), 0755);
  Tool("RAR.EXE");
  testing_support::ScopedEnv path("PATH", (bin_ + ":" + second).c_str());
  Configuration c = kestrune::EmptyConfiguration();
  ScanArchivers(c);
  ASSERT_EQ(c.ArchiverCount, 2);
  EXPECT_STREQ(c.Archivers[0].extension, "ZIP");
  EXPECT_STREQ(c.Archivers[1].extension, "RAR");
  EXPECT_STREQ(c.Archivers[1].deletefileparms, "-std -c- -y");
}

// With all five tools and no DOS program the four types come in table order, then 7Z. The empty
// dearchiveparms of ZIP tells the Linux entry from the DOS one, which has "-n -d -o-".
TEST_F(ArchiverTableTest, TheLinuxToolsFillWorkingEntries) {
  for (const char* tool : {"unzip", "arj", "lha", "unar", "7z"}) Tool(tool);
  Configuration c = kestrune::EmptyConfiguration();
  ScanArchivers(c);
  ASSERT_EQ(c.ArchiverCount, 5);
  const char* extensions[] = {"ZIP", "ARJ", "LZH", "RAR", "7Z"};
  const char* dearchivers[] = {"kestrune-zip", "kestrune-arj", "kestrune-lha", "kestrune-rar",
                               "kestrune-7z"};
  const char* commands[] = {"x", "x", "x", "x", "7z"};
  for (int i = 0; i < 5; ++i) {
    SCOPED_TRACE(extensions[i]);
    EXPECT_STREQ(c.Archivers[i].extension, extensions[i]);
    EXPECT_STREQ(c.Archivers[i].dearchiver, dearchivers[i]);
    EXPECT_STREQ(c.Archivers[i].dearchivecommand, commands[i]);
  }
  EXPECT_STREQ(c.Archivers[0].dearchiveparms, "");
  EXPECT_STREQ(c.Archivers[0].archiver, "zipconv");
  EXPECT_STREQ(c.Archivers[0].addcommentparms, "-z <");
  EXPECT_STREQ(c.Archivers[1].dearchiveparms, "-y -i");
  EXPECT_STREQ(c.Archivers[1].deletefileparms, "-y -p");
}

// A type gets one entry at most: once PKUNZIP.EXE is found, unzip is not looked for, so the count
// is 2 and not 3.
TEST_F(ArchiverTableTest, ADosArchiverWinsOverTheLinuxTool) {
  Tool("unzip");
  Tool("PKUNZIP.EXE");
  Tool("arj");
  Configuration c = kestrune::EmptyConfiguration();
  ScanArchivers(c);
  ASSERT_EQ(c.ArchiverCount, 2);
  EXPECT_STREQ(c.Archivers[0].dearchiver, "PKUNZIP.EXE");
  EXPECT_STREQ(c.Archivers[1].dearchiver, "kestrune-arj");
}


// The DOS fill-ins, with the DOS programs on the path.
TEST_F(ArchiverTableTest, ArjOverZipFillsArjButKeepsDeleteParameters) {
  Tool("ARJ.EXE");
  ArchiverEntry e = Zip();
  kestrune::SetField(e.extension, "arj");
  EXPECT_TRUE(FillKnownType(e, "arj"));
  EXPECT_STREQ(e.name, "ARJ");
  EXPECT_STREQ(e.extension, "arj");
  EXPECT_STREQ(e.dearchiver, "ARJ.EXE");
  EXPECT_STREQ(e.archiver, "ARJ.EXE");
  EXPECT_STREQ(e.dearchivecommand, "x");
  EXPECT_STREQ(e.archivecommand, "a");
  EXPECT_STREQ(e.addcommentcommand, "c");
  EXPECT_STREQ(e.deletefilecommand, "d");
  EXPECT_STREQ(e.dearchiveparms, "-& -y -n -jo");
  EXPECT_STREQ(e.archiveparms, "-& -y -r");
  EXPECT_STREQ(e.addcommentparms, "-z");
  EXPECT_STREQ(e.deletefileparms, "-d");  // ZIP's, left as it was
}

// The four commands are still ARJ's: the ZIP fill-in does not copy the empty commands of its own
// table entry.
TEST_F(ArchiverTableTest, ZipOverArjSetsZipParametersButKeepsTheCommands) {
  Tool("PKUNZIP.EXE");
  ArchiverEntry e = Arj();
  kestrune::SetField(e.extension, "ZIP");
  EXPECT_TRUE(FillKnownType(e, "ZIP"));
  EXPECT_STREQ(e.name, "PKZIP");
  EXPECT_STREQ(e.dearchiver, "PKUNZIP.EXE");
  EXPECT_STREQ(e.archiver, "PKZIP.EXE");
  EXPECT_STREQ(e.dearchivecommand, "x");
  EXPECT_STREQ(e.archivecommand, "a");
  EXPECT_STREQ(e.addcommentcommand, "c");
  EXPECT_STREQ(e.deletefilecommand, "d");
  EXPECT_STREQ(e.dearchiveparms, "-n -d -o-");
  EXPECT_STREQ(e.archiveparms, "-p -r");
  EXPECT_STREQ(e.addcommentparms, "-z <");
  EXPECT_STREQ(e.deletefileparms, "-d");
}

// "LHA" is taken as the LZH type, whose table entry says "LZH"; the fill-in does not write the
// extension, so the typed one stays.
TEST_F(ArchiverTableTest, LhaKeepsItsExtensionAndTheCommentSettings) {
  Tool("LHA.EXE");
  ArchiverEntry e = Arj();
  kestrune::SetField(e.extension, "LHA");
  EXPECT_TRUE(FillKnownType(e, "LHA"));
  EXPECT_STREQ(e.name, "LHA");
  EXPECT_STREQ(e.extension, "LHA");
  EXPECT_STREQ(e.dearchiver, "LHA.EXE");
  EXPECT_STREQ(e.dearchivecommand, "x");
  EXPECT_STREQ(e.archivecommand, "a");
  EXPECT_STREQ(e.deletefilecommand, "d");
  EXPECT_STREQ(e.addcommentcommand, "c");  // ARJ's, left
  EXPECT_STREQ(e.addcommentparms, "-z");   // ARJ's, left
  EXPECT_STREQ(e.dearchiveparms, "/m2");
  EXPECT_STREQ(e.archiveparms, "/m2");
  EXPECT_STREQ(e.deletefileparms, "/m2");
}

// RAR is the one DOS type whose table entry is copied whole, so the typed "rar" turns into "RAR".
TEST_F(ArchiverTableTest, RarSetsTheWholeEntryWithItsExtension) {
  Tool("RAR.EXE");
  ArchiverEntry e = Zip();
  kestrune::SetField(e.extension, "rar");
  EXPECT_TRUE(FillKnownType(e, "rar"));
  EXPECT_STREQ(e.extension, "RAR");
  EXPECT_STREQ(e.name, "RAR");
  EXPECT_STREQ(e.dearchivecommand, "x");
  EXPECT_STREQ(e.addcommentparms, "-z");
  EXPECT_STREQ(e.deletefileparms, "-std -c- -y");
}

// The first three characters have to match a type in full, so "ZI" fills nothing, and neither does
// an empty text.
TEST_F(ArchiverTableTest, OtherExtensionsChangeNothing) {
  ArchiverEntry e = Zip();
  const ArchiverEntry before = e;
  kestrune::SetField(e.extension, "GIF");
  EXPECT_FALSE(FillKnownType(e, "GIF"));
  EXPECT_STREQ(e.name, before.name);
  EXPECT_STREQ(e.dearchiveparms, before.dearchiveparms);
  EXPECT_FALSE(FillKnownType(e, ""));
  EXPECT_FALSE(FillKnownType(e, "ZI"));
}

// Unlike the DOS fill-in, the Linux one replaces ZIP's "-d" with ARJ's own delete parameters,
// because the entry is copied whole and just the typed extension is put back.
TEST_F(ArchiverTableTest, WithOnlyTheLinuxToolTheWorkingEntryIsFilled) {
  Tool("arj");
  ArchiverEntry e = Zip();
  kestrune::SetField(e.extension, "arj");
  EXPECT_TRUE(FillKnownType(e, "arj"));
  EXPECT_STREQ(e.dearchiver, "kestrune-arj");
  EXPECT_STREQ(e.archiver, "arj");
  EXPECT_STREQ(e.dearchiveparms, "-y -i");
  EXPECT_STREQ(e.deletefileparms, "-y -p");
  EXPECT_STREQ(e.extension, "arj");  // as typed

  Tool("ARJ.EXE");  // the DOS program wins again
  ArchiverEntry d = Zip();
  EXPECT_TRUE(FillKnownType(d, "ARJ"));
  EXPECT_STREQ(d.dearchiver, "ARJ.EXE");
  EXPECT_STREQ(d.deletefileparms, "-d");

  // No 7-Zip program has been put on the path; the entry is filled in all the same.
  ArchiverEntry seven = Zip();
  EXPECT_TRUE(FillKnownType(seven, "7z"));
  EXPECT_STREQ(seven.extension, "7Z");
  EXPECT_STREQ(seven.dearchiver, "kestrune-7z");
}

// Deleting 2 of ZIP, ARJ, LZH moves LZH to index 1. Then 3 is beyond the count of 2, and once a
// single entry is left, deleting 1 is refused and the entry stays unchanged.
TEST(DeleteArchiver, MovesTheLaterOnesUpAndNeverEmptiesTheTable) {
  Configuration c = kestrune::EmptyConfiguration();
  c.ArchiverCount = 3;
  c.Archivers[0] = Named("ZIP");
  c.Archivers[1] = Named("ARJ");
  c.Archivers[2] = Named("LZH");
  EXPECT_TRUE(DeleteArchiver(c, 2));
  EXPECT_EQ(c.ArchiverCount, 2);
  EXPECT_STREQ(c.Archivers[0].extension, "ZIP");
  EXPECT_STREQ(c.Archivers[1].extension, "LZH");
  EXPECT_STREQ(c.Archivers[2].extension, "");
  EXPECT_STREQ(c.Archivers[9].extension, "");
  EXPECT_FALSE(DeleteArchiver(c, 3));  // no such archiver
  EXPECT_FALSE(DeleteArchiver(c, 0));
  EXPECT_TRUE(DeleteArchiver(c, 1));
  EXPECT_EQ(c.ArchiverCount, 1);
  EXPECT_STREQ(c.Archivers[0].extension, "LZH");
  EXPECT_FALSE(DeleteArchiver(c, 1));  // the only one stays
  EXPECT_EQ(c.ArchiverCount, 1);
  EXPECT_STREQ(c.Archivers[0].extension, "LZH");
}

// After the move the tenth slot would still hold "10", which is now in the ninth as well. No later
// entry can be copied over it, so DeleteArchiver empties it separately.
TEST(DeleteArchiver, TheTenthSlotIsEmptiedWhenAFullTableShrinks) {
  Configuration c = kestrune::EmptyConfiguration();
  c.ArchiverCount = 10;
  for (int i = 0; i < 10; ++i) c.Archivers[i] = Named(std::to_string(i + 1).c_str());
  EXPECT_TRUE(DeleteArchiver(c, 1));
  EXPECT_EQ(c.ArchiverCount, 9);
  EXPECT_STREQ(c.Archivers[0].extension, "2");
  EXPECT_STREQ(c.Archivers[8].extension, "10");
  EXPECT_STREQ(c.Archivers[9].extension, "");
}

TEST(AddArchiver, AddsEmptyEntriesUpToTen) {
  Configuration c = kestrune::EmptyConfiguration();
  c.ArchiverCount = 1;
  c.Archivers[0] = Named("ZIP");
  // A leftover beyond the count: AddArchiver has to clear the slot it takes, or the old name would
  // show up in the new entry.
  std::strcpy(c.Archivers[1].name, "stale");
  for (int n = 2; n <= 10; ++n) {
    EXPECT_TRUE(AddArchiver(c));
    EXPECT_EQ(c.ArchiverCount, n);
  }
  EXPECT_STREQ(c.Archivers[1].name, "");
  EXPECT_FALSE(AddArchiver(c));
  EXPECT_EQ(c.ArchiverCount, 10);
}

}  // namespace
}  // namespace setup
