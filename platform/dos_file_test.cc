// DOS file operations: read-only semantics, links, replacement, dates.
#include "platform/dos_file.h"

#include <gtest/gtest.h>
#include <pty.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <string>
#include <thread>

#include "platform/dos_text.h"
#include "tests/support/test_support.h"

namespace {

using testing_support::Exists;
using testing_support::ReadFile;
using testing_support::ScopedEnv;
using testing_support::ScratchDir;
using testing_support::WriteFile;

// ASSERT_EQ returns only from this helper, so a failed chmod marks the test failed but the calling
// test runs on.
void MakeReadOnly(const std::string& path) { ASSERT_EQ(chmod(path.c_str(), 0444), 0); }

// Root passes the kernel's permission checks, so the refusals must come from the mode bits the dos
// functions look at themselves. The test covers each way a file can be lost: deletion, being the
// target of a replace, rename or copy, and being opened for writing.
TEST(ReadOnlyTest, RefusedFromTheModeBitsEvenAsRoot) {
  ScratchDir dir;
  const std::string ro = dir / "RO.DAT";
  WriteFile(ro, "keep");
  MakeReadOnly(ro);
  WriteFile(dir / "OTHER.DAT", "other");

  EXPECT_EQ(dos::DeleteFile(ro), dos::kAccessDenied);
  EXPECT_EQ(dos::ReplaceFile(dir / "OTHER.DAT", ro), dos::kAccessDenied);
  EXPECT_EQ(dos::RenameFile(dir / "OTHER.DAT", ro), dos::kAccessDenied);
  EXPECT_EQ(dos::CopyFile(dir / "OTHER.DAT", ro), dos::kAccessDenied);
  // Create mode would empty an existing file, so the refusal has to come before the open touches
  // it. The "keep" read back afterwards proves that.
  dos::TextWriter w;
  dos::DosError err = dos::kNoError;
  EXPECT_FALSE(w.Open(ro, dos::WriteMode::Create, dos::Share::DenyReadWrite, &err));
  EXPECT_EQ(err, dos::kAccessDenied);
  EXPECT_EQ(ReadFile(ro), "keep");
  // The source must outlive the three refused operations too. A replace or rename that gave up its
  // source before checking the target would lose OTHER.DAT here.
  EXPECT_EQ(ReadFile(dir / "OTHER.DAT"), "other");
  EXPECT_TRUE(dos::IsReadOnlyPath(ro));
  // GetAttributes builds a mask, so the read-only bit comes on top of the archive bit that an
  // ordinary file carries.
  EXPECT_EQ(dos::GetAttributes(ro), dos::kAttrReadOnly | dos::kAttrArchive);

  // A read-only file may still be renamed (as under DOS) and read.
  EXPECT_EQ(dos::RenameFile(ro, dir / "RO2.DAT"), dos::kNoError);
  std::string text;
  EXPECT_TRUE(dos::ReadTextFile(dir / "RO2.DAT", &text));
  EXPECT_EQ(text, "keep");

  // Clearing the attribute makes it an ordinary file again.
  EXPECT_EQ(dos::SetAttributes(dir / "RO2.DAT", dos::kAttrArchive), dos::kNoError);
  // SetAttributes takes the whole new mask: passing archive alone is what drops read-only. The
  // delete that follows works only because of this step.
  EXPECT_FALSE(dos::IsReadOnlyPath(dir / "RO2.DAT"));
  EXPECT_EQ(dos::GetAttributes(dir / "RO2.DAT"), dos::kAttrArchive);
  EXPECT_EQ(dos::DeleteFile(dir / "RO2.DAT"), dos::kNoError);
  EXPECT_FALSE(Exists(dir / "RO2.DAT"));

  // Setting it clears every write bit.
  EXPECT_EQ(dos::SetAttributes(dir / "OTHER.DAT", dos::kAttrReadOnly), dos::kNoError);
  struct stat st;
  ASSERT_EQ(stat((dir / "OTHER.DAT").c_str(), &st), 0);
  // The mask 0222 covers the write bits of owner, group and others. Leaving one of them set would
  // let some user still write the file.
  EXPECT_EQ(st.st_mode & 0222, 0u);
  EXPECT_EQ(dos::DeleteFile(dir / "OTHER.DAT"), dos::kAccessDenied);
}

// Two scratch directories keep the links and their targets apart, so an operation that followed a
// link would show as a change in `outside`. Queries, deletion and copying treat a link as an entry
// of its own kind, while ReplaceFile and AppendToTextFile follow links, as the HostLinkTest cases
// show.
TEST(LinkTest, OperationsNeverReachWhatALinkPointsTo) {
  ScratchDir outside;
  ScratchDir work;
  WriteFile(outside / "SECRET.TXT", "secret");
  WriteFile(outside / "DIR/INNER.TXT", "inner");
  const std::string fileLink = work / "FILE.LNK";
  const std::string dirLink = work / "DIR.LNK";
  ASSERT_EQ(symlink((outside / "SECRET.TXT").c_str(), fileLink.c_str()), 0);
  ASSERT_EQ(symlink((outside / "DIR").c_str(), dirLink.c_str()), 0);

  EXPECT_FALSE(dos::IsOrdinaryFile(fileLink));
  EXPECT_FALSE(dos::IsDirectory(dirLink));
  // EntryExists answers for the name in the directory, so it is true for a link even though the
  // link counts as neither a file nor a directory.
  EXPECT_TRUE(dos::EntryExists(fileLink));
  EXPECT_EQ(dos::FileSize(fileLink), -1);
  EXPECT_EQ(dos::GetAttributes(dirLink) & dos::kAttrDirectory, 0);
  EXPECT_EQ(dos::SetAttributes(fileLink, dos::kAttrReadOnly), dos::kAccessDenied);
  // A link to a directory is no directory here, so RemoveDirectory gives the same answer as for a
  // missing path, and DeleteFile is the call that removes it.
  EXPECT_EQ(dos::RemoveDirectory(dirLink), dos::kPathNotFound);
  EXPECT_EQ(dos::CopyFile(fileLink, work / "COPY.TXT"), dos::kAccessDenied);
  EXPECT_FALSE(Exists(work / "COPY.TXT"));
  WriteFile(work / "SRC.TXT", "planted");
  // Writing through the link would put "planted" into SECRET.TXT. The content check at the end of
  // the test would catch that.
  EXPECT_EQ(dos::CopyFile(work / "SRC.TXT", fileLink), dos::kAccessDenied);

  // Deleting takes away the link itself, also when it names a directory. Both targets are read
  // back below to show that nothing behind the links went with them.
  EXPECT_EQ(dos::DeleteFile(fileLink), dos::kNoError);
  EXPECT_EQ(dos::DeleteFile(dirLink), dos::kNoError);
  EXPECT_FALSE(Exists(fileLink));
  EXPECT_FALSE(Exists(dirLink));
  EXPECT_EQ(ReadFile(outside / "SECRET.TXT"), "secret");
  EXPECT_EQ(ReadFile(outside / "DIR/INNER.TXT"), "inner");
  struct stat st;
  ASSERT_EQ(stat((outside / "SECRET.TXT").c_str(), &st), 0);
  // chmod follows links, so a SetAttributes that passed the link on to it would have cleared the
  // owner's write bit on the target.
  EXPECT_NE(st.st_mode & S_IWUSR, 0u);
}

TEST(DeleteRenameTest, ErrorCodes) {
  ScratchDir dir;
  WriteFile(dir / "A.TXT", "a");
  WriteFile(dir / "B.TXT", "b");
  EXPECT_EQ(dos::DeleteFile(dir / "MISSING.TXT"), dos::kFileNotFound);
  // The codes differ by what is missing: the last name alone gives file not found, a directory on
  // the way to it gives path not found.
  EXPECT_EQ(dos::DeleteFile(dir / "NODIR/MISSING.TXT"), dos::kPathNotFound);
  EXPECT_EQ(dos::DeleteFile(dir.path()), dos::kAccessDenied);  // a directory
  // POSIX rename silently overwrites an existing target. The DOS rule is to refuse, and B.TXT must
  // still hold "b" afterwards.
  EXPECT_EQ(dos::RenameFile(dir / "A.TXT", dir / "B.TXT"), dos::kAccessDenied);
  EXPECT_EQ(ReadFile(dir / "B.TXT"), "b");
  EXPECT_EQ(dos::RenameFile(dir / "MISSING.TXT", dir / "C.TXT"), dos::kFileNotFound);
  EXPECT_EQ(dos::RenameFile(dir / "A.TXT", dir / "C.TXT"), dos::kNoError);
  EXPECT_EQ(ReadFile(dir / "C.TXT"), "a");
  EXPECT_FALSE(Exists(dir / "A.TXT"));
  // DOS names, case-blind
  ScopedEnv drive("KESTRUNE_DRIVE_W", dir.path().c_str());
  // The file on disk is C.TXT, so the source is found only by matching case-blind. The new name
  // has no entry to match and is taken as written.
  EXPECT_EQ(dos::RenameFile("W:\\c.txt", "W:\\D.TXT"), dos::kNoError);
  EXPECT_EQ(dos::DeleteFile("w:\\d.txt"), dos::kNoError);
  // For an unmapped letter ToHostPath gives a path below /dev/null, here
  // /dev/null/unmapped-drive-X/d.txt. As /dev/null is no directory, the result is path not found
  // and not file not found.
  EXPECT_EQ(dos::DeleteFile("X:\\d.txt"), dos::kPathNotFound);  // unmapped drive
}

TEST(DeleteRenameTest, ADeviceIsNeverDeletedOrRenamed) {
  // DELETE NUL under DOS deletes nothing; here NUL is /dev/null, whose node
  // must stay. A node of the null device in the scratch directory stands in.
  ScratchDir dir;
  const std::string node = dir / "NULLDEV";
  // Making a character device takes a privilege that ordinary users lack, so the test skips itself
  // for them. Device 1:3 is the null device on Linux.
  if (mknod(node.c_str(), S_IFCHR | 0666, makedev(1, 3)) != 0)
    GTEST_SKIP() << "no permission to make a device node";
  EXPECT_EQ(dos::DeleteFile(node), dos::kAccessDenied);
  EXPECT_EQ(dos::RenameFile(node, dir / "MOVED"), dos::kAccessDenied);
  // Both calls must leave the node in place. On a real /dev/null, a delete or a rename by root
  // would break the whole host.
  EXPECT_TRUE(Exists(node));
  EXPECT_FALSE(Exists(dir / "MOVED"));
}

TEST(DeleteRenameTest, RenameMayChangeTheCaseOfAName) {
  ScratchDir dir;
  WriteFile(dir / "upload.zip", "u");
  WriteFile(dir / "other.zip", "o");
  // Looked up without regard to case, the new name finds the source itself. That has to count as a
  // change of case and not as a target that already exists.
  EXPECT_EQ(dos::RenameFile(dir / "upload.zip", dir / "UPLOAD.ZIP"), dos::kNoError);
  EXPECT_TRUE(Exists(dir / "UPLOAD.ZIP"));
  EXPECT_FALSE(Exists(dir / "upload.zip"));
  // The exact same name changes nothing, so it is refused like any existing target.
  EXPECT_EQ(dos::RenameFile(dir / "UPLOAD.ZIP", dir / "UPLOAD.ZIP"), dos::kAccessDenied);
  // OTHER.ZIP matches other.zip, which is a different file, so the case-blind match here means a
  // real collision.
  EXPECT_EQ(dos::RenameFile(dir / "UPLOAD.ZIP", dir / "OTHER.ZIP"), dos::kAccessDenied);
  EXPECT_EQ(ReadFile(dir / "other.zip"), "o");
  // Two hard links share one inode, so comparing inodes alone would take this for a change of
  // case. POSIX rename does nothing and reports success for two links to one file, which would
  // leave both names in place under a kNoError.
  ASSERT_EQ(link((dir / "other.zip").c_str(), (dir / "hard.zip").c_str()), 0);
  EXPECT_EQ(dos::RenameFile(dir / "other.zip", dir / "hard.zip"), dos::kAccessDenied);
  EXPECT_TRUE(Exists(dir / "other.zip"));
  // A DOS name with a drive and no directory: the new name is the part after
  // "W:", in the drive's directory.
  ScopedEnv drive("KESTRUNE_DRIVE_W", dir.path().c_str());
  EXPECT_EQ(dos::RenameFile("W:UPLOAD.ZIP", "W:Upload.Zip"), dos::kNoError);
  EXPECT_TRUE(Exists(dir / "Upload.Zip"));
  EXPECT_FALSE(Exists(dir / "UPLOAD.ZIP"));
  EXPECT_FALSE(Exists(dir / "W:Upload.Zip"));
}

// The replaced file keeps its permissions and (when the caller may give
// them, as root can) its owner: a configuration saved by root stays
// readable for the host's user.
TEST(ReplaceFileTest, KeepsTheReplacedFilesModeAndOwner) {
  ScratchDir dir;
  WriteFile(dir / "KESTRUNE.INI", "old");
  chmod((dir / "KESTRUNE.INI").c_str(), 0644);
  // Only root may give a file to another owner, so the ownership half of the test runs for root
  // alone. The mode half runs for everyone.
  const bool root = geteuid() == 0;
  if (root) {
    ASSERT_EQ(chown((dir / "KESTRUNE.INI").c_str(), 4321, 4321), 0);
  }
  WriteFile(dir / "KESTRUNE.IN~", "new");
  // The new file starts with narrower permissions than the old one. A bare rename would carry 0600
  // over to the target, and the check for 0644 below would fail.
  chmod((dir / "KESTRUNE.IN~").c_str(), 0600);
  EXPECT_EQ(dos::ReplaceFile(dir / "KESTRUNE.IN~", dir / "KESTRUNE.INI"), dos::kNoError);
  struct stat st;
  ASSERT_EQ(stat((dir / "KESTRUNE.INI").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0644u);
  if (root) {
    EXPECT_EQ(st.st_uid, 4321u);
    EXPECT_EQ(st.st_gid, 4321u);
  }
  EXPECT_EQ(ReadFile(dir / "KESTRUNE.INI"), "new");
}

TEST(ReplaceFileTest, SwitchesTargetContentAndFailsCleanly) {
  ScratchDir dir;
  WriteFile(dir / "PCBOARD.NEW", "new contents");
  WriteFile(dir / "PCBOARD.DAT", "old contents");
  struct stat before;
  // The inode is taken before the replace because the name PCBOARD.NEW is gone afterwards.
  ASSERT_EQ(stat((dir / "PCBOARD.NEW").c_str(), &before), 0);
  EXPECT_EQ(dos::ReplaceFile(dir / "PCBOARD.NEW", dir / "PCBOARD.DAT"), dos::kNoError);
  EXPECT_EQ(ReadFile(dir / "PCBOARD.DAT"), "new contents");
  EXPECT_FALSE(Exists(dir / "PCBOARD.NEW"));
  struct stat after;
  ASSERT_EQ(stat((dir / "PCBOARD.DAT").c_str(), &after), 0);
  EXPECT_EQ(after.st_ino, before.st_ino);  // one rename, not a copy

  // Onto a missing target it simply renames.
  WriteFile(dir / "X.NEW", "x");
  EXPECT_EQ(dos::ReplaceFile(dir / "X.NEW", dir / "X.DAT"), dos::kNoError);
  EXPECT_EQ(ReadFile(dir / "X.DAT"), "x");

  // Failures leave both files as they were.
  EXPECT_EQ(dos::ReplaceFile(dir / "MISSING", dir / "X.DAT"), dos::kFileNotFound);
  EXPECT_EQ(ReadFile(dir / "X.DAT"), "x");
  // An entry inside SUBDIR is the way to get the directory: WriteFile is relied on to make the
  // parent. The directory then serves once as target and once as source.
  WriteFile(dir / "SUBDIR/F", "");
  WriteFile(dir / "Y.NEW", "y");
  EXPECT_EQ(dos::ReplaceFile(dir / "Y.NEW", dir / "SUBDIR"), dos::kAccessDenied);
  EXPECT_EQ(dos::ReplaceFile(dir / "SUBDIR", dir / "X.DAT"), dos::kAccessDenied);
  // A missing target is fine, as X.DAT showed above, but its directory has to exist.
  EXPECT_EQ(dos::ReplaceFile(dir / "Y.NEW", dir / "NODIR/X.DAT"), dos::kPathNotFound);
  EXPECT_EQ(ReadFile(dir / "Y.NEW"), "y");
  EXPECT_EQ(ReadFile(dir / "X.DAT"), "x");

  // A device or a FIFO is no file to replace.
  int master = -1, slave = -1;
  // A pseudo-terminal gives a real character device without root rights, unlike the mknod used in
  // the device test.
  ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
  // ttyname returns a buffer of the C library that later calls may overwrite, so the name is
  // copied into a string.
  const std::string device = ttyname(slave);
  ASSERT_EQ(mkfifo((dir / "PIPE").c_str(), 0644), 0);
  for (const std::string& target : {device, dir / "PIPE"}) {
    SCOPED_TRACE(target);
    EXPECT_EQ(dos::ReplaceFile(dir / "Y.NEW", target), dos::kAccessDenied);
    struct stat st;
    // lstat looks at the node itself: a replace that had wrongly gone through would leave a
    // regular file under this name.
    ASSERT_EQ(lstat(target.c_str(), &st), 0);
    EXPECT_FALSE(S_ISREG(st.st_mode));
  }
  EXPECT_EQ(ReadFile(dir / "Y.NEW"), "y");
  // The terminal's entry under /dev/pts lasts only as long as the pair is open, so both ends are
  // closed after the last check on it.
  close(slave);
  close(master);
}

TEST(DirectoryTest, MakeAndRemove) {
  ScratchDir dir;
  EXPECT_EQ(dos::MakeDirectory(dir / "WORK001"), dos::kNoError);
  EXPECT_TRUE(dos::IsDirectory(dir / "WORK001"));
  EXPECT_FALSE(dos::IsOrdinaryFile(dir / "WORK001"));
  EXPECT_EQ(dos::GetAttributes(dir / "WORK001"), dos::kAttrDirectory | dos::kAttrArchive);
  // An existing directory is an error of its own and not a quiet success, so a caller can tell
  // whether it made the directory.
  EXPECT_EQ(dos::MakeDirectory(dir / "WORK001"), dos::kAccessDenied);
  EXPECT_EQ(dos::MakeDirectory(dir / "NO/WORK002"), dos::kPathNotFound);
  WriteFile(dir / "WORK001/F.TXT", "f");
  EXPECT_EQ(dos::RemoveDirectory(dir / "WORK001"), dos::kAccessDenied);  // not empty
  // A plain file is no directory to this call, so it answers as if the path were missing and
  // leaves the file alone.
  EXPECT_EQ(dos::RemoveDirectory(dir / "WORK001/F.TXT"), dos::kPathNotFound);
  EXPECT_EQ(dos::RemoveDirectory(dir / "NOWHERE"), dos::kPathNotFound);
  EXPECT_EQ(dos::DeleteFile(dir / "WORK001/F.TXT"), dos::kNoError);
  {
    // The extra block limits how long WORK001 is the current directory. POSIX would let an empty
    // current directory be removed, while DOS refuses with its own code. The directory is empty by
    // now, so the code can come from nothing else.
    testing_support::ScopedCwd cwd(dir / "WORK001");
    EXPECT_EQ(dos::RemoveDirectory(dir / "WORK001"), dos::kCurrentDirectory);
  }
  EXPECT_EQ(dos::RemoveDirectory(dir / "WORK001"), dos::kNoError);
  EXPECT_FALSE(dos::EntryExists(dir / "WORK001"));
  EXPECT_EQ(dos::MakeDirectory("Q:\\WORK"), dos::kPathNotFound);  // unmapped drive
}

TEST(AttributesTest, QueriesAndSizes) {
  ScratchDir dir;
  WriteFile(dir / "FILE.TXT", "12345");
  WriteFile(dir / ".profile", "");
  // A missing entry gives -1, which cannot be mistaken for a mask without attributes, since that
  // would be 0.
  EXPECT_EQ(dos::GetAttributes(dir / "MISSING"), -1);
  // The leading dot of a host name stands for the hidden attribute.
  EXPECT_EQ(dos::GetAttributes(dir / ".profile"), dos::kAttrArchive | dos::kAttrHidden);
  EXPECT_EQ(dos::GetAttributes(dir / "file.txt"), dos::kAttrArchive);  // case-blind
  EXPECT_EQ(dos::FileSize(dir / "FILE.TXT"), 5);
  // A size of -1 means "not an ordinary file" as well as "missing". An empty file gives 0, so
  // callers must test for a negative value and not for zero.
  EXPECT_EQ(dos::FileSize(dir.path()), -1);
  EXPECT_EQ(dos::FileSize(dir / "MISSING"), -1);
  EXPECT_TRUE(dos::IsOrdinaryFile(dir / "FILE.TXT"));
  EXPECT_FALSE(dos::IsOrdinaryFile(dir / "MISSING"));
  EXPECT_FALSE(dos::EntryExists(dir / "MISSING"));
  EXPECT_EQ(dos::SetAttributes(dir / "MISSING", 0), dos::kFileNotFound);
  // Read-only on a directory is accepted but not carried out: the next check finds the bit still
  // off. Clearing the write bits would stop users from making files in it.
  EXPECT_EQ(dos::SetAttributes(dir.path(), dos::kAttrReadOnly), dos::kNoError);
  EXPECT_EQ(dos::GetAttributes(dir.path()) & dos::kAttrReadOnly, 0);
}

TEST(CopyFileTest, CopiesKeepsDateAndRefusesItself) {
  ScratchDir dir;
  // The length is given because of the NUL inside, where a plain C string would end after four
  // bytes. The 15 bytes are 14 written ones and the literal's own closing NUL. NUL, CR LF and
  // Ctrl-Z would each expose a copy done as text.
  WriteFile(dir / "UPLOAD.ZIP", std::string("PK\3\4\0binary\r\n\x1A", 15));
  ASSERT_EQ(testing_support::Shell("touch -d '2001-02-03 04:05:06' '" + dir / "UPLOAD.ZIP" + "'"), 0);
  // The old content has 24 bytes against 15 new ones, so a copy that did not cut the target would
  // leave 9 old bytes at the end.
  WriteFile(dir / "WORK/OLD.ZIP", "much longer old contents");
  EXPECT_EQ(dos::CopyFile(dir / "UPLOAD.ZIP", dir / "WORK/OLD.ZIP"), dos::kNoError);
  EXPECT_EQ(ReadFile(dir / "WORK/OLD.ZIP"), ReadFile(dir / "UPLOAD.ZIP"));
  uint16_t d1, t1, d2, t2;
  ASSERT_TRUE(dos::GetFileDateTime(dir / "UPLOAD.ZIP", &d1, &t1));
  ASSERT_TRUE(dos::GetFileDateTime(dir / "WORK/OLD.ZIP", &d2, &t2));
  // The source was dated 2001, so equal words show that the copy took over the modification time
  // and did not get the time of copying.
  EXPECT_EQ(d1, d2);
  EXPECT_EQ(t1, t2);
  EXPECT_EQ(dos::CopyFile(dir / "UPLOAD.ZIP", dir / "WORK/NEW.ZIP"), dos::kNoError);
  EXPECT_EQ(ReadFile(dir / "WORK/NEW.ZIP"), ReadFile(dir / "UPLOAD.ZIP"));

  // In another case the target is still the source file. Opening it for writing would empty it
  // before a byte was read.
  EXPECT_EQ(dos::CopyFile(dir / "UPLOAD.ZIP", dir / "upload.zip"), dos::kAccessDenied);
  EXPECT_EQ(ReadFile(dir / "UPLOAD.ZIP").size(), 15u);  // not emptied
  EXPECT_EQ(dos::CopyFile(dir / "MISSING", dir / "X"), dos::kFileNotFound);
  EXPECT_EQ(dos::CopyFile(dir / "WORK", dir / "X"), dos::kAccessDenied);
  EXPECT_EQ(dos::CopyFile(dir / "UPLOAD.ZIP", dir / "WORK"), dos::kAccessDenied);
  EXPECT_EQ(dos::CopyFile(dir / "UPLOAD.ZIP", dir / "NODIR/X"), dos::kPathNotFound);
  // Copying into a device is allowed, unlike replacing one: the bytes go to /dev/null and the
  // device stays.
  EXPECT_EQ(dos::CopyFile(dir / "UPLOAD.ZIP", "NUL"), dos::kNoError);
  // Each write to /dev/full fails with ENOSPC, which gives the disk-full answer without filling a
  // disk. Hosts without the device skip the check.
  if (access("/dev/full", W_OK) == 0) {
    EXPECT_EQ(dos::CopyFile(dir / "UPLOAD.ZIP", "/dev/full"), dos::kDiskFull);
  }
}

// DOS date and time words for a local time.
time_t LocalSeconds(int y, int mo, int d, int h, int mi, int s) {
  struct tm tm {};
  tm.tm_year = y - 1900;
  tm.tm_mon = mo - 1;
  tm.tm_mday = d;
  tm.tm_hour = h;
  tm.tm_min = mi;
  tm.tm_sec = s;
  // A negative value leaves it to mktime whether daylight saving time applies on that date. A
  // fixed 0 would move summer cases such as the one in June by an hour in zones that have it.
  tm.tm_isdst = -1;
  return mktime(&tm);
}

// Each row holds a local time and the DOS time expected from it. DOS counts seconds in steps of
// two, so 31 becomes 30, and its years run from 1980 to 2107. Earlier times become the first
// moment of that range, later ones the last, 23:59:58 on 31 December 2107.
TEST(DosDateTest, ConvertsAndClamps) {
  struct Case {
    int y, mo, d, h, mi, s;
    int dy, dmo, dd, dh, dmi, ds;
  } cases[] = {
      {1995, 6, 15, 13, 45, 31, 1995, 6, 15, 13, 45, 30},
      {1980, 1, 1, 0, 0, 0, 1980, 1, 1, 0, 0, 0},
      {2107, 12, 31, 23, 59, 59, 2107, 12, 31, 23, 59, 58},
      {2024, 2, 29, 12, 0, 1, 2024, 2, 29, 12, 0, 0},
      {1970, 1, 2, 10, 0, 0, 1980, 1, 1, 0, 0, 0},
      {1979, 12, 31, 23, 59, 59, 1980, 1, 1, 0, 0, 0},
      {2108, 1, 1, 0, 0, 0, 2107, 12, 31, 23, 59, 58},
      {2120, 5, 5, 5, 5, 5, 2107, 12, 31, 23, 59, 58},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.y);
    time_t t = LocalSeconds(c.y, c.mo, c.d, c.h, c.mi, c.s);
    // mktime reports failure as -1, so no row may stand for that very second.
    ASSERT_NE(t, static_cast<time_t>(-1));
    uint16_t date = 0, time = 0;
    dos::ToDosDateTime(t, &date, &time);
    // The date word holds the year since 1980 in the top 7 bits, then 4 bits of month and 5 of
    // day. The time word holds 5 bits of hour, 6 of minute and 5 of half seconds. For 1995-06-15
    // 13:45:30 they are 15, 6, 15 and 13, 45, 15, which makes 0x1ECF and 0x6DAF.
    EXPECT_EQ(date, ((c.dy - 1980) << 9) | (c.dmo << 5) | c.dd);
    EXPECT_EQ(time, (c.dh << 11) | (c.dmi << 5) | (c.ds / 2));
  }
  // At 2 to the power of 62 seconds the year no longer fits the int in struct tm, so the C library
  // cannot break the time down. The clamp must still choose the right end of the range by the
  // sign.
  uint16_t date = 0, time = 0;
  dos::ToDosDateTime(static_cast<time_t>(-1) << 62, &date, &time);  // far before: no crash
  EXPECT_EQ(date, (0 << 9) | (1 << 5) | 1);
  dos::ToDosDateTime(static_cast<time_t>(1) << 62, &date, &time);  // beyond any calendar
  EXPECT_EQ(date, (127 << 9) | (12 << 5) | 31);
}

TEST(DosDateTest, FileDatesComeFromTheModificationTime) {
  ScratchDir dir;
  WriteFile(dir / "OLD.TXT", "");
  WriteFile(dir / "FUTURE.TXT", "");
  ASSERT_EQ(testing_support::Shell("touch -d '1970-01-05 00:00:00' '" + dir / "OLD.TXT" + "'"), 0);
  ASSERT_EQ(testing_support::Shell("touch -d '2120-01-01 00:00:00' '" + dir / "FUTURE.TXT" + "'"), 0);
  uint16_t date = 0, time = 0;
  ASSERT_TRUE(dos::GetFileDateTime(dir / "OLD.TXT", &date, &time));
  EXPECT_EQ(date, (0 << 9) | (1 << 5) | 1);
  // Clamping moves the whole moment, so the time word falls to midnight together with the date.
  EXPECT_EQ(time, 0);
  ASSERT_TRUE(dos::GetFileDateTime(dir / "future.txt", &date, &time));
  EXPECT_EQ(date, (127 << 9) | (12 << 5) | 31);
  // The false return is the only sign of a missing file, as the two words have no value set aside
  // for it.
  EXPECT_FALSE(dos::GetFileDateTime(dir / "MISSING", &date, &time));
}

}  // namespace

namespace {

// Host and configuration files that the sysop made links: a rewrite
// replaces what the link names and the link stays; a link with a relative
// text is taken from its own directory, also through a chain of links.
TEST(HostLinkTest, RewritesReplaceTheTargetAndKeepTheLink) {
  ScratchDir dir;
  const std::string store = dir / "store";
  WriteFile(store + "/REAL.INI", "old\r\n");
  std::filesystem::create_directories(dir / "tester");
  // The text of this link counts from tester/, where the link lies. Taken from the process's
  // current directory it would lead elsewhere.
  ASSERT_EQ(symlink("../store/REAL.INI", (dir / "tester/MIDDLE.INI").c_str()), 0);
  ASSERT_EQ(symlink((dir / "tester/MIDDLE.INI").c_str(), (dir / "tester/KESTRUNE.INI").c_str()), 0);
  // The chain is KESTRUNE.INI, then MIDDLE.INI, then the relative text joined to MIDDLE.INI's
  // directory. The ".." stays in the result, since paths are joined as text and not tidied up.
  EXPECT_EQ(dos::FollowLinks(dir / "tester/KESTRUNE.INI"), dir / "tester/../store/REAL.INI");
  EXPECT_EQ(dos::FollowLinks(store + "/REAL.INI"), store + "/REAL.INI");

  WriteFile(dir / "tester/NEW.TMP", "new\r\n");
  // A bare rename onto KESTRUNE.INI would replace the link and leave REAL.INI old, so the target
  // has to be worked out first. Both links are checked because either one could be overwritten.
  EXPECT_EQ(dos::ReplaceFile(dir / "tester/NEW.TMP", dir / "tester/KESTRUNE.INI"), dos::kNoError);
  EXPECT_EQ(ReadFile(store + "/REAL.INI"), "new\r\n");
  EXPECT_TRUE(std::filesystem::is_symlink(dir / "tester/KESTRUNE.INI"));
  EXPECT_TRUE(std::filesystem::is_symlink(dir / "tester/MIDDLE.INI"));
  EXPECT_FALSE(Exists(dir / "tester/NEW.TMP"));

  // ReplaceTextFile writes DOS line ends: the single "\n" given here arrives as "\r\n".
  EXPECT_TRUE(dos::ReplaceTextFile(dir / "tester/KESTRUNE.INI", "text\n"));
  EXPECT_EQ(ReadFile(store + "/REAL.INI"), "text\r\n");
  EXPECT_TRUE(std::filesystem::is_symlink(dir / "tester/KESTRUNE.INI"));
  // No temporary file is left on either side of the link.
  for (const std::string& d : {store, dir / "tester"})
    for (const auto& e : std::filesystem::directory_iterator(d))
      EXPECT_EQ(e.path().filename().string().find(".~"), std::string::npos) << e.path();

  EXPECT_EQ(dos::AppendToTextFile(dir / "tester/KESTRUNE.INI", "more\r\n"), dos::kNoError);
  EXPECT_EQ(ReadFile(store + "/REAL.INI"), "text\r\nmore\r\n");
  EXPECT_TRUE(std::filesystem::is_symlink(dir / "tester/KESTRUNE.INI"));
}

// A link to a file on another file system (here /dev/shm, when it is one):
// the new content is copied beside the target first.
TEST(HostLinkTest, ALinkToAnotherFileSystem) {
  ScratchDir dir;
  struct stat a, b;
  // rename works only within one file system. With equal device numbers the test would repeat the
  // plain case, so it is skipped.
  if (stat("/dev/shm", &b) != 0 || stat(dir.path().c_str(), &a) != 0 || a.st_dev == b.st_dev)
    GTEST_SKIP() << "no second file system at hand";
  // The process id keeps runs at the same time from sharing one target.
  const std::string target = "/dev/shm/kestrune-link-test-" + std::to_string(getpid());
  WriteFile(target, "old");
  ASSERT_EQ(symlink(target.c_str(), (dir / "CALLER.LOG").c_str()), 0);
  WriteFile(dir / "NEW.TMP", "new");
  EXPECT_EQ(dos::ReplaceFile(dir / "NEW.TMP", dir / "CALLER.LOG"), dos::kNoError);
  EXPECT_EQ(ReadFile(target), "new");
  EXPECT_TRUE(std::filesystem::is_symlink(dir / "CALLER.LOG"));
  EXPECT_FALSE(Exists(dir / "NEW.TMP"));
  // The target lies outside the scratch directory, so it has to be removed by hand.
  std::filesystem::remove(target);
}

// A piece of text goes where a reader of DOS text finds it, and a write the
// disk does not take (the file size limit stands in for a full disk) leaves
// the file exactly as it was.
TEST(AppendToTextFileTest, InFrontOfCtrlZAndWholeOrNotAtAll) {
  ScratchDir dir;
  const std::string file = dir / "LISTING.LST";
  // In every row the entry goes in front of the first Ctrl-Z, where a DOS reader stops, and what
  // follows that byte is kept. A last line without an end gets its CR LF first, so that the entry
  // starts on a line of its own.
  struct Case {
    const char* name;
    std::string before, after;
  } cases[] = {
      {"missing file", "", "ENTRY\r\n"},
      {"whole lines", "OLD\r\n", "OLD\r\nENTRY\r\n"},
      {"no line end", "OLD", "OLD\r\nENTRY\r\n"},
      {"Ctrl-Z", "OLD\r\n\x1a", "OLD\r\nENTRY\r\n\x1a"},
      {"Ctrl-Z, no line end", "OLD\x1a\x1a", "OLD\r\nENTRY\r\n\x1a\x1a"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each row starts without the file. An empty `before` then means that it is missing, and the
    // append has to create it.
    std::filesystem::remove(file);
    if (!c.before.empty()) WriteFile(file, c.before);
    EXPECT_EQ(dos::AppendToTextFile(file, "ENTRY\r\n"), dos::kNoError);
    EXPECT_EQ(ReadFile(file), c.after);
  }

  // The old file has 107 bytes with the Ctrl-Z at offset 102. The entry of 82 bytes would end at
  // 184, past the limit of 150, so a write at that place could put down 48 bytes before it stops.
  // Those bytes must not stay.
  const std::string before = std::string(100, 'x') + "\r\n\x1a" + "TAIL";
  WriteFile(file, before);
  // The limit holds for a whole process and cannot be raised again by an ordinary user, so it is
  // set in a child only.
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // Unless ignored, SIGXFSZ would kill the child at the limit. Ignored, the write fails with an
    // error that AppendToTextFile can handle.
    std::signal(SIGXFSZ, SIG_IGN);
    rlimit limit{150, 150};
    setrlimit(RLIMIT_FSIZE, &limit);
    // _exit leaves without running the exit handlers and buffered output that the child has
    // inherited from the test program. The result travels in the exit code.
    _exit(dos::AppendToTextFile(file, std::string(80, 'e') + "\r\n") == dos::kDiskFull ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the write did not fail as full";
  EXPECT_EQ(ReadFile(file), before) << "a torn entry stays";

  MakeReadOnly(file);
  EXPECT_EQ(dos::AppendToTextFile(file, "ENTRY\r\n"), dos::kAccessDenied);
  EXPECT_EQ(ReadFile(file), before);
}

// Locks between processes: a region or a lock file that another process
// holds is waited for, up to the time given; a lock file is removed when
// its holder lets go, and the next holder makes it anew.
TEST(FileLockTest, ExclusiveBetweenProcesses) {
  ScratchDir dir;
  const std::string lockFile = dir / "WORK000.LCK";
  const std::string listing = dir / "PUBLIC.LST";
  WriteFile(listing, "");
  // `ready` tells the parent that the child holds both locks, and closing `release` tells the
  // child to let go. Without the first signal the parent might try the locks before the child has
  // them.
  int ready[2], release[2];
  ASSERT_EQ(pipe(ready), 0);
  ASSERT_EQ(pipe(release), 0);
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    close(ready[0]);
    // The child must close its own copy of the write end. Otherwise its read on `release` would
    // never see the end of the pipe and the child would wait for ever.
    close(release[1]);
    dos::FileLock a, b;
    // The region is a single byte at offset 2 to the power of 62, far beyond any content. POSIX
    // allows locks past the end of a file, so it works as a mark between processes and never
    // covers real data.
    char ok = a.LockFile(lockFile, 0) && b.LockRegion(listing, 1LL << 62, 1, 0) ? 'y' : 'n';
    if (write(ready[1], &ok, 1) != 1) _exit(1);
    char c;
    while (read(release[0], &c, 1) > 0) {
    }
    // _exit runs no destructors, so `a` and `b` are never released in an orderly way. The locks
    // have to go with the process, as they would after a crash.
    _exit(0);
  }
  // With the parent's copy closed, the read below returns 0 if the child dies early, and does not
  // hang.
  close(ready[1]);
  close(release[0]);
  char ok = 'n';
  ASSERT_EQ(read(ready[0], &ok, 1), 1);
  ASSERT_EQ(ok, 'y');

  dos::FileLock mine;
  EXPECT_FALSE(mine.LockFile(lockFile, 200)) << "two holders of one work directory";
  EXPECT_FALSE(mine.LockRegion(listing, 1LL << 62, 1, 200));
  // The posting lock does not stand in the way of an append.
  EXPECT_EQ(dos::AppendToTextFile(listing, "ENTRY\r\n"), dos::kNoError);

  // Released in a moment: the waiter gets it.
  std::thread letGo([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    close(release[1]);
  });
  // The wait starts while the child still holds the lock, so success shows that LockFile keeps
  // trying and does not give up after its first attempt.
  EXPECT_TRUE(mine.LockFile(lockFile, 10000));
  letGo.join();
  int status = 0;
  // Once the child has been reaped, its lock on the region is gone as well, so the attempt below
  // can do with no waiting time.
  waitpid(child, &status, 0);
  EXPECT_TRUE(Exists(lockFile));
  dos::FileLock again;
  EXPECT_TRUE(again.LockRegion(listing, 1LL << 62, 1, 0));
  // The lock file must be there while `mine` holds it and vanish on Release. A leftover file would
  // look like a work directory still in use.
  mine.Release();
  EXPECT_FALSE(Exists(lockFile)) << "the lock file stays behind";
  EXPECT_EQ(ReadFile(listing), "ENTRY\r\n");
}

}  // namespace
