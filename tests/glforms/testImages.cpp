/*
 * Builds image files for the tests and handles whole files and a scratch directory. writePng packs
 * sample values into PNG rows and hands them to pngWriteRows, which alone holds libpng's setjmp.
 * writeJpeg encodes through TurboJPEG, and writePngHeaderOnly assembles a PNG chunk by chunk whose
 * header gives a size but whose data holds no rows. TempDir makes a unique directory under the
 * system temporary path and removes it, with its contents, when destroyed.
 */
#include "testImages.h"

#include <png.h>
#include <turbojpeg.h>
#include <zlib.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>

// A palette pixel is one index, so it counts as one channel like grey; values outside the enum
// give 0.
int pngChannels(PngType t) {
  switch (t) {
    case PngType::Grey:
    case PngType::Palette:
      return 1;
    case PngType::GreyAlpha:
      return 2;
    case PngType::RGB:
      return 3;
    case PngType::RGBA:
      return 4;
  }
  return 0;
}

namespace {

// libpng jumps out on errors: nothing with a destructor lives in here.
bool pngWriteRows(png_structp png, png_infop info, FILE* fp, int w, int h, const PngLayout& layout,
                  const uint8_t* rows, size_t stride, const uint8_t* palette, int ncolours) {
  // Any libpng error longjmps back here, so false is returned and the caller still destroys the
  // structs and closes the file.
  if (setjmp(png_jmpbuf(png))) return false;
  png_init_io(png, fp);
  png_set_IHDR(png, info, w, h, layout.depth, static_cast<int>(layout.type),
               layout.interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  if (layout.type == PngType::Palette) {
    // Holds 256 entries, the PNG maximum, so ncolours must not exceed it.
    png_color pal[256];
    for (int i = 0; i < ncolours; ++i)
      pal[i] = {palette[3 * i], palette[3 * i + 1], palette[3 * i + 2]};
    png_set_PLTE(png, info, pal, ncolours);
  }
  if (layout.gamma > 0) png_set_gAMA(png, info, layout.gamma);
  png_write_info(png, info);
  // This gives 7 passes for Adam7 and 1 otherwise; every row is written on each pass and libpng
  // takes the pixels each pass needs.
  const int passes = png_set_interlace_handling(png);
  for (int p = 0; p < passes; ++p)
    for (int y = 0; y < h; ++y) png_write_row(png, rows + size_t(y) * stride);
  png_write_end(png, info);
  return true;
}

void putU32(std::vector<uint8_t>& out, uint32_t v) {
  for (int s = 24; s >= 0; s -= 8) out.push_back(uint8_t(v >> s));
}

void putChunk(std::vector<uint8_t>& out, const char* type, const std::vector<uint8_t>& data) {
  putU32(out, uint32_t(data.size()));
  std::vector<uint8_t> body(type, type + 4);
  body.insert(body.end(), data.begin(), data.end());
  out.insert(out.end(), body.begin(), body.end());
  // The CRC covers the type and the data but not the length, as PNG requires.
  putU32(out, uint32_t(crc32(0, body.data(), uInt(body.size()))));
}

}  // namespace

bool writePng(const std::string& path, int w, int h, const PngLayout& layout,
              const std::vector<uint16_t>& samples, const std::vector<uint8_t>& palette) {
  const int ch = pngChannels(layout.type);
  // At depth 16 each sample is split big-endian, so 0x1234 becomes 0x12 then 0x34.
  const size_t bps = layout.depth == 16 ? 2 : 1;
  const size_t stride = size_t(w) * ch * bps;
  std::vector<uint8_t> rows(stride * h);
  // Samples fill the rows from the start, and any bytes they do not reach stay zero.
  for (size_t i = 0; i < samples.size(); ++i) {
    if (bps == 2) {
      rows[2 * i] = uint8_t(samples[i] >> 8);
      rows[2 * i + 1] = uint8_t(samples[i]);
    } else {
      rows[i] = uint8_t(samples[i]);
    }
  }
  FILE* fp = std::fopen(path.c_str(), "wb");
  if (!fp) return false;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  const bool ok = pngWriteRows(png, info, fp, w, h, layout, rows.data(), stride, palette.data(),
                               int(palette.size() / 3));
  png_destroy_write_struct(&png, &info);
  // The file is closed even after a failed write; the result is true only when both the write and
  // the close succeed.
  return std::fclose(fp) == 0 && ok;
}

bool writeJpeg(const std::string& path, int w, int h, int channels,
               const std::vector<uint8_t>& samples) {
  tjhandle tj = tjInitCompress();
  unsigned char* jpeg = nullptr;
  unsigned long size = 0;
  // A pitch of 0 below makes TurboJPEG take rows as tightly packed, w pixels of the chosen format
  // each.
  const int format = channels == 1 ? TJPF_GRAY : channels == 4 ? TJPF_CMYK : TJPF_RGB;
  const int rc = tjCompress2(tj, samples.data(), w, 0, h, format, &jpeg, &size,
                             channels == 1 ? TJSAMP_GRAY : TJSAMP_444, 100, TJFLAG_ACCURATEDCT);
  bool ok = rc == 0 && writeFile(path, std::vector<uint8_t>(jpeg, jpeg + size));
  tjFree(jpeg);
  tjDestroy(tj);
  return ok;
}

bool writePngHeaderOnly(const std::string& path, uint32_t w, uint32_t h) {
  std::vector<uint8_t> out = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
  std::vector<uint8_t> ihdr;
  putU32(ihdr, w);
  putU32(ihdr, h);
  ihdr.insert(ihdr.end(), {8, 2, 0, 0, 0});  // 8-bit RGB, not interlaced
  putChunk(out, "IHDR", ihdr);
  // This data inflates to no bytes, so a decoder finds the size in IHDR but none of the rows.
  putChunk(out, "IDAT", {0x78, 0x9c, 0x03, 0x00, 0x00, 0x00, 0x00, 0x01});  // an empty zlib stream
  putChunk(out, "IEND", {});
  return writeFile(path, out);
}

std::vector<uint8_t> readFile(const std::string& path) {
  std::vector<uint8_t> bytes;
  FILE* fp = std::fopen(path.c_str(), "rb");
  if (!fp) return bytes;
  uint8_t buf[65536];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, fp)) > 0) bytes.insert(bytes.end(), buf, buf + n);
  std::fclose(fp);
  return bytes;
}

bool writeFile(const std::string& path, const std::vector<uint8_t>& bytes) {
  FILE* fp = std::fopen(path.c_str(), "wb");
  if (!fp) return false;
  // An empty vector writes nothing and still counts as success, leaving an empty file.
  const bool ok = bytes.empty() || std::fwrite(bytes.data(), 1, bytes.size(), fp) == bytes.size();
  return std::fclose(fp) == 0 && ok;
}

TempDir::TempDir() {
  std::string tmpl = (std::filesystem::temp_directory_path() / "glforms-test-XXXXXX").string();
  std::vector<char> buf(tmpl.begin(), tmpl.end());
  buf.push_back('\0');
  // mkdtemp fills in the trailing XXXXXX in place; if it fails, dir_ stays empty and the
  // destructor removes nothing.
  if (mkdtemp(buf.data())) dir_ = buf.data();
}

TempDir::~TempDir() {
  std::error_code ec;
  // The error_code overload keeps a failed removal from throwing out of the destructor.
  if (!dir_.empty()) std::filesystem::remove_all(dir_, ec);
}
