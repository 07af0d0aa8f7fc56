// killself [N]: ends itself with signal N (decimal; default 15, SIGTERM), the
// way a child stopped by Ctrl-Break or killed by the system ends. Exits with
// 99 should the signal not end it.
#include <signal.h>

#include <cstdlib>

int main(int argc, char** argv) {
  int sig = argc > 1 ? std::atoi(argv[1]) : SIGTERM;
  signal(sig, SIG_DFL);
  raise(sig);
  return 99;
}
