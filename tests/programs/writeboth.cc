// writeboth [OUT [ERR]]: writes the line OUT (default "stdout") to standard
// output and the line ERR (default "stderr") to standard error, then exits
// with 0. Tests use it to see where each stream went.
#include <cstdio>

int main(int argc, char** argv) {
  std::fprintf(stdout, "%s\n", argc > 1 ? argv[1] : "stdout");
  std::fflush(stdout);
  std::fprintf(stderr, "%s\n", argc > 2 ? argv[2] : "stderr");
  return 0;
}
