// echoargs: prints each of its arguments (argv[1..]) on a line of its own on
// standard output, exactly as received, and exits with 0. Tests use it to see
// how a command tail was split into arguments.
#include <cstdio>

int main(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) std::printf("%s\n", argv[i]);
  return 0;
}
