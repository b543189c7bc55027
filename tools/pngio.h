// pngio.h - reading and writing 8-bit RGB PNG files (libpng's simplified API).
//
// pm_write_png(path, w, h, rgb): writes w x h pixels of 3 bytes (R, G, B),
// rows top first, no padding. Returns false (with a line on the standard
// error stream) when the file cannot be written.
//
// pm_read_png(path, w, h, rgb): reads any PNG converted to 8-bit RGB into
// `rgb` (resized to w * h * 3), rows top first. Returns false (with a line
// on the standard error stream) when the file cannot be read; w, h and rgb
// are then unchanged.
#ifndef PM_PNGIO_H
#define PM_PNGIO_H

#include <string>
#include <vector>

bool pm_write_png(const std::string &path, int w, int h, const unsigned char *rgb);
bool pm_read_png(const std::string &path, int &w, int &h, std::vector<unsigned char> &rgb);

#endif
