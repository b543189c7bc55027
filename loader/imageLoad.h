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
// stream.
#ifndef PMLOADER_IMAGELOAD_H
#define PMLOADER_IMAGELOAD_H

#include <string>

// Largest image side the loader accepts, in pixels. Bigger pictures are
// refused before anything is allocated for them.
constexpr int ZO_maxImageSide = 16384;

// Reads a PNG or JPEG file (recognised by its first bytes, not by its name)
// into a raster.
//
// Xmax, Ymax: on entry the size of the image held in RGBimg (read only when
//   RGBimg is not null); after a successful read the new width and height.
// RGBimg: the slot's current raster, or null. It is reused when its pixel
//   count is not smaller than the new image's; otherwise it is released and
//   "\nTarget array for image too small... resize it\n" is printed.
//
// Returns the raster, or null:
// - open failure (missing or unreadable file, not a PNG or JPEG file):
//   prints "Unable to open img file <name>\n"; Xmax and Ymax are
//   untouched and nothing is allocated.
// - read failure (damaged or truncated file, a decoder warning, a side over
//   ZO_maxImageSide, no memory): prints the reading notice, a line saying
//   why and "\n\tUnable to read img file <name> !!!\n". Xmax, Ymax are
//   meaningless.
// On either failure RGBimg has been released (delete[]): the slot always
// takes the returned pointer, and a null one leaves it empty.
// Grey, grey + alpha, palette and RGBA files are turned into three channels
// (grey replicated, alpha dropped, colours as stored); 16-bit samples are
// rounded to 8 bits. No gamma or colour conversion is made.
// failure: when not null, receives why a failed load failed, in one line
//   without the file name (for a file that could not be opened or read by
//   the system: the system's error text for that call), and is emptied by a
//   successful one. The open failure prints it too, on the line after
//   "Unable to open img file <name>".
unsigned char* ZO_loadImages(const char* imgFileName, int& Xmax, int& Ymax, unsigned char* RGBimg,
                             std::string* failure = nullptr);

#endif
