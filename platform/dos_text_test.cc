// DOS text reading and writing.
#include "platform/dos_text.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "platform/dos_file.h"
#include "tests/support/test_support.h"

namespace {

using testing_support::ReadFile;
using testing_support::ScratchDir;
using testing_support::WriteFile;

// Every ReadLine of at most n characters until nothing more comes.
std::vector<std::string> ReadLines(const std::string& path, size_t n) {
  dos::TextReader reader;
  // EXPECT rather than ASSERT, because an ASSERT macro returns without a value and cannot be used
  // in a function that returns one.
  EXPECT_TRUE(reader.Open(path));
  std::vector<std::string> lines;
  std::string line;
  while (reader.ReadLine(&line, n)) {
    lines.push_back(line);
    // The largest correct result in these tests is far below this cap: 20000 garbage bytes give at
    // most 20000 lines, even at one byte each.
    if (lines.size() > 100000) break;  // never loop for ever
  }
  // ReadLine also returns false for n of 0 with text still unread, so n must be at least 1 for
  // this check to hold.
  EXPECT_TRUE(reader.AtEnd());
  return lines;
}

// `n` limits the characters handed out by one read. A final LF counts towards it, but the CR
// dropped from a CR LF pair does not. `bytes` is a std::string so that a case can hold NUL bytes,
// given an explicit length.
struct ReadCase {
  const char* title;
  std::string bytes;
  size_t n;
  std::vector<std::string> lines;
};

TEST(TextReaderTest, ReadsLinesLikeFgets) {
  const std::string hundred(100, 'x');
  const std::string exact79(79, 'y');
  const std::vector<ReadCase> cases = {
      {"CR LF becomes LF", "one\r\ntwo\r\n", 79, {"one\n", "two\n"}},
      {"bare LF stays LF", "one\ntwo\n", 79, {"one\n", "two\n"}},
      {"lone CR is kept", "a\rb\r\n", 79, {"a\rb\n"}},
      {"CR at the very end is kept", "a\r", 79, {"a\r"}},
      {"no final line end", "first\r\nlast", 79, {"first\n", "last"}},
      {"Ctrl-Z in the middle ends the file", "keep\r\nhalf\x1Agone\r\nmore\r\n", 79,
       {"keep\n", "half"}},
      {"Ctrl-Z at the start: empty file", "\x1Anothing\r\n", 79, {}},
      {"CR before Ctrl-Z", "a\r\x1A\n", 79, {"a\r"}},
      {"empty file", "", 79, {}},
      {"empty lines", "\r\n\r\n", 79, {"\n", "\n"}},
      {"100 characters read as 79 and 21", hundred + "\r\n", 79,
       {std::string(79, 'x'), std::string(21, 'x') + "\n"}},
      {"79 characters then the LF alone", exact79 + "\r\nz\r\n", 79, {exact79, "\n", "z\n"}},
      {"78 characters and LF in one read", std::string(78, 'w') + "\r\n", 79,
       {std::string(78, 'w') + "\n"}},
      {"CR LF pair split by the limit still counts once", "abc\r\n", 3, {"abc", "\n"}},
      {"n of 1", "ab\r\n", 1, {"a", "b", "\n"}},
      {"NUL bytes pass", std::string("a\0b\r\n", 5), 79, {std::string("a\0b\n", 4)}},
  };
  // With a limit of 79, 78 characters and their LF fit in one read. 79 characters fill the read,
  // so the LF comes back as a line of its own.
  for (const ReadCase& c : cases) {
    SCOPED_TRACE(c.title);
    ScratchDir dir;
    WriteFile(dir / "T.TXT", c.bytes);
    EXPECT_EQ(ReadLines(dir / "T.TXT", c.n), c.lines);
  }
}

TEST(TextReaderTest, BinaryGarbageNeverCrashesAndStopsAtCtrlZ) {
  std::string bytes;
  // A fixed seed gives the same bytes on every run, so a failure can be repeated. The unsigned
  // arithmetic wraps by definition.
  uint32_t seed = 12345;
  for (int i = 0; i < 20000; ++i) {
    seed = seed * 1103515245u + 12345u;
    // The low bits of such a generator repeat after a short period, so the byte is taken from the
    // upper half.
    char c = static_cast<char>(seed >> 16);
    // No Ctrl-Z may occur in the noise, or the text would end before the one placed on purpose at
    // offset 20000.
    if (c == 26) c = 27;
    bytes += c;
  }
  bytes += '\x1A';
  bytes += "after the end";
  ScratchDir dir;
  WriteFile(dir / "GARBAGE.BIN", bytes);
  std::string joined;
  for (const std::string& l : ReadLines(dir / "GARBAGE.BIN", 79)) {
    EXPECT_LE(l.size(), 79u);
    joined += l;
  }
  std::string expected = bytes.substr(0, 20000);
  for (size_t p; (p = expected.find("\r\n")) != std::string::npos;) expected.erase(p, 1);
  // Comparing the joined text keeps the check independent of where the limit of 79 cuts the lines.
  EXPECT_EQ(joined, expected);
}

TEST(TextReaderTest, VeryLongLineComesInPieces) {
  ScratchDir dir;
  WriteFile(dir / "LONG.TXT", std::string(100000, 'q') + "\r\nend\r\n");
  std::vector<std::string> lines = ReadLines(dir / "LONG.TXT", 79);
  // 100000 / 79 is 1265 full pieces. One more holds the remaining 65 characters and the LF, and
  // the last is "end", 1267 in all. This has to be an ASSERT, since the index `lines.size() - 2`
  // below would wrap on a shorter result.
  ASSERT_EQ(lines.size(), 100000 / 79 + 1 + 1);
  for (size_t i = 0; i + 2 < lines.size(); ++i) EXPECT_EQ(lines[i].size(), 79u);
  EXPECT_EQ(lines[lines.size() - 2], std::string(100000 % 79, 'q') + "\n");
  EXPECT_EQ(lines.back(), "end\n");
  dos::TextReader reader;
  ASSERT_TRUE(reader.Open(dir / "LONG.TXT"));
  // ReadAll has no length limit, so the long line comes back whole, with only its CR removed.
  EXPECT_EQ(reader.ReadAll(), std::string(100000, 'q') + "\nend\n");
}

TEST(TextReaderTest, GetCharReadAllRewindAndAtEnd) {
  ScratchDir dir;
  // The literal is split because a hex escape takes every hex digit that follows: in one piece,
  // the d would become part of the escape.
  WriteFile(dir / "G.TXT", "ab\r\nc\x1A" "d");
  dos::TextReader reader;
  ASSERT_TRUE(reader.Open(dir / "G.TXT"));
  EXPECT_EQ(reader.GetChar(), 'a');
  EXPECT_EQ(reader.GetChar(), 'b');
  EXPECT_EQ(reader.GetChar(), '\n');
  EXPECT_FALSE(reader.AtEnd());
  // ReadAll goes on from the current position, not from the start of the file, and stops before
  // the Ctrl-Z.
  EXPECT_EQ(reader.ReadAll(), "c");
  EXPECT_TRUE(reader.AtEnd());
  EXPECT_EQ(reader.GetChar(), -1);
  std::string line;
  EXPECT_FALSE(reader.ReadLine(&line, 79));  // nothing after Ctrl-Z, ever
  EXPECT_EQ(line, "");
  // Rewind must also undo the end state that Ctrl-Z caused, not just move the position.
  reader.Rewind();
  EXPECT_FALSE(reader.AtEnd());
  EXPECT_TRUE(reader.ReadLine(&line, 79));
  EXPECT_EQ(line, "ab\n");
  EXPECT_FALSE(reader.ReadLine(&line, 0));  // a zero-length read reads nothing
  // The read of length zero consumed nothing: the "c" is still there.
  EXPECT_TRUE(reader.ReadLine(&line, 79));
  EXPECT_EQ(line, "c");
}

TEST(TextReaderTest, OpenFailures) {
  ScratchDir dir;
  dos::TextReader reader;
  EXPECT_FALSE(reader.Open(dir / "MISSING.TXT"));
  EXPECT_FALSE(reader.IsOpen());
  // On Linux, open(2) for reading succeeds on a directory, so the refusal cannot rest on that call
  // failing.
  EXPECT_FALSE(reader.Open(dir.path()));  // a directory is no text file
  std::string line;
  EXPECT_FALSE(reader.ReadLine(&line, 79));
  EXPECT_EQ(reader.GetChar(), -1);

  WriteFile(dir / "REAL.TXT", "x\r\n");
  ASSERT_EQ(symlink((dir / "REAL.TXT").c_str(), (dir / "LINK.TXT").c_str()), 0);
  // The same link opens by default and is refused only with noFollow, which in turn leaves a
  // regular file alone. The reader is reused here without a Close in between.
  EXPECT_TRUE(reader.Open(dir / "LINK.TXT"));
  EXPECT_FALSE(reader.Open(dir / "LINK.TXT", dos::Share::DenyWrite, /*noFollow=*/true));
  EXPECT_TRUE(reader.Open(dir / "REAL.TXT", dos::Share::DenyWrite, true));

  // A FIFO without a writer neither hangs the open nor the read.
  ASSERT_EQ(mkfifo((dir / "FIFO").c_str(), 0644), 0);
  // Either result of Open is accepted. A plain blocking open would wait here for a writer, and if
  // the open succeeds, the read must report the end at once.
  if (reader.Open(dir / "FIFO")) {
    EXPECT_FALSE(reader.ReadLine(&line, 79));
  }
}

TEST(TextReaderTest, ReadsDosPathsCaseBlind) {
  ScratchDir dir;
  WriteFile(dir / "Host/PcbPass.txt", "ok\r\n");
  // The last letter of the variable is the drive, so h: leads to the scratch directory. Drive
  // letter, directory and file name are all given in another case than the real ones.
  testing_support::ScopedEnv drive("KESTRUNE_DRIVE_H", dir.path().c_str());
  std::string text;
  EXPECT_TRUE(dos::ReadTextFile("h:\\HOST\\PCBPASS.TXT", &text));
  EXPECT_EQ(text, "ok\n");
  EXPECT_FALSE(dos::ReadTextFile("Q:\\HOST\\PCBPASS.TXT", &text));  // unmapped drive
  // `text` still held "ok\n" from the call before, so this shows that a failed read clears it.
  EXPECT_EQ(text, "");
}

// ------------------------------------------------------------------ writing

TEST(TextWriterTest, WritesLineEndsAsCrLf) {
  struct Case {
    std::string text;
    std::string bytes;
  } cases[] = {
      {"one\ntwo\n", "one\r\ntwo\r\n"},
      {"no end", "no end"},
      {"\n\n", "\r\n\r\n"},
      {"a\rb\n", "a\rb\r\n"},
      {"already\r\n", "already\r\r\n"},  // as DOS text mode writes it
      {"", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    ScratchDir dir;
    ASSERT_TRUE(dos::WriteTextFile(dir / "OUT.TXT", c.text));
    EXPECT_EQ(ReadFile(dir / "OUT.TXT"), c.bytes);
    std::string back;
    ASSERT_TRUE(dos::ReadTextFile(dir / "OUT.TXT", &back));
    // The two cases that contain a CR are checked by their bytes on disk only.
    if (c.text.find('\r') == std::string::npos) {
      EXPECT_EQ(back, c.text);
    }
  }
}

TEST(TextWriterTest, ModesCreateAppendExclusive) {
  ScratchDir dir;
  const std::string path = dir / "LOG.TXT";
  dos::TextWriter w;
  // Starts as an error, so that the check after Open proves that success resets it to 0.
  dos::DosError err = dos::kGeneralFailure;
  // Append creates the file when it is missing.
  ASSERT_TRUE(w.Open(path, dos::WriteMode::Append, dos::Share::DenyNone, &err));
  EXPECT_EQ(err, 0);
  EXPECT_TRUE(w.Write("first\n"));
  EXPECT_TRUE(w.Close());
  ASSERT_TRUE(w.Open(path, dos::WriteMode::Append));
  EXPECT_TRUE(w.Write("second\n"));
  // WriteRaw skips the line end translation, so this LF reaches the file without a CR.
  EXPECT_TRUE(w.WriteRaw("raw\n"));
  EXPECT_TRUE(w.Close());
  EXPECT_EQ(ReadFile(path), "first\r\nsecond\r\nraw\n");

  EXPECT_FALSE(w.Open(path, dos::WriteMode::CreateExclusive, dos::Share::DenyNone, &err));
  EXPECT_EQ(err, dos::kFileExists);
  EXPECT_EQ(ReadFile(path), "first\r\nsecond\r\nraw\n");

  // Create empties an existing file: nothing of the three earlier lines may remain.
  ASSERT_TRUE(w.Open(path, dos::WriteMode::Create));
  EXPECT_TRUE(w.Write("new\n"));
  EXPECT_TRUE(w.Close());
  EXPECT_EQ(ReadFile(path), "new\r\n");
  EXPECT_FALSE(w.Close());  // nothing open any more

  ASSERT_TRUE(w.Open(dir / "FRESH.TXT", dos::WriteMode::CreateExclusive));
  EXPECT_TRUE(w.Close());
  EXPECT_TRUE(testing_support::Exists(dir / "FRESH.TXT"));

  // A missing directory on the way is reported as a path error, while a target that is itself a
  // directory gives access denied.
  EXPECT_FALSE(w.Open(dir / "NO/SUCH/DIR.TXT", dos::WriteMode::Create, dos::Share::DenyNone, &err));
  EXPECT_EQ(err, dos::kPathNotFound);
  EXPECT_FALSE(w.Open(dir.path(), dos::WriteMode::Create, dos::Share::DenyNone, &err));
  EXPECT_EQ(err, dos::kAccessDenied);
}

// The kernel lets root open a 0444 file for writing, so the refusal has to come from a look at the
// mode bits, not from a failed open.
TEST(TextWriterTest, ReadOnlyFileIsRefusedEvenForRoot) {
  const dos::WriteMode modes[] = {dos::WriteMode::Create, dos::WriteMode::Append,
                                  dos::WriteMode::CreateExclusive};
  for (dos::WriteMode mode : modes) {
    ScratchDir dir;
    const std::string path = dir / "RO.TXT";
    WriteFile(path, "keep");
    ASSERT_EQ(chmod(path.c_str(), 0444), 0);
    dos::TextWriter w;
    dos::DosError err = dos::kNoError;
    EXPECT_FALSE(w.Open(path, mode, dos::Share::DenyReadWrite, &err));
    // For CreateExclusive, the file's existence decides before its read-only mode does.
    EXPECT_EQ(err, mode == dos::WriteMode::CreateExclusive ? dos::kFileExists : dos::kAccessDenied);
    EXPECT_EQ(ReadFile(path), "keep");
  }
  ScratchDir dir;
  WriteFile(dir / "RO.TXT", "keep");
  ASSERT_EQ(chmod((dir / "RO.TXT").c_str(), 0444), 0);
  EXPECT_FALSE(dos::WriteTextFile(dir / "RO.TXT", "x"));
  EXPECT_FALSE(dos::AppendShared(dir / "RO.TXT", "x"));
  // A rename needs write permission on the directory only, so replacing by rename would succeed
  // here unless the old file's mode is checked first.
  EXPECT_FALSE(dos::ReplaceTextFile(dir / "RO.TXT", "x"));
  EXPECT_EQ(ReadFile(dir / "RO.TXT"), "keep");
}

TEST(TextWriterTest, NeverWritesThroughALink) {
  // Two directories, so that the link in one points to a file outside it, which must stay
  // untouched.
  ScratchDir outside;
  ScratchDir work;
  WriteFile(outside / "SECRET.TXT", "secret");
  ASSERT_EQ(symlink((outside / "SECRET.TXT").c_str(), (work / "FILE_ID.DIZ").c_str()), 0);
  dos::TextWriter w;
  dos::DosError err = dos::kNoError;
  EXPECT_FALSE(w.Open(work / "FILE_ID.DIZ", dos::WriteMode::Create, dos::Share::DenyNone, &err));
  EXPECT_EQ(err, dos::kAccessDenied);
  EXPECT_FALSE(w.Open(work / "FILE_ID.DIZ", dos::WriteMode::Append));
  EXPECT_FALSE(dos::AppendShared(work / "FILE_ID.DIZ", "x"));
  EXPECT_EQ(ReadFile(outside / "SECRET.TXT"), "secret");
  // Writing to the NUL device works through its name.
  EXPECT_TRUE(dos::WriteTextFile("NUL", "discarded\n"));
}

TEST(TextWriterTest, CloseReportsFailedWrites) {
  // Every write to /dev/full fails with "no space left", which stands for a full disk.
  if (access("/dev/full", W_OK) != 0) GTEST_SKIP() << "no /dev/full";
  dos::TextWriter w;
  ASSERT_TRUE(w.Open("/dev/full", dos::WriteMode::Create));
  // The result is ignored on purpose: buffered data may fail only when it is flushed. Close must
  // report the failure in either case.
  w.Write(std::string(100000, 'x'));  // may fail now or only at Close
  EXPECT_FALSE(w.Close());
  // So few bytes may sit in a buffer until the end, so the helper has to pass on a failure that
  // shows only on closing.
  EXPECT_FALSE(dos::WriteTextFile("/dev/full", "x\n"));
  EXPECT_FALSE(dos::AppendShared("/dev/full", "x\r\n"));
}

TEST(AppendSharedTest, LinesOfSeveralProcessesNeverInterleave) {
  ScratchDir dir;
  const std::string path = dir / "CALLER.LOG";
  constexpr int kChildren = 4;
  constexpr int kLines = 200;
  for (int c = 0; c < kChildren; ++c) {
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      // Each child writes its own letter, A to D. 61 letters with CR LF make a record of 63 bytes.
      std::string line(61, static_cast<char>('A' + c));
      line += "\r\n";
      bool ok = true;
      // The call stands before `&& ok`, so that one failure does not keep the later lines from
      // being written.
      for (int i = 0; i < kLines; ++i) ok = dos::AppendShared(path, line) && ok;
      // _exit skips the exit handlers and stdio buffers that the child inherited from the test
      // process.
      _exit(ok ? 0 : 1);
    }
  }
  for (int c = 0; c < kChildren; ++c) {
    int status = 0;
    wait(&status);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  std::string all = ReadFile(path);
  // 4 children times 200 lines times 63 bytes is 50400. The loop below relies on this exact size
  // for its last view to stay inside the string.
  ASSERT_EQ(all.size(), static_cast<size_t>(kChildren * kLines * 63));
  for (size_t off = 0; off < all.size(); off += 63) {
    std::string_view line(all.data() + off, 63);
    // The first byte that differs from the line's first letter must be the CR at index 61. A
    // smaller index means that two children's lines were mixed.
    EXPECT_EQ(line.find_first_not_of(line[0]), 61u) << "at " << off;
    EXPECT_EQ(line.substr(61), "\r\n");
  }
}

TEST(ReplaceTextFileTest, ReplacesAtomicallyAndKeepsMode) {
  ScratchDir dir;
  const std::string path = dir / "KESTRUNE.INI";
  WriteFile(path, "old\r\n");
  ASSERT_EQ(chmod(path.c_str(), 0640), 0);
  struct stat before;
  ASSERT_EQ(stat(path.c_str(), &before), 0);
  ASSERT_TRUE(dos::ReplaceTextFile(path, "[Kestrune]\nVersion=x\n"));
  EXPECT_EQ(ReadFile(path), "[Kestrune]\r\nVersion=x\r\n");
  struct stat after;
  ASSERT_EQ(stat(path.c_str(), &after), 0);
  // The mask removes the file type bits and leaves the permissions to compare.
  EXPECT_EQ(after.st_mode & 07777, 0640u);
  // Both files exist until the rename, so they cannot share an inode number. An equal number would
  // mean that the old file was rewritten in place.
  EXPECT_NE(after.st_ino, before.st_ino);  // a new file renamed over the old one
  // Nothing is left beside it.
  EXPECT_EQ(testing_support::Shell("test $(ls -A '" + dir.path() + "' | wc -l) -eq 1"), 0);

  // A new file is created; a missing directory fails cleanly.
  EXPECT_TRUE(dos::ReplaceTextFile(dir / "NEW.TXT", "n\n"));
  EXPECT_EQ(ReadFile(dir / "NEW.TXT"), "n\r\n");
  EXPECT_FALSE(dos::ReplaceTextFile(dir / "NO/WHERE.TXT", "n\n"));
  EXPECT_FALSE(dos::ReplaceTextFile(dir.path(), "n\n"));  // a directory stays
}

TEST(ReplaceTextFileTest, DevicesAreWrittenToAndNeverReplaced) {
  // A description file named NUL or CON: the text goes to the device, and no
  // file ever takes the device's place.
  int master = -1, slave = -1;
  ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
  // ttyname returns a static buffer, so the name is copied into a string.
  const std::string device = ttyname(slave);
  EXPECT_TRUE(dos::ReplaceTextFile(device, "to the device\n"));
  struct stat st;
  // lstat does not follow links, so a link put in the device's place would be noticed as well.
  ASSERT_EQ(lstat(device.c_str(), &st), 0);
  EXPECT_TRUE(S_ISCHR(st.st_mode));
  std::string got;
  char buffer[256];
  struct pollfd p = {master, POLLIN, 0};
  // The text may arrive in several pieces, so reading goes on until its last word is complete.
  // After 5 seconds of silence the loop ends and the check below fails instead of hanging.
  while (got.find("device") == std::string::npos && poll(&p, 1, 5000) == 1) {
    ssize_t n = read(master, buffer, sizeof buffer);
    if (n <= 0) break;
    got.append(buffer, static_cast<size_t>(n));
  }
  EXPECT_NE(got.find("to the device"), std::string::npos);
  close(slave);
  close(master);

  // A FIFO is neither replaced nor waited on.
  ScratchDir dir;
  ASSERT_EQ(mkfifo((dir / "PIPE").c_str(), 0644), 0);
  // Opening a FIFO for writing normally blocks until a reader comes, and there is none here, so
  // the call must refuse it without waiting.
  EXPECT_FALSE(dos::ReplaceTextFile(dir / "PIPE", "x\n"));
  ASSERT_EQ(lstat((dir / "PIPE").c_str(), &st), 0);
  EXPECT_TRUE(S_ISFIFO(st.st_mode));
}

}  // namespace
