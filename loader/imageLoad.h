// imageLoad.h: reading PNG and JPEG files into RGB rasters. No toolkit, X or
// GL: the headless finder and the workbench share it.
//
// Raster: width x height pixels of 3 bytes (red, green, blue), rows without
// padding, row 0 the top row of the picture; pixel (x, y) starts at byte
// (x + y * width) * 3.
//
// ZO_loadImage reads a file into a ZO_Raster the caller owns and says how
// it went in a ZO_LoadResult; it prints nothing. (The framework's
// ZO_loadImages, xforms/imageFiles.h, prints the progress and failure lines
// of a load.)
#ifndef PMLOADER_IMAGELOAD_H
#define PMLOADER_IMAGELOAD_H

#include <atomic>
#include <cstddef>
#include <string>

// Largest image side the loader accepts, in pixels. Bigger pictures are
// refused before anything is allocated for them.
constexpr int ZO_maxImageSide = 16384;

// Largest file the loader reads, in bytes: half as much again as the
// largest accepted picture stored without compression in its widest PNG
// layout (16384 x 16384 pixels of four 16-bit samples, 2 GiB). A bigger
// file cannot hold an acceptable picture and is refused before it is read.
constexpr long long ZO_maxImageFileBytes = 3LL << 30;

// Work and memory bounded by what the picture needs, whatever the file says:
// - a PNG side chunk (text, profile, ...) of more than ZO_maxSideChunkBytes,
//   or past ZO_maxSideChunksBytes of them in all, is skipped unread with a
//   warning; a compressed one that would inflate past the limit is dropped
//   the same way;
// - PNG compressed data that goes on once the declared pixels are complete
//   is refused as soon as the excess shows, not inflated to its end;
// - a JPEG may have at most ZO_maxJpegScans scans, and its scans may visit
//   the picture's blocks at most ZO_maxJpegBlockPasses times over in all;
// - the bytes a decoder takes from a file are bounded by what the declared
//   picture can need (markers and chunks it skips are passed over unread).
constexpr long long ZO_maxSideChunkBytes = 4LL << 20;
constexpr long long ZO_maxSideChunksBytes = 16LL << 20;
constexpr int ZO_maxJpegScans = 1000;
constexpr int ZO_maxJpegBlockPasses = 64;

// What went wrong in a load.
enum class ZO_LoadFailure {
  Loaded,     // no failure: the picture was read
  Open,       // no such file, not a regular file, not a PNG or JPEG file
  Read,       // damaged, truncated, too large, or refused for its size
  NoMemory,   // the picture is acceptable but its memory could not be had
  Cancelled,  // the caller's cancel flag was seen set
};

// The outcome of a load, as a value: nothing is printed by the loader.
struct ZO_LoadResult {
  ZO_LoadFailure failure = ZO_LoadFailure::Loaded;
  // The errno of the system call that failed (open, stat, read), 0 when
  // none did. A directory gives EISDIR, as opening it for reading as a file
  // would.
  int sysErrno = 0;
  // Why the load failed, without the file name ("" on success): the
  // system's text where a system call failed; for NoMemory it starts with
  // "not enough memory for ".
  std::string message;
  // The first warning of a load that went on (a side chunk skipped for its
  // size), "" when there was none.
  std::string warning;
  // The raster held a buffer too small for the picture, which was released
  // and replaced by a new one.
  bool grown = false;

  bool loaded() const { return failure == ZO_LoadFailure::Loaded; }
};

// An RGB raster that owns its pixels (made with new[]). Its buffer is made
// for a number of pixels, its capacity: a later load of a picture with no
// more pixels reuses it, and the bytes past the picture's are work space
// of the decoder. A buffer is advised onto huge pages and its pages are
// made before the decoder writes it whole.
class ZO_Raster {
 public:
  ZO_Raster() = default;
  ZO_Raster(const ZO_Raster&) = delete;
  ZO_Raster& operator=(const ZO_Raster&) = delete;
  ZO_Raster(ZO_Raster&& other) noexcept;
  ZO_Raster& operator=(ZO_Raster&& other) noexcept;
  ~ZO_Raster();

  // Takes a buffer made with new[] of at least capacityPixels x 3 bytes
  // (null for none), holding no picture yet.
  static ZO_Raster adopt(unsigned char* pixels, long long capacityPixels);

  int width() const { return w_; }
  int height() const { return h_; }
  unsigned char* pixels() { return p_; }
  const unsigned char* pixels() const { return p_; }
  // Pixels the buffer was made for, and its bytes in all.
  long long capacityPixels() const { return capPixels_; }
  size_t capacityBytes() const { return capBytes_; }
  bool empty() const { return p_ == nullptr; }

  // Gives the buffer away (release it with delete[]); the raster is then
  // empty.
  unsigned char* release();

  // For the loader: a buffer for w x h pixels, the one held when its
  // capacity is enough (grown false), else a new one with `room` bytes past
  // the pixels (the old one released first: grown true when there was one).
  // The size becomes w x h; false (and the raster empty) when memory cannot
  // be had.
  bool makeFor(int w, int h, size_t room, bool& grown);
  // For the loader: the picture is no longer in it (a failed decode).
  void forget() { w_ = h_ = 0; }

 private:
  unsigned char* p_ = nullptr;
  int w_ = 0, h_ = 0;
  long long capPixels_ = 0;
  size_t capBytes_ = 0;
};

// Reads a PNG or JPEG file (recognised by its first bytes, not by its name)
// into raster. Only regular files are opened: a FIFO, a device or a
// directory is refused before anything could wait on it. Nothing is
// printed.
//
// raster: reused when its capacity is not smaller than the new picture's
//   pixel count (the bytes past the picture are then work space of the
//   decoder); otherwise its buffer is released and a new one made (the
//   result says `grown`). After a successful load its width and height are
//   the picture's. An open failure leaves it untouched; a read failure
//   leaves it without a picture (width and height 0), its pixels possibly
//   half overwritten, its buffer kept for a later load.
// cancel: when not null, read between rows, chunks, scans and blocks of
//   input (so a few milliseconds apart at most); once it is true the load
//   stops and fails as ZO_LoadFailure::Cancelled with the message "the load
//   was cancelled".
//
// Failures:
// - Open: missing or unreadable file, not a regular file, not a PNG or
//   JPEG file; the message is the system's text where a system call failed
//   (its errno in sysErrno), or says what the file is.
// - Read (NoMemory, Cancelled): damaged or truncated file, a side over
//   ZO_maxImageSide, a file over ZO_maxImageFileBytes or too small for the
//   size it declares, data beyond the bounds above, no memory, a cancel.
//
// Grey, grey + alpha, palette and RGBA files are turned into three channels
// (grey replicated, alpha dropped, colours as stored); 16-bit samples are
// rounded to 8 bits. No gamma or colour profile is applied. CMYK JPEG files
// are turned into RGB (R = C x K / 255 with the Adobe convention of
// inverted samples, R = (255 - C) x (255 - K) / 255 without it).
//
// What fails a read: a problem in the image data or in a chunk or marker
// that defines it (PNG IHDR, PLTE, IDAT; corrupt or missing JPEG entropy
// data). A warning about a side chunk (colour profile, text, time, a CRC
// error in one of them) does not: it cannot change the pixels.
ZO_LoadResult ZO_loadImage(const char* fileName, ZO_Raster& raster,
                           const std::atomic<bool>* cancel = nullptr);

// The format the first bytes of a file show ("PNG", "JPEG"), or null when
// the loader reads no such file. ZO_imageSignatureBytes are enough to tell.
constexpr size_t ZO_imageSignatureBytes = 8;
const char* ZO_imageKind(const unsigned char* bytes, size_t n);
// The same for the file at path, which is opened without following a
// symbolic link and without waiting; null when it cannot be read.
const char* ZO_imageFileKind(const char* path);

// How 8-bit RGB and RGBA PNG files that are not interlaced are decoded: by
// the loader's own path (the default: the image data inflated whole with
// libdeflate, every CRC and the Adler sum checked, the rows unfiltered with
// SIMD kernels; an RGB picture's rows inflated into a new raster, which is
// then made a few rows longer than the picture; other buffers kept by the
// thread for its next decode), or by
// libpng like every other PNG. Both give the same pixels and refuse the same
// files; the own path takes about half libpng's time. Not for use while
// another thread loads.
enum class ZO_PngPath { Own, Libpng };
void ZO_setPngPath(ZO_PngPath path);
ZO_PngPath ZO_pngPath();

#endif
