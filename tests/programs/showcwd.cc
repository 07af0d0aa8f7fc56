// showcwd [NAME...]: prints its current directory on the first line, then
// for each NAME the value of that environment variable (an empty line when
// it is unset). Tests use it to see what a child inherited.
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv) {
  char buffer[PATH_MAX];
  std::printf("%s\n", getcwd(buffer, sizeof buffer) ? buffer : "");
  for (int i = 1; i < argc; ++i) {
    const char* v = std::getenv(argv[i]);
    std::printf("%s\n", v ? v : "");
  }
  return 0;
}
