/*
 * Builds the image files that loader tests read back: PNGs through libpng, JPEGs through libjpeg,
 * and PNG byte streams put together from raw chunks. Each public writer turns the caller's samples
 * into byte rows and opens the file. It then calls an anonymous-namespace helper that holds the
 * setjmp, so a library error longjmp skips no destructors. Afterwards the writer destroys the
 * library struct and closes the file. putChunk is the shared base for byte-level PNG editing.
 * writeJpegHeaderOnly writes a real JPEG, then patches and truncates its bytes.
 */
#include "testImages.h"

#include <png.h>
#include <zlib.h>

#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>

// jpeglib.h needs size_t and FILE declared before it.
#include <jpeglib.h>

// Gives the samples per pixel; Palette counts 1 because each pixel is a single index.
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
  // Reached only for a value outside the enumerators.
  return 0;
}

namespace {

// libpng jumps out on errors: nothing with a destructor lives in here.
bool pngWriteRows(png_structp png, png_infop info, FILE* fp, int w, int h, const PngLayout& layout,
                  const uint8_t* rows, size_t stride, const uint8_t* palette, int ncolours) {
  // Nonzero means libpng's error handler jumped back here; the caller still destroys the structs
  // and closes the file.
  if (setjmp(png_jmpbuf(png))) return false;
  png_init_io(png, fp);
  png_set_IHDR(png, info, w, h, layout.depth, static_cast<int>(layout.type),
               layout.interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  if (layout.type == PngType::Palette) {
    png_color pal[256];
    for (int i = 0; i < ncolours; ++i)
      pal[i] = {palette[3 * i], palette[3 * i + 1], palette[3 * i + 2]};
    png_set_PLTE(png, info, pal, ncolours);
  }
  // The default gamma of 0 writes no gAMA chunk.
  if (layout.gamma > 0) png_set_gAMA(png, info, layout.gamma);
  png_write_info(png, info);
  // Returns 7 for Adam7 and 1 otherwise; every pass is fed all rows, and libpng takes that pass's
  // pixels from them.
  const int passes = png_set_interlace_handling(png);
  for (int p = 0; p < passes; ++p)
    for (int y = 0; y < h; ++y) png_write_row(png, rows + size_t(y) * stride);
  png_write_end(png, info);
  return true;
}

void putU32(std::vector<uint8_t>& out, uint32_t v) {
  // Big-endian: 13 becomes 00 00 00 0D, as PNG lengths and CRCs require.
  for (int s = 24; s >= 0; s -= 8) out.push_back(uint8_t(v >> s));
}

void putChunk(std::vector<uint8_t>& out, const char* type, const std::vector<uint8_t>& data) {
  putU32(out, uint32_t(data.size()));
  // body is exactly the range the CRC covers: the type and the data, but not the length.
  std::vector<uint8_t> body(type, type + 4);
  body.insert(body.end(), data.begin(), data.end());
  out.insert(out.end(), body.begin(), body.end());
  putU32(out, uint32_t(crc32(0, body.data(), uInt(body.size()))));
}

}  // namespace

bool writePng(const std::string& path, int w, int h, const PngLayout& layout,
              const std::vector<uint16_t>& samples, const std::vector<uint8_t>& palette) {
  const int ch = pngChannels(layout.type);
  // 16-bit samples take two bytes, high byte first.
  const size_t bps = layout.depth == 16 ? 2 : 1;
  // Example: w = 3 in 16-bit RGB gives 3 * 3 * 2 = 18 bytes per row.
  const size_t stride = size_t(w) * ch * bps;
  std::vector<uint8_t> rows(stride * h);
  // Samples run row after row with no padding, so sample i lands at byte i, or at bytes 2i and
  // 2i+1.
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
  // fclose runs even after a failed write; the result is true only if both succeed.
  return std::fclose(fp) == 0 && ok;
}

namespace {

// Replaces libjpeg's error_exit and jumps back to the jmp_buf reached through client_data.
[[noreturn]] void jpegWriteFail(j_common_ptr c) {
  std::longjmp(*static_cast<std::jmp_buf*>(c->client_data), 1);
}

// libjpeg leaves by longjmp on errors: nothing with a destructor in here.
bool jpegWriteRows(jpeg_compress_struct& cinfo, std::jmp_buf& jump, FILE* fp, int w, int h,
                   int channels, const uint8_t* samples, const JpegLayout& layout,
                   const jpeg_scan_info* script) {
  if (setjmp(jump)) return false;
  jpeg_create_compress(&cinfo);
  jpeg_stdio_dest(&cinfo, fp);
  cinfo.image_width = JDIMENSION(w);
  cinfo.image_height = JDIMENSION(h);
  cinfo.input_components = channels;
  cinfo.in_color_space = channels == 1 ? JCS_GRAYSCALE : channels == 4 ? JCS_CMYK : JCS_RGB;
  // Must follow in_color_space and come before the overrides below, because it resets quality,
  // sampling and coding.
  jpeg_set_defaults(&cinfo);
  if (channels == 4) {
    jpeg_set_colorspace(&cinfo, layout.ycck ? JCS_YCCK : JCS_CMYK);
    cinfo.write_Adobe_marker = layout.adobe ? TRUE : FALSE;
  }
  jpeg_set_quality(&cinfo, layout.quality, TRUE);
  // Only the first three components take layout.sampling; a grey image sets component 0 alone.
  for (int c = 0; c < cinfo.num_components && c < 3; ++c) {
    cinfo.comp_info[c].h_samp_factor = layout.sampling[c][0];
    cinfo.comp_info[c].v_samp_factor = layout.sampling[c][1];
  }
  // A fourth (K) component is always sampled 1x1.
  if (cinfo.num_components == 4)
    cinfo.comp_info[3].h_samp_factor = cinfo.comp_info[3].v_samp_factor = 1;
  cinfo.arith_code = layout.arithmetic ? TRUE : FALSE;
  // A custom script set next replaces the one this installs.
  if (layout.progressive) jpeg_simple_progression(&cinfo);
  if (script) {
    cinfo.scan_info = script;
    // There is one jpeg_scan_info per JpegScan, so this count matches the script.
    cinfo.num_scans = int(layout.scans.size());
  }
  jpeg_start_compress(&cinfo, TRUE);
  while (cinfo.next_scanline < cinfo.image_height) {
    // Row y starts at y * w * channels; the cast only fits libjpeg's non-const row type.
    JSAMPROW row = const_cast<JSAMPROW>(samples + size_t(cinfo.next_scanline) * w * channels);
    jpeg_write_scanlines(&cinfo, &row, 1);
  }
  jpeg_finish_compress(&cinfo);
  return true;
}

}  // namespace

bool writeJpeg(const std::string& path, int w, int h, int channels,
               const std::vector<uint8_t>& samples, const JpegLayout& layout) {
  // A short buffer is rejected before any file is created.
  if (samples.size() < size_t(w) * h * channels) return false;
  FILE* fp = std::fopen(path.c_str(), "wb");
  if (!fp) return false;
  jpeg_compress_struct cinfo{};
  jpeg_error_mgr err{};
  std::jmp_buf jump;
  cinfo.err = jpeg_std_error(&err);
  // Installed before the first libjpeg call, so every error lands in jpegWriteRows.
  err.error_exit = jpegWriteFail;
  cinfo.client_data = &jump;
  std::vector<jpeg_scan_info> script;
  for (const JpegScan& s : layout.scans) {
    jpeg_scan_info si{};
    si.comps_in_scan = int(s.comps.size());
    for (size_t i = 0; i < s.comps.size() && i < MAX_COMPS_IN_SCAN; ++i)
      si.component_index[i] = s.comps[i];
    si.Ss = s.ss;
    si.Se = s.se;
    si.Ah = s.ah;
    si.Al = s.al;
    script.push_back(si);
  }
  const bool ok = jpegWriteRows(cinfo, jump, fp, w, h, channels, samples.data(), layout,
                                script.empty() ? nullptr : script.data());
  jpeg_destroy_compress(&cinfo);
  return std::fclose(fp) == 0 && ok;
}

bool writePngHeaderOnly(const std::string& path, uint32_t w, uint32_t h) {
  std::vector<uint8_t> out = pngHead(w, h);
  putChunk(out, "IDAT", {0x78, 0x9c, 0x03, 0x00, 0x00, 0x00, 0x00, 0x01});  // an empty zlib stream
  putChunk(out, "IEND", {});
  return writeFile(path, out);
}

namespace {
bool pngWriteFlat(png_structp png, png_infop info, FILE* fp, int w, int h, const uint8_t* row) {
  // Same jump pattern as pngWriteRows; one shared row is written h times, so memory stays at one
  // row for any height.
  if (setjmp(png_jmpbuf(png))) return false;
  png_init_io(png, fp);
  png_set_IHDR(png, info, w, h, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  // Level 1 is zlib's fastest level.
  png_set_compression_level(png, 1);
  png_write_info(png, info);
  for (int y = 0; y < h; ++y) png_write_row(png, row);
  png_write_end(png, info);
  return true;
}
}  // namespace

bool writeFlatPng(const std::string& path, int w, int h, uint8_t level) {
  // One row of w RGB pixels, every byte equal to level.
  const std::vector<uint8_t> row(size_t(w) * 3, level);
  FILE* fp = std::fopen(path.c_str(), "wb");
  if (!fp) return false;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  const bool ok = pngWriteFlat(png, info, fp, w, h, row.data());
  png_destroy_write_struct(&png, &info);
  return std::fclose(fp) == 0 && ok;
}

void insertPngChunk(std::vector<uint8_t>& png, const char* type, const std::vector<uint8_t>& data,
                    bool badCrc) {
  std::vector<uint8_t> chunk;
  putChunk(chunk, type, data);
  // Flipping the low bit of the last CRC byte makes the CRC wrong.
  if (badCrc) chunk.back() ^= 1;
  // 8 signature bytes + 12 of chunk framing + 13 of IHDR data = 33; IHDR is assumed to come first.
  const size_t afterIhdr = 8 + 12 + 13;
  png.insert(png.begin() + afterIhdr, chunk.begin(), chunk.end());
}

void appendPngChunk(std::vector<uint8_t>& png, const char* type, const std::vector<uint8_t>& data) {
  putChunk(png, type, data);
}

std::vector<uint8_t> pngHead(uint32_t w, uint32_t h) {
  std::vector<uint8_t> out = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
  std::vector<uint8_t> ihdr;
  putU32(ihdr, w);
  putU32(ihdr, h);
  // Depth 8, colour type 2, default compression and filter, no interlace.
  ihdr.insert(ihdr.end(), {8, 2, 0, 0, 0});  // 8-bit RGB, not interlaced
  putChunk(out, "IHDR", ihdr);
  return out;
}

std::vector<uint8_t> zlibBytes(const std::vector<uint8_t>& data) {
  // n starts as the worst-case size; compress2 shrinks it to the real length at level 9, and any
  // failure returns an empty vector.
  uLongf n = compressBound(uLong(data.size()));
  std::vector<uint8_t> out(n);
  if (compress2(out.data(), &n, data.data(), uLong(data.size()), 9) != Z_OK) return {};
  out.resize(n);
  return out;
}

bool writeJpegHeaderOnly(const std::string& path, uint16_t w, uint16_t h, bool progressive) {
  JpegLayout layout;
  layout.progressive = progressive;
  layout.sampling[0][0] = layout.sampling[0][1] = 2;  // 4:2:0
  // A real 16 x 16 mid-grey image; 2x2 luma sampling gives 4:2:0.
  if (!writeJpeg(path, 16, 16, 3, std::vector<uint8_t>(16 * 16 * 3, 128), layout)) return false;
  std::vector<uint8_t> b = readFile(path);
  // SOF0 for baseline, SOF2 for progressive.
  const uint8_t sof = progressive ? 0xc2 : 0xc0;
  // Skips the two-byte SOI. Each segment is FF, marker, then a length that counts itself but not
  // the marker; i + 9 < size keeps bytes up to i + 8 readable.
  for (size_t i = 2; i + 9 < b.size();) {
    // A byte other than FF means the walk lost step with the segments.
    if (b[i] != 0xff) return false;
    const uint8_t marker = b[i + 1];
    const size_t len = size_t(b[i + 2]) << 8 | b[i + 3];
    if (marker == sof) {
      // In SOF, the precision is at i + 4, the height at i + 5..6 and the width at i + 7..8.
      b[i + 5] = uint8_t(h >> 8);
      b[i + 6] = uint8_t(h);
      b[i + 7] = uint8_t(w >> 8);
      b[i + 8] = uint8_t(w);
    } else if (marker == 0xda) {
      // Keeps everything through the end of the SOS header and drops the entropy-coded data and
      // EOI.
      b.resize(i + 2 + len);
      return writeFile(path, b);
    }
    i += 2 + len;
  }
  return false;
}

std::vector<uint8_t> readFile(const std::string& path) {
  std::vector<uint8_t> bytes;
  FILE* fp = std::fopen(path.c_str(), "rb");
  // A file that cannot be opened yields the same empty vector as an empty file.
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
  // An empty write skips fwrite but still creates or truncates the file.
  const bool ok = bytes.empty() || std::fwrite(bytes.data(), 1, bytes.size(), fp) == bytes.size();
  return std::fclose(fp) == 0 && ok;
}

TempDir::TempDir() {
  // mkdtemp replaces the XXXXXX and creates the directory, and it needs a writable NUL-terminated
  // buffer.
  std::string tmpl = (std::filesystem::temp_directory_path() / "pmloader-test-XXXXXX").string();
  std::vector<char> buf(tmpl.begin(), tmpl.end());
  buf.push_back('\0');
  // On failure dir_ stays empty, and the destructor then removes nothing.
  if (mkdtemp(buf.data())) dir_ = buf.data();
}

TempDir::~TempDir() {
  std::error_code ec;
  // The error_code overload reports errors there instead of throwing from the destructor.
  if (!dir_.empty()) std::filesystem::remove_all(dir_, ec);
}
