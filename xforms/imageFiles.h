// imageFiles.h: padding rasters into power-of-two texture buffers. The image
// file loader itself is imageLoad.h (the loader library), included here.
//
// Raster: width x height pixels of 3 bytes (red, green, blue), rows without
// padding, row 0 the top row of the picture; pixel (x, y) starts at byte
// (x + y * width) * 3.
//
// Texture buffer: texture width x texture height pixels of 3 bytes, each side
// the smallest power of two not less than the image side and at least 64.
// The raster sits in the top-left corner; every other byte is 0.
//
// ZO_Image2GLtex works on a slot as ZO_loadImages does (imageLoad.h); a
// texture slot that holds the raster itself owns nothing. Failures are
// reported on the standard error stream.
#ifndef GLFORMS_IMAGEFILES_H
#define GLFORMS_IMAGEFILES_H

#include "imageLoad.h"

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
