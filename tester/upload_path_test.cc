// The parts of an upload's path.
#include "tester/upload_path.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>

namespace kestrune {
namespace {

// Runs the path splitting and the extension helpers over tables of inputs, printing the input of a
// failing row because one loop serves the whole table.
TEST(UploadPath, DirectoryAndFileName) {
  struct Case {
    const char* path;
    const char* directory;
    const char* name;
  };
  const Case cases[] = {
      {"FOO.ZIP", "", "FOO.ZIP"},
      {"D:FOO.ZIP", "D:", "FOO.ZIP"},
      {"D:\\UP\\FOO.ZIP", "D:\\UP\\", "FOO.ZIP"},
      {"/up/load/FOO.ZIP", "/up/load/", "FOO.ZIP"},
      {"C:\\UP\\", "C:\\UP\\", ""},
      {"1:FOO.ZIP", "", "1:FOO.ZIP"},  // no drive letter
      {"", "", ""},
  };
  for (const Case& k : cases) {
    EXPECT_EQ(FileDirectoryPart(k.path), k.directory) << k.path;
    EXPECT_EQ(FileNamePart(k.path), k.name) << k.path;
  }
}

TEST(UploadExtension, LastFourCharacters) {
  // Only a dot within the last four characters counts: "FILE.TAR.GZ" is searched as "R.GZ" and
  // gives "GZ ", while "FILE.ZIPX" is searched as "ZIPX", holds no dot and gives three blanks.
  const std::pair<const char*, const char*> cases[] = {
      {"FILE.ZIP", "ZIP"},   {"file.zip", "ZIP"},     {"FILE.Z", "Z  "},
      {"FILE.", "   "},      {"FILE", "   "},         {"A.B/FILE", "   "},
      {"X.ZIP", "ZIP"},      {"/up/FILE.7Z", "7Z "},  {"FILE.TAR.GZ", "GZ "},
      {"FILE.ZIPX", "   "},  {"", "   "},             {"..ZIP", "ZIP"},
  };
  for (const auto& [path, ext] : cases) EXPECT_EQ(UploadExtension(path), ext) << path;
}

TEST(SameExtension, CaseAndPadding) {
  struct Case {
    const char* a;
    const char* b;
    bool same;
  };
  const Case cases[] = {
      {"ZIP", "ZIP", true},  {"zip", "ZIP", true},  {"7Z", "7Z ", true},
      {"", "   ", true},     {"ZIP", "ZIPX", true},  // three characters only
      {"ZIP", "ARJ", false}, {"7Z", "7ZX", false},  {"Z", "ZIP", false},
  };
  for (const Case& k : cases) {
    EXPECT_EQ(SameExtension(k.a, k.b), k.same) << k.a << " / " << k.b;
    // The swapped call must agree, as each argument has its own end flag: "7Z" has to be padded on
    // either side.
    EXPECT_EQ(SameExtension(k.b, k.a), k.same) << k.b << " / " << k.a;
  }
}

}  // namespace
}  // namespace kestrune
