// kestrune-bridge: serves upload tests asked for by the DOS side (the host
// under DOSBox, which cannot start a Linux program) by running the tester
// as the host would have, one tester process per request, any number of
// nodes at once. The protocol is in bridge/dos_side.h.
#ifndef KESTRUNE_BRIDGE_BRIDGE_H_
#define KESTRUNE_BRIDGE_BRIDGE_H_

#include <csignal>
#include <ctime>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "bridge/dos_side.h"
#include "bridge/wakeup.h"
#include "platform/process.h"

namespace bridge {

struct Settings {
  std::string testerDir;     // native, the tester's directory (ends in '/')
  std::string testerDos;     // its DOS form, "C:\KESTRUNE"
  std::string testerProgram; // the tester executable
  // The resolved directories of the DOS drives (DriveRoots): every path a
  // request names must lie inside one of them.
  std::vector<std::string> drives;
  // The longest sleep between looks at the nodes; a request, a node's
  // files going or a tester's end wake the bridge at once.
  int pollMilliseconds = 200;
  // A tester still running after this many seconds is stopped (SIGTERM to
  // its process group, SIGKILL ten seconds later): the node waits for the
  // bridge as long as the bridge says it is alive, so no run may last for
  // ever. The run then ends as one without a verdict.
  int runLimitSeconds = 900;
  // Seconds without a sign of the bridge after which KESTRUNE.BAT gives up.
  int giveUpSeconds = kGiveUpSeconds;
};

class Bridge {
 public:
  explicit Bridge(Settings settings);
  // Writes KESTRUNE.BAT and KBWAIT.COM into the tester directory; false (with
  // a message on standard error) when it cannot.
  bool Prepare();
  // Serves until *stop is set; then takes no new request, lets every running
  // tester finish, answers it and returns 0.
  int Serve(volatile sig_atomic_t* stop);
  // One round of Serve without its wait: the queue, the nodes' requests and
  // the leftovers (unless `stopping`), then the runs.
  void ServeOnce(bool stopping);

 private:
  struct Run {
    std::string dir;           // native node directory
    Request request;
    int pid = -1;
    bool abandoned = false;    // the node gave up: the result is thrown away
    unsigned long long runInode = 0;  // of KBRIDGE.RUN, to tell our run from a newer one
    std::string description;   // native path of the description file ("" when none)
    size_t reasonsBefore = 0;  // "Kestrune> " lines in it before the run
    time_t lastAlive = 0;
    time_t started = 0;
    time_t stopSent = 0;       // when SIGTERM went to an overlong run (0: not yet)
  };

  void ReadQueue();
  void LoadNodeList();
  void SaveNodeList();
  void LookForRequests();
  int Probe(const std::string& dir, time_t now);
  void StartRun(const std::string& dir, const std::string& from);
  bool CheckRequest(Run& run, std::string* why);
  void Refuse(const std::string& dir, const Request& request, const std::string& why);
  void CheckAbandoned();
  void Heartbeats();
  void StopOverlongRuns();
  void Reap();
  void Finish(Run& run, const dos::ChildEnd& end);
  void CleanLeftovers(time_t now);
  bool Confined(const std::string& native, std::string* resolved) const;

  Settings settings_;
  std::set<std::string> nodes_;     // native node directories seen
  std::map<int, Run> runs_;         // running testers
  std::set<std::string> busy_;      // directories with a running tester
  std::map<std::string, time_t> probes_;  // KBRIDGE.ALV put there to ask whether the node waits
  time_t lastCleanup_ = 0;
  Wakeup wakeup_;
};

}  // namespace bridge

#endif  // KESTRUNE_BRIDGE_BRIDGE_H_
