/*
 * Builds test archives in two ways: ZIP and LZH images composed in memory field by field, and
 * archives made by running command-line archivers. MakeArchive writes the files into a staging
 * directory beside the target, joins their quoted names into one shell command, runs it and
 * removes the directory; LZH goes through LzhBytes instead. The archivers are found through PATH,
 * so an ArchiverPath has to be alive before the call it is meant to affect.
 */
#include "tests/support/archive_maker.h"

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>

#include "shared/executor.h"
#include "tests/support/archive_bytes.h"
#include "tests/support/test_support.h"

namespace testing_support {

namespace {

std::string ShellQuote(const std::string& s) {
  // A single quote cannot be escaped inside single quotes, so each one closes the string, adds an
  // escaped quote and reopens it: a'b becomes 'a'\''b'.
  std::string out = "'";
  for (char c : s) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

}  // namespace

std::string SevenZipProgram() {
  return kestrune::FindOnPath("7z").empty() ? "7zz" : "7z";
}

std::string ZipBytes(const std::vector<ArchiveEntry>& entries, ZipHost host) {
  // The directory records collect in central while out grows, since each needs its local header's
  // offset and all of them must follow the last entry's data.
  std::string out, central;
  const uint16_t dosTime = 0x6000, dosDate = 0x5A21;  // a date in 2025
  for (const ArchiveEntry& e : entries) {
    uint32_t offset = static_cast<uint32_t>(out.size());
    uint32_t crc = Crc32(e.data);
    Put32(out, 0x04034b50);
    Put16(out, 10);  // version needed
    Put16(out, 0);   // flags
    Put16(out, 0);   // stored
    Put16(out, dosTime);
    Put16(out, dosDate);
    Put32(out, crc);
    Put32(out, static_cast<uint32_t>(e.data.size()));
    Put32(out, static_cast<uint32_t>(e.data.size()));
    Put16(out, static_cast<uint32_t>(e.name.size()));
    Put16(out, 0);
    out += e.name;
    out += e.data;

    Put32(central, 0x02014b50);
    Put16(central, host == ZipHost::kUnix ? 0x0300 | 30 : 20);  // made by Unix 3.0, DOS 2.0
    Put16(central, 10);
    Put16(central, 0);
    Put16(central, 0);
    Put16(central, dosTime);
    Put16(central, dosDate);
    Put32(central, crc);
    Put32(central, static_cast<uint32_t>(e.data.size()));
    Put32(central, static_cast<uint32_t>(e.data.size()));
    Put16(central, static_cast<uint32_t>(e.name.size()));
    Put16(central, 0);  // extra
    Put16(central, 0);  // comment
    Put16(central, 0);  // disk
    Put16(central, 0);  // internal attributes
    uint32_t mode = e.symlink ? 0120777u : 0100644u;
    // A Unix host keeps the mode in the upper 16 bits: 0100644 is 0x81A4 and is stored as
    // 0x81A40000.
    Put32(central, host == ZipHost::kUnix ? mode << 16 : 0x20u);  // DOS: the archive bit
    Put32(central, offset);
    central += e.name;
  }
  PutZipDirectory(out, central, entries.size());
  return out;
}

std::string LzhBytes(const std::vector<ArchiveEntry>& entries) {
  std::string out;
  for (const ArchiveEntry& e : entries) {
    std::string body = "-lh0-";
    Put32(body, static_cast<uint32_t>(e.data.size()));
    Put32(body, static_cast<uint32_t>(e.data.size()));
    Put16(body, 0x6000);  // time
    Put16(body, 0x5A21);  // date
    body += static_cast<char>(0x20);  // attribute
    body += static_cast<char>(0);     // level 0
    body += static_cast<char>(e.name.size());
    body += e.name;
    Put16(body, Crc16(e.data));
    unsigned sum = 0;
    for (unsigned char c : body) sum += c;
    // Size and checksum cover body but not these two leading bytes. The fixed fields take 22
    // bytes, so a 3-byte name gives 25, and a name may have at most 233 bytes to fit the one-byte
    // size.
    out += static_cast<char>(body.size());
    out += static_cast<char>(sum & 0xFF);
    out += body;
    out += e.data;
  }
  // A header size of zero ends the archive.
  out += '\0';
  return out;
}

void MakeArchive(const std::string& type, const std::string& path,
                 const std::vector<ArchiveEntry>& files, const ArchiveOptions& options) {
  namespace fs = std::filesystem;
  if (type == "LZH") {
    WriteFile(path, LzhBytes(files));
    return;
  }
  fs::path target = fs::absolute(path);
  fs::path staging = target.parent_path() / (target.filename().string() + ".staging");
  fs::remove_all(staging);
  // The names stored as they are, and those to be encrypted.
  std::string plain, secret;
  for (size_t i = 0; i < files.size(); ++i) {
    const ArchiveEntry& f = files[i];
    WriteFile((staging / f.name).string(), f.data);
    // With a password and plainEntries 1, file 0 goes to plain and the later ones to secret;
    // without a password all go to plain.
    const bool encrypted = !options.password.empty() && i >= options.plainEntries;
    (encrypted ? secret : plain) += " " + ShellQuote(f.name);
  }
  // The archivers add to an archive that already exists, so entries of an old target would survive
  // in the new one.
  fs::remove(target);
  const std::string cd = "cd " + ShellQuote(staging.string()) + " && ";
  const std::string out = ShellQuote(target.string());
  const std::string password = ShellQuote(options.password);
  const std::string sevenZip = SevenZipProgram() + " a -bd -bso0 -bsp0 ";
  // Adds to one archive: first the plain names, then the encrypted ones.
  auto twice = [&](const std::string& plainCommand, const std::string& secretCommand) {
    std::string c;
    if (!plain.empty()) c += cd + plainCommand + plain;
    // The second cd works from inside the staging directory because its path is absolute; && keeps
    // a failed first step from being hidden by the second.
    if (!secret.empty()) c += std::string(c.empty() ? "" : " && ") + cd + secretCommand + secret;
    return c;
  };
  std::string command;
  if (type == "ZIP" && options.zipMethod.empty()) {
    command = twice("zip -q -X " + out, "zip -q -X -P " + password + " " + out);
  } else if (type == "ZIP") {
    const std::string zip = sevenZip + "-tzip -mm=" + options.zipMethod + " " + out;
    command = twice(zip, sevenZip + "-tzip -mem=AES256 -p" + password + " " + out);
  } else if (type == "ARJ") {
    // arj appends .ARJ to a name without that extension: make it, then move.
    command = "exec >/dev/null; " +
              twice("arj a -y _made.arj", "arj a -y -g" + password + " _made.arj") +
              " && mv _made.arj " + out;
  } else if (type == "7Z") {
    // Both endings carry a space because the archive path is appended directly.
    std::string secretFlags = "-p" + password + (options.encryptNames ? " -mhe=on " : " ");
    command = twice(sevenZip + "-t7z " + out, sevenZip + "-t7z " + secretFlags + out);
  } else {
    throw std::runtime_error("no archiver for " + type);
  }
  int rc = Shell(command);
  // Runs before the exit status is checked, so a failed archiver leaves no staging directory
  // behind either.
  fs::remove_all(staging);
  if (rc != 0) throw std::runtime_error("making " + path + " failed: " + command);
}

ArchiverPath::ArchiverPath() {
  const char* old = std::getenv("PATH");
  // Tells an unset PATH from an empty one, so the destructor can bring back either state.
  had_ = old != nullptr;
  if (old) old_ = old;
  std::string path = SourceDir() + "/data/install/adapters:" + BinaryDir() + "/test-programs";
  // The colon is added only with an old value, as an empty last element would mean the current
  // directory.
  if (had_) path += ":" + old_;
  setenv("PATH", path.c_str(), 1);
}

// Restores the PATH seen at construction, so overlapping objects must be destroyed in reverse
// order.
ArchiverPath::~ArchiverPath() {
  if (had_)
    setenv("PATH", old_.c_str(), 1);
  else
    unsetenv("PATH");
}

}  // namespace testing_support
