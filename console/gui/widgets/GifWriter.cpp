/*
 * Encodes a picture as a one-frame GIF89a file with a fixed 256-colour palette: a 6 x 6 x 6 colour
 * cube followed by 40 greys. Each pixel maps to the nearer of its cube colour and its grey, by the
 * sum of channel differences. EncodePixels compresses those indexes with LZW at a fixed 9-bit code
 * width, clearing its table before the codes would need a tenth bit, and TCodeWriter packs the
 * codes into the GIF's length-prefixed sub-blocks.
 */
#include "console/gui/widgets/GifWriter.h"

#include <cstdlib>
#include <unordered_map>

namespace console::gui {
namespace {

constexpr int kCubeLevels = 6;
constexpr int kCubeColours = kCubeLevels * kCubeLevels * kCubeLevels;  // 216
constexpr int kGreys = 256 - kCubeColours;                            // 40
constexpr int kCodeBits = 9;
constexpr int kClearCode = 256;
constexpr int kEndCode = 257;
constexpr int kFirstFreeCode = 258;
// Cleared before the decoder's table could reach 512 entries, so codes stay 9 bits wide.
constexpr int kCodeLimit = 510;

// Rounds a 0..255 channel to the nearest of six levels, e.g. 200 gives (1000 + 127) / 255 = 4,
// whose value CubeValue gives as 4 * 255 / 5 = 204.
int CubeLevel(int Value) { return (Value * (kCubeLevels - 1) + 127) / 255; }
int CubeValue(int Level) { return Level * 255 / (kCubeLevels - 1); }
// Same rounding over 40 levels, e.g. 128 gives (4992 + 127) / 255 = 20, and GreyValue(20) is 5100
// / 39 = 130.
int GreyLevel(int Value) { return (Value * (kGreys - 1) + 127) / 255; }
int GreyValue(int Level) { return Level * 255 / (kGreys - 1); }

// Indexes below 216 are cube colours with red the most significant digit in base 6, so index 36·r
// + 6·g + b; the rest are greys from black to white.
QRgb PaletteColour(int Index) {
  if (Index < kCubeColours)
    return qRgb(CubeValue(Index / 36), CubeValue(Index / kCubeLevels % kCubeLevels), CubeValue(Index % kCubeLevels));
  const int grey = GreyValue(Index - kCubeColours);
  return qRgb(grey, grey, grey);
}

int Distance(QRgb A, QRgb B) {
  return std::abs(qRed(A) - qRed(B)) + std::abs(qGreen(A) - qGreen(B)) + std::abs(qBlue(A) - qBlue(B));
}

// Takes the cube colour of the pixel and the grey of its channel average, and picks the grey only
// when it is strictly nearer.
unsigned char NearestIndex(QRgb Colour) {
  const int cube = CubeLevel(qRed(Colour)) * 36 + CubeLevel(qGreen(Colour)) * kCubeLevels + CubeLevel(qBlue(Colour));
  const int grey = kCubeColours + GreyLevel((qRed(Colour) + qGreen(Colour) + qBlue(Colour)) / 3);
  return static_cast<unsigned char>(Distance(Colour, PaletteColour(grey)) < Distance(Colour, PaletteColour(cube)) ? grey
                                                                                                              : cube);
}

// Packs codes least significant bit first into the 255-byte sub-blocks of a GIF.
class TCodeWriter {
 public:
  explicit TCodeWriter(QByteArray& Out) : FOut(Out) {}
  // Appends the code's 9 bits above the ones still pending and emits each full byte, low bits
  // first; after 8 codes exactly 9 bytes have been emitted.
  void Put(int Code) {
    FBits |= static_cast<unsigned>(Code) << FCount;
    FCount += kCodeBits;
    while (FCount >= 8) {
      Byte(static_cast<char>(FBits & 0xFF));
      FBits >>= 8;
      FCount -= 8;
    }
  }
  void Finish() {
    // Pads the last partial byte with zeros and flushes a block shorter than 255 before the
    // terminator.
    if (FCount > 0) Byte(static_cast<char>(FBits & 0xFF));
    if (!FBlock.isEmpty()) Flush();
    FOut.append('\0');  // block terminator
  }

 private:
  void Byte(char Value) {
    FBlock.append(Value);
    if (FBlock.size() == 255) Flush();
  }
  // Each sub-block is its length byte followed by up to 255 data bytes.
  void Flush() {
    FOut.append(static_cast<char>(FBlock.size()));
    FOut.append(FBlock);
    FBlock.clear();
  }
  QByteArray& FOut;
  QByteArray FBlock;
  unsigned FBits = 0;
  int FCount = 0;
};

// Little-endian 16-bit value, the byte order of GIF's size fields.
void AppendWord(QByteArray& Out, int Value) {
  Out.append(static_cast<char>(Value & 0xFF));
  Out.append(static_cast<char>((Value >> 8) & 0xFF));
}

// The table maps a code plus the next pixel's index, packed as prefix << 8 | index, to a new code;
// with codes below 510 the key fits easily in an unsigned int. An empty picture writes only the
// clear and end codes.
void EncodePixels(const QImage& Image, QByteArray& Out) {
  TCodeWriter codes(Out);
  std::unordered_map<unsigned, int> table;
  int next = kFirstFreeCode;
  int prefix = -1;
  codes.Put(kClearCode);
  for (int y = 0; y < Image.height(); ++y) {
    const auto* line = reinterpret_cast<const QRgb*>(Image.constScanLine(y));
    for (int x = 0; x < Image.width(); ++x) {
      const int index = NearestIndex(line[x]);
      if (prefix < 0) {
        prefix = index;
        continue;
      }
      const unsigned key = static_cast<unsigned>(prefix) << 8 | static_cast<unsigned>(index);
      const auto found = table.find(key);
      // The run so far plus this pixel is already in the table, so the run grows without writing
      // anything.
      if (found != table.end()) {
        prefix = found->second;
        continue;
      }
      codes.Put(prefix);
      table.emplace(key, next++);
      // After code 509 has been assigned the table is cleared, and both sides start again from 258
      // after the clear code.
      if (next >= kCodeLimit) {
        codes.Put(kClearCode);
        table.clear();
        next = kFirstFreeCode;
      }
      prefix = index;
    }
  }
  // Writes the code for the run still pending at the end of the last line.
  if (prefix >= 0) codes.Put(prefix);
  codes.Put(kEndCode);
  codes.Finish();
}

}  // namespace

QByteArray EncodeGif(const QImage& Image) {
  // Converted so that each scan line can be read as QRgb values.
  const QImage image = Image.convertToFormat(QImage::Format_RGB32);
  QByteArray out("GIF89a");
  AppendWord(out, image.width());
  AppendWord(out, image.height());
  out.append(static_cast<char>(0xF7));  // global colour table of 256, 8 bits per primary
  out.append('\0');                     // background colour
  out.append('\0');                     // square pixels
  for (int i = 0; i < 256; ++i) {
    const QRgb colour = PaletteColour(i);
    out.append(static_cast<char>(qRed(colour)));
    out.append(static_cast<char>(qGreen(colour)));
    out.append(static_cast<char>(qBlue(colour)));
  }
  out.append(',');  // image descriptor: whole picture, no local table, not interlaced
  AppendWord(out, 0);
  AppendWord(out, 0);
  AppendWord(out, image.width());
  AppendWord(out, image.height());
  out.append('\0');
  out.append(static_cast<char>(8));  // LZW minimum code size
  EncodePixels(image, out);
  out.append(';');
  return out;
}

}  // namespace console::gui
