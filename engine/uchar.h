// uchar.h - the engine's short name for a raster's byte. Inside the engine
// only: the installed header spells it unsigned char, so that it puts no
// name of its own into a caller's global namespace.
#ifndef PM_UCHAR_H
#define PM_UCHAR_H

typedef unsigned char uchar;

#endif  // PM_UCHAR_H
