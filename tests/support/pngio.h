// pngio.h - 8-bit RGB PNG files to and from a Raster (libpng's simplified
// API).
//
// writePng(path, r): writes r's pixels. Returns false, with a line on the
// standard error stream, when the file cannot be written.
// readPng(path, r): reads any PNG converted to 8-bit RGB into r. Returns
// false, with a line on the standard error stream, when the file cannot be
// read; r is then unchanged.
#ifndef PM_TESTSUPPORT_PNGIO_H
#define PM_TESTSUPPORT_PNGIO_H

#include <string>

#include "raster.h"

namespace pmtest {

bool writePng(const std::string& path, const Raster& r);
bool readPng(const std::string& path, Raster& r);

}  // namespace pmtest

#endif
