// STUB: builds KESTRUNE.SCR from its readable source. To be replaced.
#include <cstdio>
int main(int argc, char** argv) {
  if (argc < 3) return 2;
  std::FILE* out = std::fopen(argv[2], "wb");
  if (!out) return 1;
  const unsigned char header[10] = {1, 0, 15, 0, 14, 0, 10, 0, 0, 0};
  std::fwrite(header, 1, 10, out);
  return std::fclose(out) == 0 ? 0 : 1;
}
