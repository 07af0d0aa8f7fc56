// What the bridge sleeps on between looks at the nodes: a change in a
// watched directory (a request renamed into place, a line added to the
// queue, a node's files deleted), a child that ended, or the time given.
#ifndef KESTRUNE_BRIDGE_WAKEUP_H_
#define KESTRUNE_BRIDGE_WAKEUP_H_

#include <set>
#include <string>

namespace bridge {

class Wakeup {
 public:
  Wakeup();
  ~Wakeup();
  Wakeup(const Wakeup&) = delete;
  Wakeup& operator=(const Wakeup&) = delete;
  // Watches a directory (once; one that cannot be watched is looked at
  // when the time is up).
  void Watch(const std::string& dir);
  // Returns at the first change, signal or Notify, or after `milliseconds`.
  void Wait(int milliseconds);
  // Wakes the Wait of this process; safe in a signal handler.
  static void Notify();

 private:
  int inotify_ = -1;
  std::set<std::string> watched_;
};

}  // namespace bridge

#endif  // KESTRUNE_BRIDGE_WAKEUP_H_
