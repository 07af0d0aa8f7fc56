// exitcode N: exits with the exit code N (decimal, 0..255; default 0) without
// writing anything.
#include <cstdlib>

int main(int argc, char** argv) {
  return argc > 1 ? std::atoi(argv[1]) & 0xFF : 0;
}
