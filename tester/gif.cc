// The GIF image check: the header's signature, the trailer of a GIF87a file,
// the picture's size and colour count, and the sysop's minimums.
//
// Choices made here:
// - A file shorter than the GIF header (the six bytes of the signature and
//   the seven of the logical screen descriptor) is no intact picture: it
//   fails the integrity test with its reason, like a wrong signature. (A
//   header that could not be read must never let the upload through as an
//   internal error, untested.)
// - The minimums compare as signed numbers (a width of 40000 reads as
//   -25536 and fails any positive minimum), but a minimum of 0 accepts
//   everything, as the setting promises, even a size that reads as negative.
#include "tester/gif.h"

#include <cstdio>
#include <string>

#include "platform/binary_file.h"
#include "platform/dos_text.h"
#include "platform/text.h"
#include "tester/record_failure.h"
#include "tester/status_screen.h"

namespace kestrune {

namespace {

constexpr long long kTrailerSearch = 1023;
// The signature and the logical screen descriptor.
constexpr long long kHeaderLength = 13;
constexpr char kTrailer = ';';

bool SignatureIs(const unsigned char* bytes, const char* signature) {
  return dos::EqualsNoCase(std::string_view(reinterpret_cast<const char*>(bytes), 6),
                           std::string_view(signature, 6));
}

ResultCode FailIntegrity(RunContext& ctx) {
  PrintAt(ctx, 70, 8, ctx.colours.ResultColour, ctx.colours.Background, " FAILED");
  if (PlainTextCaller(ctx)) RemoteSend(ctx, " FAILED");
  return RecordFailure(ctx, "Kestrune> GIF did not pass integrity tests");
}

// A trailer among the last 1,023 bytes, looked for from the end backward and
// never before the file's second byte.
bool TrailerNearEnd(dos::BinaryFile& file, long long size) {
  long long first = size - kTrailerSearch;
  if (first < 1) first = 1;
  if (first >= size) return false;
  std::string tail(static_cast<size_t>(size - first), '\0');
  if (!file.Seek(first)) return false;
  size_t got = file.Read(tail.data(), tail.size());
  tail.resize(got);
  return tail.rfind(kTrailer) != std::string::npos;
}

}  // namespace

ResultCode CheckGif(RunContext& ctx, const std::string& path) {
  const ScreenColours& c = ctx.colours;
  dos::BinaryFile file;
  if (!file.Open(path, dos::BinaryFile::Mode::Read)) return kErrorOpenFileToTest;

  // The whole header is there, or the picture is not intact.
  const long long fileSize = file.Size();
  unsigned char header[kHeaderLength];
  if (fileSize < kHeaderLength || file.Read(header, sizeof header) != sizeof header) {
    file.Close();
    return FailIntegrity(ctx);
  }
  const unsigned char* signature = header;
  const bool gif87 = SignatureIs(signature, "GIF87a");
  if (!gif87 && !SignatureIs(signature, "GIF89a")) {
    file.Close();
    return FailIntegrity(ctx);
  }

  const int16_t width = static_cast<int16_t>(header[6] | (header[7] << 8));
  const int16_t height = static_cast<int16_t>(header[8] | (header[9] << 8));
  const unsigned char flags = header[10];

  unsigned char last = 0;
  if (fileSize > 0 && file.Seek(fileSize - 1)) {
    if (file.Read(&last, 1) != 1) last = 0;
  }

  if (gif87) {
    const bool bit3 = (flags & 0x08) != 0;
    bool intact = !bit3 && last == kTrailer;
    if (!intact) {
      bool found = last == kTrailer || TrailerNearEnd(file, fileSize);
      intact = found && !bit3;
    }
    if (!intact) {
      file.Close();
      return FailIntegrity(ctx);
    }
  }
  file.Close();

  const int colours = 1 << ((flags & 7) + 1);
  const std::string value = dos::Printf("%dx%dx%d", width, height, colours);
  PrintAt(ctx, 5, 9, c.LabelColour, c.Background, "GIF resolution: ");
  PrintAt(ctx, 22, 9, c.ValueColour, c.Background, value);
  if (PlainTextCaller(ctx)) RemoteSend(ctx, std::string("\r\nGIF resolution: ") + value);

  if (ctx.config.GIFRes && UploadRun(ctx)) {
    PrintAt(ctx, 25, 19, c.LabelColour, c.Background, "Added GIF resolution to description");
    // A line the description file does not take is logged; the tests go on.
    if (!AppendDescriptionLine(ctx, std::string("[") + value + "]")) LogDescriptionWriteError(ctx);
  }

  PrintAt(ctx, 70, 8, c.ResultColour, c.Background, " OK");
  if (PlainTextCaller(ctx)) RemoteSend(ctx, " OK");

  // Signed comparisons; a minimum of 0 accepts everything, also a size
  // that reads as negative.
  const Configuration& config = ctx.config;
  const bool tooLow = (config.GIFXRes != 0 && width < config.GIFXRes) ||
                      (config.GIFYRes != 0 && height < config.GIFYRes) ||
                      (config.GIFZRes != 0 && colours < config.GIFZRes);
  if (tooLow) {
    PrintAt(ctx, 70, 9, c.ResultColour, c.Background, " FAILED");
    return RecordFailure(ctx, "Kestrune> GIF resolution too low");
  }
  PrintAt(ctx, 70, 9, c.ResultColour, c.Background, " OK");
  return kResultPass;
}

}  // namespace kestrune
