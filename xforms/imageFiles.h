// imageFiles.h: the framework's image files: reading one into a slot with
// its progress and failure lines on the standard error stream (over the
// loader library's quiet ZO_loadImage, imageLoad.h, included here), and
// padding rasters into power-of-two texture buffers.
//
// Raster: width x height pixels of 3 bytes (red, green, blue), rows without
// padding, row 0 the top row of the picture; pixel (x, y) starts at byte
// (x + y * width) * 3.
//
// Texture buffer: texture width x texture height pixels of 3 bytes, each side
// the smallest power of two not less than the image side and at least 64.
// The raster sits in the top-left corner; every other byte is 0.
//
// Slot: a buffer pointer plus the size recorded for it. Pass the slot's
// buffer (or null) and its size; store the returned pointer back into the
// slot, whatever it is (null included). Buffers are allocated with new[];
// whoever ends up holding one releases it with delete[]. A texture slot that
// holds the raster itself owns nothing. Failures are reported on the
// standard error stream.
#ifndef GLFORMS_IMAGEFILES_H
#define GLFORMS_IMAGEFILES_H

#include "imageLoad.h"

#include <atomic>

// Reads an image file into a slot (ZO_loadImage, imageLoad.h, says which
// files and how), printing what happens on the standard error stream.
//
// Xmax, Ymax: on entry the size of the image held in RGBimg (read only when
//   RGBimg is not null); after a successful read the new width and height.
// RGBimg: the slot's current raster, or null. It is reused when its pixel
//   count is not smaller than the new image's (the bytes past the new
//   image's are then work space of the decoder); otherwise it is released and
//   "\nTarget array for image too small... resize it\n" is printed.
// result: when not null, receives the outcome of the load.
// cancel: as for ZO_loadImage; a cancel is printed like a read failure.
//
// Returns the raster, or null:
// - open failure: prints "Unable to open img file <name>\n", followed by
//   "\t<reason>\n"; Xmax and Ymax are untouched.
// - read failure: prints "Reading img file <name>...", a line saying why and
//   "\n\tUnable to read img file <name> !!!\n". Xmax, Ymax are untouched.
// On either failure RGBimg has been released (delete[]): the slot always
// takes the returned pointer, and a null one leaves it empty. A load that
// went on despite a warning prints "\n\t<warning>\n" after the reading
// notice; a successful one ends with "Done\n".
unsigned char* ZO_loadImages(const char* imgFileName, int& Xmax, int& Ymax, unsigned char* RGBimg,
                             ZO_LoadResult* result = nullptr,
                             const std::atomic<bool>* cancel = nullptr);

// Prints the lines ZO_loadImages prints for a load of the file `name` (null
// printed as "(null)") that ended with `result`.
void ZO_printLoad(const char* name, const ZO_LoadResult& result);

// Turns the raster img (wim x him) into a texture buffer.
//
// wdest, hdest: on entry the sides of the texture held in tex (read only
//   when tex is not null); on return the new texture sides.
// tex: the slot's current texture buffer, or null. Null also when the slot
//   holds the raster itself; a tex equal to img is taken as null.
//
// When both sides of img already are texture sides (powers of two of at
// least 64) the result is img itself: tex is released and the texture slot
// then shares the raster and must never release it; it counts as empty as
// soon as the raster slot is loaded again.
// Otherwise tex is reused when its pixel count is not smaller than the new
// texture's; else it is released, "\nTexture array too small... resize it to
// (<w>, <h>)\n" is printed and a new buffer is allocated.
// A null img, a side outside 1..ZO_maxImageSide or an exhausted heap prints
// a line, releases tex and returns null (wdest, hdest set to 0).
unsigned char* ZO_Image2GLtex(int wim, int him, unsigned char* img, int& wdest, int& hdest,
                              unsigned char* tex);

// The texture side for an image side: the smallest power of two not less
// than side, and at least 64. Sides up to ZO_maxImageSide only.
int ZO_textureSide(int side);

#endif
