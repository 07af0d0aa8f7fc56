// readstdin: copies standard input to standard output byte for byte until
// end of file, then exits with 0 (1 on a read or write error). Tests use it
// to see where standard input came from.
#include <unistd.h>

int main() {
  char buffer[4096];
  while (true) {
    ssize_t n = read(0, buffer, sizeof buffer);
    if (n == 0) return 0;
    if (n < 0) return 1;
    for (ssize_t done = 0; done < n;) {
      ssize_t w = write(1, buffer + done, static_cast<size_t>(n - done));
      if (w <= 0) return 1;
      done += w;
    }
  }
}
