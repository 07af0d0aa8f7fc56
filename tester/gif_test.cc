/*
 * Runs CheckGif over GIF files that are synthetic, damaged or made by real tools, and compares its
 * result code with what it leaves on the screen, in the description file and on the remote
 * channel. Header builds the first 13 bytes of a picture, and GifRun supplies a context, a host
 * description and the file to judge. Screen row 8 carries the integrity verdict and row 9 the
 * resolution with its own verdict, so a picture can pass the first and fail the second. Tests set
 * the limits or switches they need in the context before calling Check, because the result depends
 * on them.
 */
#include "tester/gif.h"

#include <gtest/gtest.h>

#include <string>

#include "shared/configuration.h"
#include "tests/support/checks_context.h"
#include "tests/support/test_support.h"

namespace kestrune {
namespace {

using testing_support::CheckRun;
using testing_support::Shell;
using testing_support::WriteFile;

const std::string kPrefix = kContinuationPrefix;
// The line the description already holds before a check. Expected descriptions start with it,
// which also proves that CheckGif appends and leaves the existing text alone.
const std::string kHostLine = "PIC.GIF         12345  03-07-95  typed text";

// A GIF header: signature, width, height, flags, then `body` (which must hold
// no ';' unless the case wants one).
std::string Header(const std::string& signature, int width, int height, unsigned flags) {
  std::string b = signature;
  // Width and height go low byte first, as GIF stores them: 640 is 0x0280 and becomes 80 02. A
  // width of 40000 becomes 40 9C, which the minimums test relies on.
  b += static_cast<char>(width & 0xFF);
  b += static_cast<char>((width >> 8) & 0xFF);
  b += static_cast<char>(height & 0xFF);
  b += static_cast<char>((height >> 8) & 0xFF);
  // The low three bits n give 2^(n+1) colours: 0x83 has n = 3 and means 16, 0x87 means 256. Bit 3
  // is tested separately in the integrity cases.
  b += static_cast<char>(flags);
  b += '\0';  // background colour
  b += '\0';  // aspect ratio
  return b;
}

// One isolated check: its own context, screen and directory. Use a new one for each case, or
// output and description lines from an earlier check would mix with the next.
struct GifRun {
  explicit GifRun(RunModeValue mode = ModeUploadAnsi) : run(mode) {
    run.ctx.config = EmptyConfiguration();
    run.ctx.state.CurrentFileName = "PIC.GIF";
    run.SetDescription(kHostLine + "\n");
    file = run.dir / "PIC.GIF";
  }
  // Writes the bytes over the run's file, then judges it. Configuration must be set before this
  // call.
  ResultCode Check(const std::string& bytes) {
    WriteFile(file, bytes);
    return CheckGif(run.ctx, file);
  }
  // Judges whatever `file` names without writing to it, so a test can point it at a picture made
  // elsewhere.
  ResultCode CheckFile() { return CheckGif(run.ctx, file); }
  CheckRun run;
  std::string file;
};

// For GIF87a the trailer ';' must lie near the end: 1,022 bytes behind it still pass and 1,023
// fail. GIF89a passes without a trailer, and bit 3 of the flags fails a GIF87a even when the
// trailer is there.
TEST(CheckGif, Integrity) {
  const std::string filler500(500, 'a');
  const std::string filler2000(2000, 'a');
  struct Case {
    const char* what;
    std::string bytes;
    int result;  // the result code expected
  } cases[] = {
      {"GIF87a ending in the trailer", Header("GIF87a", 10, 10, 0x80) + "data;", 0},
      {"lower-case signature", Header("gif87a", 10, 10, 0x80) + "data;", 0},
      {"500 bytes after the trailer", Header("GIF87a", 10, 10, 0x80) + "data;" + filler500, 0},
      {"1,022 bytes after the trailer", Header("GIF87a", 10, 10, 0) + ";" + std::string(1022, 'b'), 0},
      {"1,023 bytes after the trailer", Header("GIF87a", 10, 10, 0) + ";" + std::string(1023, 'b'), 1},
      {"2,000 bytes after the trailer", Header("GIF87a", 10, 10, 0x80) + "data;" + filler2000, 1},
      {"no trailer at all", Header("GIF87a", 10, 10, 0x80) + "data", 1},
      {"bit 3 set, ending in the trailer", Header("GIF87a", 10, 10, 0x88) + "data;", 1},
      {"bit 3 set, trailer before the end", Header("GIF87a", 10, 10, 0x08) + ";xx", 1},
      {"GIF89a without a trailer", Header("GIF89a", 10, 10, 0x88) + "data" + filler2000, 0},
      {"Gif89A in mixed case", Header("Gif89A", 10, 10, 0) + "data", 0},
      {"another signature", Header("GIF88a", 10, 10, 0) + "data;", 1},
      {"no GIF at all", "PK\x03\x04 this is a zip, not a picture;", 1},
  };
  for (const Case& c : cases) {
    GifRun t(ModeTestAnsi);
    EXPECT_EQ(t.Check(c.bytes), c.result) << c.what;
    // A failed picture stops before the resolution step, so row 9 must still be blank.
    if (c.result == 1) {
      EXPECT_EQ(t.run.At(70, 8, 7), " FAILED") << c.what;
      EXPECT_EQ(t.run.At(5, 9, 16), std::string(16, ' ')) << c.what;  // no size shown
    } else {
      EXPECT_EQ(t.run.At(70, 8, 7), " OK    ") << c.what;
    }
  }
}

// In an upload the failure has to reach three places: the result code, a line added to the
// description and the remote channel.
TEST(CheckGif, IntegrityFailureIsRecordedInUploads) {
  GifRun t(ModeUploadText);
  EXPECT_EQ(t.Check(Header("GIF87a", 10, 10, 0x08) + ";"), 1);
  EXPECT_EQ(t.run.Description(),
            kHostLine + "\n" + kPrefix + "Kestrune> GIF did not pass integrity tests\n");
  EXPECT_EQ(t.run.Remote(), " FAILED");
}

// A picture shorter than its header (signature and logical screen
// descriptor, 13 bytes) fails the integrity test with its reason: an
// unreadable header must never let the upload through untested.
TEST(CheckGif, ShortFilesFailWithTheirReason) {
  const std::string full = Header("GIF89a", 16, 16, 0);
  // Lengths of 8, 4, 0 and 12 bytes: cut inside the screen descriptor, inside the signature,
  // empty, and one byte short of a whole header.
  for (const std::string& bytes : {std::string("GIF87a\x01\x02"), std::string("GIF8"),
                                   std::string(), full.substr(0, 12)}) {
    GifRun t(ModeUploadText);
    EXPECT_EQ(t.Check(bytes), 1) << bytes.size() << " bytes";
    EXPECT_EQ(t.run.At(70, 8, 7), " FAILED") << bytes.size() << " bytes";
    EXPECT_EQ(t.run.Description(),
              kHostLine + "\n" + kPrefix + "Kestrune> GIF did not pass integrity tests\n");
    EXPECT_EQ(t.run.Remote(), " FAILED");
  }
  GifRun whole;
  EXPECT_EQ(whole.Check(full), 0);  // 13 bytes: the header is whole
}

TEST(CheckGif, MissingFile) {
  GifRun t;
  // Nothing creates this name in the run's directory, so the open fails. That is an error code and
  // not a failed picture, hence no reason in the description.
  EXPECT_EQ(CheckGif(t.run.ctx, t.run.dir / "NOSUCH.GIF"), kErrorOpenFileToTest);
  EXPECT_EQ(t.run.Description(), kHostLine + "\n");  // nothing recorded
}

TEST(CheckGif, SizeColoursAndTheDescriptionLine) {
  GifRun t(ModeUploadText);
  t.run.ctx.config.GIFRes = true;
  // 0xF7 has its low three bits set, so the colour count is 2^8 = 256.
  EXPECT_EQ(t.Check(Header("GIF87a", 640, 480, 0xF7) + ";"), 0);
  EXPECT_EQ(t.run.At(5, 9, 16), "GIF resolution: ");
  EXPECT_EQ(t.run.At(22, 9, 12), "640x480x256 ");
  EXPECT_EQ(t.run.At(70, 9, 7), " OK    ");
  EXPECT_EQ(t.run.At(25, 19, 35), "Added GIF resolution to description");
  EXPECT_EQ(t.run.Description(), kHostLine + "\n" + kPrefix + "[640x480x256]\n");
  EXPECT_EQ(t.run.Remote(), "\r\nGIF resolution: 640x480x256 OK");
}

// The resolution is shown on the screen in these modes too, but the description must stay as it
// was even with GIFRes on. Flags of 0 give 2^1 = 2 colours.
TEST(CheckGif, DescriptionLineOnlyInUploads) {
  for (RunModeValue mode : {ModeLocal, ModeTestAnsi, ModeTestText}) {
    GifRun t(mode);
    t.run.ctx.config.GIFRes = true;
    EXPECT_EQ(t.Check(Header("GIF89a", 16, 16, 0x00)), 0);
    EXPECT_EQ(t.run.At(22, 9, 8), "16x16x2 ");
    EXPECT_EQ(t.run.Description(), kHostLine + "\n");
  }
}

// A picture fails when its width, height or colour count is below the minimum; equal values pass,
// as 320x200 against 320 and 200 shows. A minimum of 0 switches that limit off: otherwise the
// negative width in the last case would fail.
TEST(CheckGif, Minimums) {
  struct Case {
    int width, height;
    unsigned flags;
    int16_t x, y, z;
    int result;  // the result code expected
  } cases[] = {
      {1024, 768, 0x83, 320, 200, 256, 1},  // 16 colours
      {1024, 768, 0x83, 0, 0, 0, 0},
      {1024, 768, 0x83, 320, 200, 16, 0},
      {320, 199, 0x87, 320, 200, 16, 1},
      {319, 200, 0x87, 320, 200, 16, 1},
      {320, 200, 0x87, 320, 200, 16, 0},
      {40000, 100, 0x87, 1, 0, 0, 1},       // the width is taken as -25536
      {40000, 100, 0x87, 0, 0, 0, 0},
  };
  for (const Case& c : cases) {
    GifRun t;
    t.run.ctx.config.GIFXRes = c.x;
    t.run.ctx.config.GIFYRes = c.y;
    t.run.ctx.config.GIFZRes = c.z;
    EXPECT_EQ(t.Check(Header("GIF89a", c.width, c.height, c.flags)), c.result) << c.width;
    EXPECT_EQ(t.run.At(70, 8, 3), " OK");  // intact in every case
    // The resolution verdict stands on its own row, apart from the integrity verdict above it.
    EXPECT_EQ(t.run.At(70, 9, 7), c.result ? " FAILED" : " OK    ");
    if (c.result) {
      EXPECT_EQ(t.run.Description(),
                kHostLine + "\n" + kPrefix + "Kestrune> GIF resolution too low\n");
    }
  }
  // 40000 does not fit a signed 16-bit number and wraps to 40000 - 65536 = -25536. The screen
  // shows that value, and without a minimum the picture passes.
  GifRun wide;
  EXPECT_EQ(wide.Check(Header("GIF89a", 40000, 100, 0x87)), kResultPass);
  EXPECT_EQ(wide.run.At(22, 9, 15), "-25536x100x256 ");
}

// A resolution line the description file does not take is logged, and the
// picture is judged all the same.
TEST(CheckGif, UnwritableDescriptionStillJudgesThePicture) {
  GifRun t;
  t.run.ctx.config.GIFRes = true;
  // The directory NODIR is not created, so the line cannot be written there.
  t.run.ctx.state.DescriptionFile = t.run.dir / "NODIR/DESC.TXT";
  EXPECT_EQ(t.Check(Header("GIF89a", 16, 16, 0)), 0);
}

// Real pictures, made by ImageMagick and gifsicle.
TEST(CheckGif, RealPictures) {
  testing_support::ScratchDir dir;
  const std::string p87 = dir / "P87.GIF", p89 = dir / "P89.GIF", p4 = dir / "P4.GIF";
  // Needs `convert` and `gifsicle` on the machine. ASSERT ends the test at the first tool that
  // fails, since later checks would judge files that do not exist.
  ASSERT_EQ(Shell("convert -size 640x480 plasma: -colors 256 GIF87:" + p87), 0);
  ASSERT_EQ(Shell("convert -size 1024x768 plasma: -colors 16 GIF:" + p89), 0);
  ASSERT_EQ(Shell("gifsicle --colors 4 " + p89 + " -o " + p4), 0);
  // Makes sure the tools wrote the two signatures, so that both sets of rules are exercised.
  ASSERT_EQ(testing_support::ReadFile(p87).substr(0, 6), "GIF87a");
  ASSERT_EQ(testing_support::ReadFile(p89).substr(0, 6), "GIF89a");

  struct Case {
    std::string file, shown;
    int result;  // the result code expected
  } cases[] = {
      {p87, "640x480x256", 0},
      {p89, "1024x768x16", 1},  // fewer than 256 colours
      {p4, "1024x768x4", 1},
  };
  for (const Case& c : cases) {
    GifRun t;
    t.run.ctx.config.GIFRes = true;
    t.run.ctx.config.GIFXRes = 320;
    t.run.ctx.config.GIFYRes = 200;
    t.run.ctx.config.GIFZRes = 256;
    t.file = c.file;
    EXPECT_EQ(t.CheckFile(), c.result) << c.file;
    EXPECT_EQ(t.run.At(22, 9, c.shown.size()), c.shown);
    EXPECT_EQ(t.run.At(70, 8, 3), " OK");
    // Order matters: the resolution line is written first, and the reason for a rejection follows
    // it.
    std::string description = kHostLine + "\n" + kPrefix + "[" + c.shown + "]\n";
    if (c.result) description += kPrefix + "Kestrune> GIF resolution too low\n";
    EXPECT_EQ(t.run.Description(), description);
  }

  // The real GIF87a picture with bytes behind its trailer.
  const std::string bytes = testing_support::ReadFile(p87);
  // The same limits as in the synthetic cases: 500 bytes behind the trailer pass, 2,000 do not.
  GifRun near;
  EXPECT_EQ(near.Check(bytes + std::string(500, 'a')), 0);
  GifRun far;
  EXPECT_EQ(far.Check(bytes + std::string(2000, 'a')), 1);
}

}  // namespace
}  // namespace kestrune
