#include "bridge/dos_side.h"

#include <cctype>

#include "platform/text.h"

namespace bridge {

namespace {

// LF to CR LF.
std::string Dos(std::string_view text) {
  std::string out;
  for (char c : text) {
    if (c == '\n') out += '\r';
    out += c;
  }
  return out;
}

// Splits at LF and drops every CR. Blank lines inside the text stay as empty entries, which
// ParseRequest skips.
std::vector<std::string> Lines(std::string_view text) {
  std::vector<std::string> lines;
  std::string line;
  for (char c : text) {
    // Ctrl-Z ends a DOS text: what follows it is ignored, but a line begun before it is still kept
    // below.
    if (c == 0x1a) break;
    if (c == '\n') {
      lines.push_back(line);
      line.clear();
    } else if (c != '\r') {
      line += c;
    }
  }
  if (!line.empty()) lines.push_back(line);
  return lines;
}

std::string Trim(std::string s) {
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.pop_back();
  size_t start = 0;
  while (start < s.size() && (s[start] == ' ' || s[start] == '\t')) ++start;
  return s.substr(start);
}

bool IsDriveLetter(char c) { return std::isalpha(static_cast<unsigned char>(c)) != 0; }

}  // namespace

std::string OutputFileName(int port) { return "KBRIDGE.CO" + std::to_string(port); }

std::vector<std::string> NodeFileNames() {
  std::vector<std::string> names{kRequestTemp, kRequest, kEnvironment, kRunning,
                                 kAlive,       kAnswer,  kAnswerTemp};
  for (int port = 1; port <= 4; ++port) names.push_back(OutputFileName(port));
  return names;
}

namespace {

// What the caller is shown when the tester gave no verdict. DOS's ECHO
// cannot write '>', so the tester's own "Kestrune> " prefix is not used.
void AppendUntested(std::string& t) {
  t += "ECHO.> PCBFAIL.TXT\n";
  t += "ECHO Kestrune: your upload could not be tested, so it was not accepted.>> PCBFAIL.TXT\n";
  t += "ECHO The sysop will examine it.>> PCBFAIL.TXT\n";
}

// One step of a wait: KBWAIT.COM, then KBNOW is 1 or 2 by the parity of the
// clock's second, and this drive is read again.
void AppendTick(std::string& t, const std::string& dir) {
  t += dir + "\\" + kWaitProgram + "\n";
  t += "IF ERRORLEVEL 2 SET KBNOW=2\n";
  t += "IF NOT ERRORLEVEL 2 SET KBNOW=1\n";
  t += "RESCAN > NUL\n";
}

}  // namespace

std::string HostBatchText(std::string_view testerDos, int giveUpSeconds) {
  std::string dir(testerDos);
  while (!dir.empty() && dir.back() == '\\') dir.pop_back();
  const std::string dots(static_cast<size_t>(giveUpSeconds > 0 ? giveUpSeconds : kGiveUpSeconds), '.');
  // A second counts once KBNOW differs from KBLAST: the waiter returns at
  // every other timer tick, so no change of the second is missed.
  const std::string countSecond = "IF \"%KBNOW%\"==\"%KBLAST%\" GOTO ";
  std::string t;
  t += "@ECHO OFF\n";
  t += "REM Written by kestrune-bridge each time it starts: hands the upload test\n";
  t += "REM to the tester on the Linux side and waits for its verdict.\n";
  // What the Linux side wrote since DOSBox last read this directory (a
  // verdict, an answer nobody called) must be seen to be deleted.
  t += "RESCAN > NUL\n";
  t += "SET KBWAIT=\n";
  t += "SET KBLAST=\n";
  t += "IF NOT EXIST " + dir + "\\" + kWaitProgram + " GOTO NOANSWER\n";
  // Another run in this directory is in progress: wait for it to end (its
  // answer called), while the bridge shows that it lives.
  t += ":BUSY\n";
  t += "IF NOT EXIST KBRIDGE.REQ IF NOT EXIST KBRIDGE.RUN IF NOT EXIST KBRIDGE.BAT GOTO START\n";
  AppendTick(t, dir);
  t += "IF NOT EXIST KBRIDGE.ALV GOTO BUSYCNT\n";
  t += "DEL KBRIDGE.ALV\n";
  t += "SET KBWAIT=\n";
  t += "GOTO BUSY\n";
  t += ":BUSYCNT\n";
  t += countSecond + "BUSY\n";
  t += "SET KBLAST=%KBNOW%\n";
  t += "SET KBWAIT=%KBWAIT%.\n";
  t += "IF NOT \"%KBWAIT%\"==\"" + dots + "\" GOTO BUSY\n";
  t += "GOTO NOANSWER\n";
  t += ":START\n";
  // The rejection comes first: whatever stops this run before the
  // bridge's answer (no bridge, a dead bridge, a drive missing) leaves the
  // upload rejected as untested.
  t += "IF EXIST PCBPASS.TXT DEL PCBPASS.TXT\n";
  AppendUntested(t);
  t += "IF EXIST KBRIDGE.* DEL KBRIDGE.*\n";
  t += "SET > KBRIDGE.ENV\n";
  t += "CD > KBRIDGE.TMP\n";
  t += "ECHO ARGS %1 %2 %3 %4 %5 %6 %7 %8 %9>> KBRIDGE.TMP\n";
  t += "REN KBRIDGE.TMP KBRIDGE.REQ\n";
  t += "CD >> " + dir + "\\" + kQueue + "\n";
  t += "SET KBWAIT=\n";
  t += ":WAIT\n";
  AppendTick(t, dir);
  t += "IF EXIST KBRIDGE.BAT GOTO ANSWER\n";
  t += "IF NOT EXIST KBRIDGE.ALV GOTO COUNT\n";
  t += "DEL KBRIDGE.ALV\n";
  t += "SET KBWAIT=\n";
  t += "GOTO WAIT\n";
  t += ":COUNT\n";
  t += countSecond + "WAIT\n";
  t += "SET KBLAST=%KBNOW%\n";
  t += "IF EXIST KBRIDGE.REQ CD >> " + dir + "\\" + kQueue + "\n";
  t += "SET KBWAIT=%KBWAIT%.\n";
  t += "IF NOT \"%KBWAIT%\"==\"" + dots + "\" GOTO WAIT\n";
  t += ":NOANSWER\n";
  t += "REM No answer: no bridge is running, or it stopped. The upload is untested.\n";
  t += "RESCAN > NUL\n";
  t += "IF EXIST KBRIDGE.* DEL KBRIDGE.*\n";
  t += "IF EXIST PCBPASS.TXT DEL PCBPASS.TXT\n";
  t += "IF EXIST PCBFAIL.TXT GOTO GAVEUP\n";
  AppendUntested(t);
  t += ":GAVEUP\n";
  t += "ECHO kestrune-bridge did not answer: %1 rejected as untested>> " + dir +
       "\\KESTRUNE.LOG\n";
  t += "GOTO END\n";
  t += ":ANSWER\n";
  t += "CALL KBRIDGE.BAT\n";
  t += "IF EXIST KBRIDGE.* DEL KBRIDGE.*\n";
  t += ":END\n";
  t += "SET KBWAIT=\n";
  t += "SET KBLAST=\n";
  t += "SET KBNOW=\n";
  return Dos(t);
}

std::string WaitProgram() {
  // mov ax,40h / mov es,ax / mov dx,[es:6Ch]      ticks at the start
  // again: sti / hlt                               idle until an interrupt
  // mov ax,[es:6Ch] / sub ax,dx / cmp ax,2 / jb again
  // mov al,0 / out 70h,al / in al,71h              the clock's second
  // and al,1 / inc al / mov ah,4Ch / int 21h       exit code 1 or 2
  static const unsigned char code[] = {
      0xb8, 0x40, 0x00, 0x8e, 0xc0, 0x26, 0x8b, 0x16, 0x6c, 0x00, 0xfb, 0xf4,
      0x26, 0xa1, 0x6c, 0x00, 0x29, 0xd0, 0x83, 0xf8, 0x02, 0x72, 0xf3, 0xb0,
      0x00, 0xe6, 0x70, 0xe4, 0x71, 0x24, 0x01, 0xfe, 0xc0, 0xb4, 0x4c, 0xcd, 0x21};
  return std::string(reinterpret_cast<const char*>(code), sizeof code);
}

bool ParseRequest(std::string_view requestText, std::string_view envText, Request* out) {
  Request r;
  bool haveArgs = false;
  for (const std::string& raw : Lines(requestText)) {
    const std::string line = Trim(raw);
    if (line.empty()) continue;
    if (r.dosDir.empty() && !haveArgs) {
      r.dosDir = line;
      continue;
    }
    if (line.rfind("ARGS", 0) == 0 && (line.size() == 4 || line[4] == ' ')) {
      haveArgs = true;
      std::string word;
      for (char c : line.substr(4) + " ") {
        if (c == ' ' || c == '\t') {
          if (!word.empty()) r.args.push_back(word);
          word.clear();
        } else {
          word += c;
        }
      }
      break;
    }
  }
  if (r.dosDir.empty() || !haveArgs) return false;
  for (const std::string& line : Lines(envText)) {
    const size_t eq = line.find('=');
    if (eq == std::string::npos || eq == 0) continue;
    std::string name = line.substr(0, eq);
    for (char& c : name) c = dos::UpperAscii(c);
    if (name.rfind("PCB", 0) != 0) continue;
    r.env.emplace_back(name, line.substr(eq + 1));
  }
  *out = std::move(r);
  return true;
}

std::vector<char> DrivesInvolved(const Request& request, char testerDrive) {
  std::vector<char> drives;
  auto add = [&drives](std::string_view path) {
    if (path.size() < 2 || path[1] != ':' || !IsDriveLetter(path[0])) return;
    const char d = dos::UpperAscii(path[0]);
    for (char have : drives)
      if (have == d) return;
    drives.push_back(d);
  };
  add(request.dosDir);
  for (const std::string& a : request.args) add(a);
  add(std::string(1, testerDrive) + ":");
  return drives;
}

std::string AnswerBatchText(const std::vector<int>& ports, const std::vector<char>& drives) {
  std::string t = "@ECHO OFF\nREM kestrune-bridge: the tester has finished here.\n";
  for (int port : ports) {
    t += "COPY /B " + OutputFileName(port) + " COM" + std::to_string(port) + " > NUL\n";
  }
  // RESCAN clears the cache of the current drive only; the node's drive
  // comes last, so that the batch file ends where it began.
  for (size_t i = drives.size(); i-- > 0;) {
    t += std::string(1, drives[i]) + ":\nRESCAN > NUL\n";
  }
  return Dos(t);
}

}  // namespace bridge
