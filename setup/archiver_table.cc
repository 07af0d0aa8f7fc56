#include "setup/archiver_table.h"

#include <string>

#include "platform/text.h"
#include "shared/executor.h"

namespace setup {
namespace {

using kestrune::ArchiverEntry;
using kestrune::SetField;

const ArchiverText kDosArchivers[kDosArchiverCount] = {
    {"PKZIP", "ZIP", "PKUNZIP.EXE", "PKZIP.EXE", "", "", "", "", "-n -d -o-", "-p -r", "-z <", "-d"},
    {"ARJ", "ARJ", "ARJ.EXE", "ARJ.EXE", "x", "a", "c", "d", "-& -y -n -jo", "-& -y -r", "-z", ""},
    {"LHA", "LZH", "LHA.EXE", "LHA.EXE", "x", "a", "", "d", "/m2", "/m2", "", "/m2"},
    {"RAR", "RAR", "RAR.EXE", "RAR.EXE", "x", "a", "c", "d", "-std -c- -y", "-std -c- -r", "-z",
     "-std -c- -y"},
};

// The Linux tools, as the installed sample configuration sets them up. The
// tester runs "dearchiver dearchivecommand ARCHIVE dearchiveparms WORKDIR/";
// the kestrune- adapters and zipconv are the adapters installed in the
// tester's adapters directory for tools whose options do not fit that line.
// The scan looks for the tool itself (kHostTools), the adapters being part
// of the tester's installation.
const ArchiverText kHostArchivers[] = {
    {"ZIP (Info-ZIP)", "ZIP", "kestrune-zip", "zipconv", "x", "a", "c", "d", "", "", "-z <", ""},
    {"ARJ", "ARJ", "kestrune-arj", "arj", "x", "a", "c", "d", "-y -i", "-e -y", "-z", "-y -p"},
    {"LZH (lhasa)", "LZH", "kestrune-lha", "", "x", "", "", "", "", "", "", ""},
    {"RAR (unar)", "RAR", "kestrune-rar", "", "x", "", "", "", "", "", "", ""},
    {"7-Zip", "7Z", "kestrune-7z", "", "7z", "", "", "", "", "", "", ""},
};
// Each type's tool under every name it has: Debian 12 installs 7-Zip as 7zz;
// RAR is read by unar (bsdtar being its second).
const char* const kHostTools[][2] = {
    {"unzip", nullptr}, {"arj", nullptr}, {"lha", nullptr}, {"unar", nullptr}, {"7z", "7zz"}};

enum Type { kZip, kArj, kLzh, kRar, k7z, kUnknown };

Type TypeOf(std::string_view extension) {
  std::string e;
  for (size_t i = 0; i < extension.size() && i < 3; ++i)
    e.push_back(dos::UpperAscii(extension[i]));
  if (e == "ZIP") return kZip;
  if (e == "ARJ") return kArj;
  if (e == "LZH" || e == "LHA") return kLzh;
  if (e == "RAR") return kRar;
  if (e == "7Z") return k7z;
  return kUnknown;
}

bool Found(const char* program) { return !kestrune::FindOnPath(program).empty(); }

bool HostToolFound(int type) {
  for (const char* name : kHostTools[type])
    if (name && Found(name)) return true;
  return false;
}

const ArchiverText* HostEntry(Type type) { return &kHostArchivers[type]; }

}  // namespace

ArchiverEntry MakeArchiverEntry(const ArchiverText& t) {
  ArchiverEntry e = EmptyArchiverEntry();
  SetField(e.name, t.name);
  SetField(e.extension, t.extension);
  SetField(e.dearchiver, t.dearchiver);
  SetField(e.archiver, t.archiver);
  SetField(e.dearchivecommand, t.dearchivecommand);
  SetField(e.archivecommand, t.archivecommand);
  SetField(e.addcommentcommand, t.addcommentcommand);
  SetField(e.deletefilecommand, t.deletefilecommand);
  SetField(e.dearchiveparms, t.dearchiveparms);
  SetField(e.archiveparms, t.archiveparms);
  SetField(e.addcommentparms, t.addcommentparms);
  SetField(e.deletefileparms, t.deletefileparms);
  return e;
}

ArchiverEntry EmptyArchiverEntry() {
  ArchiverEntry e{};
  return e;
}

const ArchiverText& DosArchiver(int index) { return kDosArchivers[index]; }

void ScanArchivers(kestrune::Configuration& config) {
  config.ArchiverCount = 0;
  auto add = [&](const ArchiverText& text) {
    if (config.ArchiverCount < kestrune::kMaxArchivers)
      config.Archivers[config.ArchiverCount++] = MakeArchiverEntry(text);
  };
  for (int i = 0; i < kDosArchiverCount; ++i) {
    if (Found(kDosArchivers[i].dearchiver)) {
      add(kDosArchivers[i]);
    } else if (HostToolFound(i)) {
      add(kHostArchivers[i]);
    }
  }
  if (HostToolFound(k7z)) add(kHostArchivers[k7z]);
  // Nothing found: the ZIP entry of the Linux tools, which the sysop can
  // install; a DOS program name would name nothing on this system.
  if (config.ArchiverCount == 0) {
    config.Archivers[0] = MakeArchiverEntry(kHostArchivers[kZip]);
    config.ArchiverCount = 1;
  }
}

bool FillKnownType(ArchiverEntry& entry, std::string_view typed) {
  const Type type = TypeOf(typed);
  if (type == kUnknown) return false;
  const ArchiverText* host = HostEntry(type);
  // The DOS values only where the DOS program is there (a DOS system shared
  // with an emulator); otherwise the Linux tool's entry, found or not (its
  // page then says it is not found): a DOS name never works here.
  const bool use_host = type == k7z || !Found(kDosArchivers[type].dearchiver);
  if (use_host) {
    const std::string extension = entry.extension;
    entry = MakeArchiverEntry(*host);
    if (type != kRar && type != k7z) SetField(entry.extension, extension);
    return true;
  }
  const ArchiverText& t = kDosArchivers[type];
  SetField(entry.name, t.name);
  SetField(entry.dearchiver, t.dearchiver);
  SetField(entry.archiver, t.archiver);
  switch (type) {
    case kZip:
      SetField(entry.dearchiveparms, t.dearchiveparms);
      SetField(entry.archiveparms, t.archiveparms);
      SetField(entry.addcommentparms, t.addcommentparms);
      SetField(entry.deletefileparms, t.deletefileparms);
      break;
    case kArj:
      SetField(entry.dearchivecommand, t.dearchivecommand);
      SetField(entry.archivecommand, t.archivecommand);
      SetField(entry.addcommentcommand, t.addcommentcommand);
      SetField(entry.deletefilecommand, t.deletefilecommand);
      SetField(entry.dearchiveparms, t.dearchiveparms);
      SetField(entry.archiveparms, t.archiveparms);
      SetField(entry.addcommentparms, t.addcommentparms);
      break;
    case kLzh:
      SetField(entry.dearchivecommand, t.dearchivecommand);
      SetField(entry.archivecommand, t.archivecommand);
      SetField(entry.deletefilecommand, t.deletefilecommand);
      SetField(entry.dearchiveparms, t.dearchiveparms);
      SetField(entry.archiveparms, t.archiveparms);
      SetField(entry.deletefileparms, t.deletefileparms);
      break;
    case kRar:
      entry = MakeArchiverEntry(t);
      break;
    default:
      break;
  }
  return true;
}

bool DefaultOfType(std::string_view extension, ArchiverEntry& entry) {
  const Type type = TypeOf(extension);
  if (type == kUnknown) return false;
  const bool dos = type != k7z && Found(kDosArchivers[type].dearchiver);
  entry = MakeArchiverEntry(dos ? kDosArchivers[type] : *HostEntry(type));
  return true;
}

bool AddArchiver(kestrune::Configuration& config) {
  if (config.ArchiverCount >= kestrune::kMaxArchivers) return false;
  if (config.ArchiverCount < 0) config.ArchiverCount = 0;
  config.Archivers[config.ArchiverCount++] = EmptyArchiverEntry();
  return true;
}

bool DeleteArchiver(kestrune::Configuration& config, int n) {
  if (config.ArchiverCount <= 1 || n < 1 || n > config.ArchiverCount ||
      config.ArchiverCount > kestrune::kMaxArchivers)
    return false;
  for (int i = n - 1; i + 1 < kestrune::kMaxArchivers; ++i) config.Archivers[i] = config.Archivers[i + 1];
  config.Archivers[kestrune::kMaxArchivers - 1] = EmptyArchiverEntry();
  --config.ArchiverCount;
  return true;
}

}  // namespace setup
