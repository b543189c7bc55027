// imageLoad.h: reading PNG and JPEG files into RGB rasters. No toolkit, X or
// GL: the headless finder and the workbench share it.
//
// Raster: width x height pixels of 3 bytes (red, green, blue), rows without
// padding, row 0 the top row of the picture; pixel (x, y) starts at byte
// (x + y * width) * 3.
//
// ZO_loadImages works on a caller's "slot": a buffer pointer plus the size
// recorded for it. Pass the slot's buffer (or null) and its size; store the
// returned pointer back into the slot, whatever it is (null included).
// Buffers are allocated with new[]; whoever ends up holding one releases it
// with delete[]. Progress and failures are reported on the standard error
// stream, and the failure's kind and reason also in an optional
// ZO_LoadStatus.
#ifndef PMLOADER_IMAGELOAD_H
#define PMLOADER_IMAGELOAD_H

#include <atomic>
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

// What went wrong in the last call that was given a status.
enum class ZO_LoadFailure {
  Loaded,     // no failure: the picture was read
  Open,       // no such file, not a regular file, not a PNG or JPEG file
  Read,       // damaged, truncated, too large, or refused for its size
  NoMemory,   // the picture is acceptable but its memory could not be had
  Cancelled,  // the caller's cancel flag was seen set
};

struct ZO_LoadStatus {
  ZO_LoadFailure failure = ZO_LoadFailure::Loaded;
  // The reason line printed for the failure, without the file name ("" on
  // success): for NoMemory it starts with "not enough memory for ".
  char reason[256] = "";
  // The first warning of a load that went on (a side chunk skipped for its
  // size), "" when there was none; printed as "\t<warning>\n" after the
  // reading notice.
  char warning[256] = "";
  // Set by the caller: print nothing, only fill this status (callers that
  // load on several threads and report the failures themselves).
  bool quiet = false;
};

// Reads a PNG or JPEG file (recognised by its first bytes, not by its name)
// into a raster. Only regular files are opened: a FIFO, a device or a
// directory is refused before anything could wait on it.
//
// Xmax, Ymax: on entry the size of the image held in RGBimg (read only when
//   RGBimg is not null); after a successful read the new width and height.
// RGBimg: the slot's current raster, or null. It is reused when its pixel
//   count is not smaller than the new image's (the bytes past the new
//   image's are then work space of the decoder); otherwise it is released and
//   "\nTarget array for image too small... resize it\n" is printed.
// status: when not null, receives the kind of failure and its reason; with
//   status->quiet set nothing at all is printed.
// cancel: when not null, read between rows, chunks, scans and blocks of
//   input (so a few milliseconds apart at most); once it is true the load
//   stops and fails as ZO_LoadFailure::Cancelled with the reason "the load
//   was cancelled", printed like a read failure. As on every failure the
//   slot's raster has been released: its pixels may be half overwritten. A
//   caller that must keep its picture on a cancel loads into an empty slot.
//
// Returns the raster, or null:
// - open failure (missing or unreadable file, not a regular file, not a PNG
//   or JPEG file): prints "Unable to open img file <name>\n", followed by
//   "\t<reason>\n" (the system's text where a system call failed, with its
//   errno); Xmax and Ymax are untouched and nothing is allocated.
// - read failure (damaged or truncated file, a side over ZO_maxImageSide, a
//   file over ZO_maxImageFileBytes or too small for the size it declares,
//   data beyond the bounds above, no memory, a cancel): prints the reading notice, a line saying
//   why and
//   "\n\tUnable to read img file <name> !!!\n". Xmax, Ymax are meaningless.
// On either failure RGBimg has been released (delete[]): the slot always
// takes the returned pointer, and a null one leaves it empty.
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
unsigned char* ZO_loadImages(const char* imgFileName, int& Xmax, int& Ymax, unsigned char* RGBimg,
                             ZO_LoadStatus* status = nullptr,
                             const std::atomic<bool>* cancel = nullptr);

// The same, with only the reason of a failure (ZO_LoadStatus::reason) put
// into *failure, which a successful load empties.
unsigned char* ZO_loadImages(const char* imgFileName, int& Xmax, int& Ymax, unsigned char* RGBimg,
                             std::string* failure);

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
