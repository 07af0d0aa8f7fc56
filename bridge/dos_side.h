// What the bridge and the DOS side say to each other: the batch file
// KESTRUNE.BAT that the host reaches as C:\KESTRUNE\kestrune, its waiting
// program, and the files a run passes through.
//
// A run, seen from the node's current directory (each node has its own):
//   0. While another run's files (KBRIDGE.REQ, .RUN or .BAT) are in the
//      directory, the batch file waits for them to go: one run at a time
//      in a directory, and each answer is called by the run that asked.
//   1. KESTRUNE.BAT deletes an old PCBPASS.TXT and writes a PCBFAIL.TXT
//      saying that the upload could not be tested, before anything else:
//      every way this run can end without the bridge's answer leaves the
//      upload rejected. Then it deletes old bridge files, writes the DOS
//      environment into KBRIDGE.ENV and the current directory and the
//      arguments into KBRIDGE.TMP, which it renames to KBRIDGE.REQ: a
//      request appears whole or not at all.
//   2. Until the request is taken it appends the current directory to
//      KBQUEUE.TXT in the tester directory, once a second: that is how the
//      bridge learns where nodes live (a line lost to two nodes appending at
//      once is written again a second later).
//   3. The bridge takes the request by renaming it to KBRIDGE.RUN, runs the
//      tester in a directory of its own and, while it runs, creates
//      KBRIDGE.ALV every second; the batch file deletes it whenever it sees
//      it (which also tells a bridge that has just started that the node
//      still waits). A batch file that has not seen KBRIDGE.ALV for
//      kGiveUpSeconds gives up: no bridge is running, or it died.
//   4. When the tester has ended and the node still waits (KBRIDGE.RUN is
//      the one it took), the bridge puts the tester's verdict into the node
//      directory and writes the answer KBRIDGE.BAT (through a temporary
//      name, so it too appears whole): it copies the caller's output
//      KBRIDGE.CO<n> to COM<n> and rescans every drive the run touched, so
//      that DOS sees the verdict and the description. The batch file calls
//      it and deletes the run's files.
//   Giving up, the batch file deletes the run's files and any PCBPASS.TXT,
//   and leaves PCBFAIL.TXT: the upload was not tested. A verdict that comes
//   after that is thrown away.
//
// DOSBox's command interpreter has no sleep, no arithmetic and caches
// directory listings per drive (RESCAN clears the cache of the current drive
// only), which shapes the batch file: it waits with KBWAIT.COM, which
// returns after a timer tick or two with the parity of the clock's second as
// its exit code, and counts the seconds as a row of dots in a variable.
#ifndef KESTRUNE_BRIDGE_DOS_SIDE_H_
#define KESTRUNE_BRIDGE_DOS_SIDE_H_

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace bridge {

// In the tester directory.
inline constexpr char kHostBatch[] = "KESTRUNE.BAT";
inline constexpr char kWaitProgram[] = "KBWAIT.COM";
inline constexpr char kQueue[] = "KBQUEUE.TXT";
inline constexpr char kQueueTaken[] = "KBQUEUE.$$$";  // the bridge's own while it reads
inline constexpr char kNodeList[] = "KBNODES.TXT";   // node directories seen, one a line

// In the node's directory.
inline constexpr char kRequestTemp[] = "KBRIDGE.TMP";
inline constexpr char kRequest[] = "KBRIDGE.REQ";
inline constexpr char kEnvironment[] = "KBRIDGE.ENV";
inline constexpr char kRunning[] = "KBRIDGE.RUN";
inline constexpr char kAlive[] = "KBRIDGE.ALV";
inline constexpr char kAnswer[] = "KBRIDGE.BAT";
inline constexpr char kAnswerTemp[] = "KBRIDGE.$$$";
// The caller's output of COM n: "KBRIDGE.CO" followed by the digit.
std::string OutputFileName(int port);
// Every name above that lives in the node's directory.
std::vector<std::string> NodeFileNames();

// Seconds without a sign of the bridge after which the batch file gives up.
inline constexpr int kGiveUpSeconds = 50;
// A request younger than this is served at once. An older one, and a run
// whose bridge died, is served only when its node shows that it still waits
// (it deletes KBRIDGE.ALV within kProbeSeconds); otherwise it is left over
// from a batch file that gave up or a node that died, and deleted.
inline constexpr int kRequestFreshSeconds = 5;
inline constexpr int kProbeSeconds = 2;

// The text of KESTRUNE.BAT, DOS line ends, for the tester directory whose DOS
// form is testerDos ("C:\KESTRUNE"); it gives up after giveUpSeconds
// without a sign of the bridge.
std::string HostBatchText(std::string_view testerDos, int giveUpSeconds = kGiveUpSeconds);

// The bytes of KBWAIT.COM: waits for the second timer tick (55 to 110 ms),
// halting between ticks so that the emulator idles, and ends with exit code
// 1 when the second of the real-time clock (which DOSBox takes from the
// host's clock) is even, 2 when it is odd.
std::string WaitProgram();

// A request as KESTRUNE.BAT wrote it.
struct Request {
  std::string dosDir;                // the node's current directory, "C:\PCB\NODE1"
  std::vector<std::string> args;     // as the host passed them to PCBTEST.BAT
  // The DOS variables handed to the tester (those whose name begins with
  // "PCB": PCBDAT, PCBOS2 ...); the DOS PATH and COMSPEC mean nothing to a
  // Linux program and stay behind.
  std::vector<std::pair<std::string, std::string>> env;
};

// Reads KBRIDGE.REQ (its text) and KBRIDGE.ENV. False when the request has
// no directory line or no argument line.
bool ParseRequest(std::string_view requestText, std::string_view envText, Request* out);

// The DOS drives a run touched: the node's drive first, then those of the
// arguments and the tester directory's, each once, upper case.
std::vector<char> DrivesInvolved(const Request& request, char testerDrive);

// The answer batch file: copies the output of each port in `ports` to its COM
// device, rescans every drive in `drives` and ends on the first (the node's).
std::string AnswerBatchText(const std::vector<int>& ports, const std::vector<char>& drives);


}  // namespace bridge

#endif  // KESTRUNE_BRIDGE_DOS_SIDE_H_
