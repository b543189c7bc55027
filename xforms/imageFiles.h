// imageFiles.h: reading image files into RGB rasters, and padding rasters
// into power-of-two texture buffers.
//
// Raster: width x height pixels of 3 bytes (red, green, blue), rows without
// padding, row 0 the top row of the picture; pixel (x, y) starts at byte
// (x + y * width) * 3.
//
// Texture buffer: texture width x texture height pixels of 3 bytes, each side
// the smallest power of two not less than the image side and at least 64.
// The raster sits in the top-left corner; every other byte is 0.
//
// Both functions work on a caller's "slot": a buffer pointer plus the size
// recorded for it. Pass the slot's buffer (or null) and its size; store the
// returned pointer back into the slot, whatever it is (null included).
// Buffers are allocated with new[]: whoever ends up holding one releases it
// with delete[], except a texture slot that holds the raster itself (see
// ZO_Image2GLtex), which owns nothing.
//
// Both functions report progress and failures on the standard error stream.
#ifndef GLFORMS_IMAGEFILES_H
#define GLFORMS_IMAGEFILES_H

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
unsigned char* ZO_loadImages(const char* imgFileName, int& Xmax, int& Ymax, unsigned char* RGBimg);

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
