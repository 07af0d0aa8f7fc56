// The run's JSON report.
//
// Choices made:
// - Every check of the fixed sequence is listed, in its order: those that
//   ran with their result code, a check that the configuration switches off
//   as "skipped", and those after the one that ended the sequence as
//   "not run". A check that ran and returned an internal error is "error".
// - Texts from the upload (a description) need not be UTF-8: bytes that are
//   not are written as U+FFFD rather than making the report unwritable.
// - The report is written through a temporary file and a rename: a board or
//   a script that reads it after the run never meets half an object.
#include "tester/run_report.h"

#include <nettle/sha2.h>

#include <cstdio>
#include <cstring>
#include <fstream>

#include "platform/dos_file.h"
#include "platform/dos_path.h"
#include "platform/dos_text.h"
#include "platform/process.h"
#include "platform/text.h"
#include "tester/logs.h"
#include "tester/status_screen.h"

namespace kestrune {

namespace {

using nlohmann::json;

// The loop looks at no more than kMaxPlugins entries, even when PluginsCount is larger, and
// strnlen keeps the read inside an entry that fills its array without a terminating zero. A name
// counts when it begins with "Dubrask" in either case, so whatever follows the name in the entry
// does not matter.
bool DubraskConfigured(const Configuration& config) {
  int count = config.PluginsCount > kMaxPlugins ? kMaxPlugins : config.PluginsCount;
  for (int i = 0; i < count; ++i) {
    std::string name(config.Plugins[i], strnlen(config.Plugins[i], sizeof config.Plugins[i]));
    if (dos::StartsWithNoCase(name, "Dubrask")) return true;
  }
  return false;
}

// The checks in the order the pipeline runs them, and whether the
// configuration has each one do anything.
struct CheckName {
  const char* name;
  // A plain function pointer: the table's lambdas capture nothing and so convert to it, which lets
  // the table be constexpr.
  bool (*on)(const Configuration&);
};
// The order and the spelling both matter. Checks takes the number of records as an index into this
// sequence, and FindCheck compares the names with CheckRecord::name exactly.
constexpr CheckName kArchiveChecks[] = {
    {"recognition", [](const Configuration&) { return true; }},
    {"keywords", [](const Configuration& c) { return c.KeyWords; }},
    {"comment", [](const Configuration& c) { return c.Comment; }},
    {"added file", [](const Configuration& c) { return c.AddFile; }},
    {"removed files", [](const Configuration& c) { return c.DeleteFiles; }},
    {"embedded archives", [](const Configuration&) { return true; }},
    {"description", [](const Configuration&) { return true; }},
    {"viruses", [](const Configuration& c) { return c.VirusCount > 0; }},
    {"trashcan", [](const Configuration& c) { return c.Trash; }},
    {"duplicates", DubraskConfigured},
};
constexpr const char* kFileChecks[] = {"recognition", "viruses", "duplicates"};

// Gives nullptr for a name outside the table; Checks then never calls such a check "skipped".
const CheckName* FindCheck(const std::string& name) {
  for (const CheckName& c : kArchiveChecks)
    if (name == c.name) return &c;
  return nullptr;
}

// A DOS date holds the years since 1980 in its top seven bits, the month in the next four and the
// day in the low five. 0x5A21 gives 45, 1 and 1, so "2025-01-01". Zero, meaning no date, gives an
// empty text.
std::string DosDateText(uint16_t date) {
  if (date == 0) return {};
  char text[16];
  std::snprintf(text, sizeof text, "%04d-%02d-%02d", 1980 + (date >> 9), (date >> 5) & 15,
                date & 31);
  return text;
}

json Checks(const RunRecord& record, const Configuration& config) {
  json checks = json::array();
  auto add = [&](const std::string& name, const char* outcome, const json& code) {
    checks.push_back({{"name", name}, {"outcome", outcome}, {"code", code}});
  };
  for (const CheckRecord& c : record.checks) {
    const CheckName* known = FindCheck(c.name);
    // The order of these tests matters: an error or a failure is reported as such even for a check
    // the configuration switches off, and only the remaining codes are divided into "skipped" and
    // "passed".
    const char* outcome = c.code < 0    ? "error"
                          : c.code == 1 ? "failed"
                          : known && !known->on(config) ? "skipped"
                                                        : "passed";
    add(c.name, outcome, ResultCodeNumber(static_cast<ResultCode>(c.code)));
  }
  // Without this return, front() below would be called on an empty vector, which is undefined.
  if (record.checks.empty()) return checks;
  // The checks the sequence did not reach.
  std::vector<std::string> sequence;
  // The result of recognition decides which sequence the upload was on. After any other first
  // record the sequence stays empty and nothing is added as "not run".
  const CheckRecord& first = record.checks.front();
  if (first.name == "recognition" && first.code == kResultPass) {
    for (const CheckName& c : kArchiveChecks) sequence.push_back(c.name);
  } else if (first.name == "recognition" && (first.code == kResultNonArchive ||
                                             first.code == kResultGif)) {
    for (const char* c : kFileChecks) sequence.push_back(c);
  }
  // Records and sequence are matched by position, so a switched-off step must have its record too.
  // An archive whose eighth record is "viruses" gets "trashcan" and "duplicates" (indexes 8 and 9)
  // as "not run", with a null code.
  for (size_t i = record.checks.size(); i < sequence.size(); ++i)
    add(sequence[i], "not run", nullptr);
  return checks;
}

}  // namespace

// An interruption outweighs whatever code the test returned, since that code may come from a child
// that was stopped. Every non-negative code other than kResultFail is a pass.
RunVerdict ClassifyVerdict(bool tested, ResultCode code, bool stopped) {
  if (!tested || stopped || code < 0) return RunVerdict::kUntested;
  return code == kResultFail ? RunVerdict::kFail : RunVerdict::kPass;
}

const char* VerdictName(RunVerdict verdict) {
  switch (verdict) {
    case RunVerdict::kPass: return "pass";
    case RunVerdict::kFail: return "fail";
    case RunVerdict::kUntested: return "untested";
  }
  return "untested";
}

int VerdictExitCode(RunVerdict verdict) {
  switch (verdict) {
    case RunVerdict::kPass: return 0;
    case RunVerdict::kFail: return 1;
    case RunVerdict::kUntested: return 2;
  }
  return 2;
}

// Returns lowercase hex, or an empty string when the file cannot be opened or read. An empty file
// still gives the digest of zero bytes.
std::string FileSha256(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return {};
  sha256_ctx md;
  sha256_init(&md);
  char buffer[65536];
  while (in) {
    in.read(buffer, sizeof buffer);
    // The last, short read sets the fail state but its bytes still count: 70000 bytes arrive as
    // 65536 and then 4464, and the loop ends after the second.
    if (in.gcount() > 0)
      sha256_update(&md, static_cast<size_t>(in.gcount()), reinterpret_cast<uint8_t*>(buffer));
  }
  // Reaching the end sets eof and fail but not bad, so this catches real read errors, where the
  // digest would cover only part of the file.
  if (in.bad()) return {};
  uint8_t digest[SHA256_DIGEST_SIZE];
  sha256_digest(&md, sizeof digest, digest);
  static const char kHex[] = "0123456789abcdef";
  std::string text;
  for (uint8_t byte : digest) {
    text += kHex[byte >> 4];
    text += kHex[byte & 15];
  }
  return text;
}

json ReportJson(const RunReport& report, const RunRecord& record, const Configuration& config) {
  // Fields start as null and are replaced only by what could be found out. Size and digest are
  // read from the file now, so it must still be at report.upload.
  json upload = {{"name", nullptr}, {"size", nullptr}, {"sha256", nullptr}};
  if (!report.upload.empty()) {
    upload["name"] = dos::BaseName(report.upload);
    const long long size = dos::FileSize(report.upload);
    if (size >= 0) upload["size"] = size;
    const std::string sha = FileSha256(report.upload);
    if (!sha.empty()) upload["sha256"] = sha;
  }
  json contents = nullptr;
  if (record.haveContents) {
    contents = {{"files", record.fileCount}, {"newest", nullptr}, {"oldest", nullptr}};
    if (record.fileCount != 0) {
      contents["newest"] = DosDateText(record.newestDate);
      contents["oldest"] = DosDateText(record.oldestDate);
    }
  }
  return {
      {"tester", kProgramTitle},
      {"mode", report.mode},
      {"upload", upload},
      {"verdict", VerdictName(report.verdict)},
      {"accepted", report.accepted},
      {"result_code", report.resultCode},
      {"reason", report.reason},
      {"checks", Checks(record, config)},
      {"description", report.haveDescription ? json(report.description) : json(nullptr)},
      {"contents", contents},
      {"notes", report.notes},
  };
}

bool WriteReportFile(const std::string& path, const nlohmann::json& json) {
  // The replace handler is what writes U+FFFD; the library's default handler throws on invalid
  // UTF-8.
  const std::string text =
      json.dump(2, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
  return dos::ReplaceFileBytes(path, text);
}

// The reason of a rejection as the description file holds it: its last line
// that begins with "Kestrune> " after the continuation prefix.
std::string LastRejectionLine(const std::string& text) {
  std::string found;
  size_t at = 0;
  while ((at = text.find("Kestrune> ", at)) != std::string::npos) {
    size_t end = text.find_first_of("\r\n", at);
    found = text.substr(at, end == std::string::npos ? std::string::npos : end - at);
    // Ten is the length of "Kestrune> ", so the search goes on behind the match just taken and
    // each later match overwrites the earlier one.
    at += 10;
  }
  return dos::TrimRight(found);
}

void WriteConfiguredReport(RunContext& ctx, bool accepted, ResultCode decided) {
  const std::string name(ctx.config.Report, strnlen(ctx.config.Report, sizeof ctx.config.Report));
  if (name.empty()) return;
  const RunRecord& record = ctx.record;
  RunReport report;
  report.mode = "pcboard";
  report.upload = record.upload.empty() ? std::string() : dos::ToHostPath(record.upload);
  const ResultCode tested = static_cast<ResultCode>(record.testedCode);
  report.verdict = ClassifyVerdict(!record.upload.empty(), tested, dos::StopSignal() != 0);
  // A negative decision overrides a test that passed or failed, and its code is the one reported
  // below. A decision that is not negative leaves the tested code in the report, so an untested
  // upload turned into a rejection still shows why.
  if (decided < 0 && report.verdict != RunVerdict::kUntested) report.verdict = RunVerdict::kUntested;
  report.accepted = accepted;
  report.resultCode = ResultCodeNumber(decided < 0 ? decided : tested);
  std::string description;
  if (UploadRun(ctx) && !ctx.state.DescriptionFile.empty() &&
      dos::ReadTextFile(ctx.state.DescriptionFile, &description)) {
    report.haveDescription = true;
    report.description = description;
  }
  // Asked first, because a stop signal also makes the verdict untested and would otherwise get the
  // reason of some result code.
  if (dos::StopSignal() != 0) {
    report.reason = "Kestrune> Testing was interrupted";
  } else if (report.verdict == RunVerdict::kFail) {
    report.reason = LastRejectionLine(description);
    // Reached too when no description was read, as the text searched is then empty.
    if (report.reason.empty()) report.reason = dos::TrimRight(ctx.state.FailureReason, " \r\n");
  } else if (report.verdict == RunVerdict::kUntested) {
    const ResultCode code = decided < 0 ? decided : tested;
    report.reason = ResultCodeClass(code) == ResultClass::kUntested
                        ? std::string(UntestedReason(code))
                        : "Kestrune failed with error code: " +
                              std::to_string(ResultCodeNumber(code));
  }
  const std::string path = dos::ToHostPath(name);
  // A failed write is only logged and mailed; the caller gets no result from it.
  if (!WriteReportFile(path, ReportJson(report, record, ctx.config)))
    LogAndMailError(ctx, "Cannot write the report " + path + "\n");
}

}  // namespace kestrune
