// imageNames.h - which files the workbench opens at start-up.
//
// PM_NameFits(name, what): true when `name` has at most PM_NAME_MAX
// characters and so fits a workspace name buffer. A longer name is never cut
// (a cut name would open another file): the function writes one line to the
// standard error stream that names `what` and returns false.
//
// PM_ChooseNames(imName1, imName2, left, right): turns the two command-line
// names (null when absent) into the left and right image names:
//   both given          -> left imName1, right imName2
//   only one given      -> that name on both sides
//   none given          -> PM_DefaultNames(PM_DefaultImage,
//                          PM_InstalledSampleDir())
// A name that does not fit is refused by PM_NameFits and counts as absent.
//
// PM_DefaultNames(defaultImage, sampleDir, left, right): the names used
// when the command line gives none: defaultImage on both sides, unless that
// file is missing and sampleDir holds the sample pair (left.png and
// target.png, both regular files); then those two. With neither, the
// missing default is kept, and loading it reports why.
//
// PM_InstalledSampleDir(): the folder an installed program's sample pair
// lies in (share/patternmatch beside the program's bin folder), without
// symbolic links or "..", or "" when there is none.
//
// PM_ReadNames(argc, argv, left, right): the whole command-line step of
// start-up: arg_parse with a plain argument "Left Image" and "-t" "Target
// (right) Image", then PM_ChooseNames. Faults go to the standard error
// stream and the names that could be read are used; returns arg_parse's
// result (0, or -1 after a fault). The chosen names live until the process
// ends.
//
// PM_EarlyAnswer(argc, argv): answers "--help" and "--version" on the
// standard output and returns true when it did; needs no display.
#ifndef PM_IMAGENAMES_H
#define PM_IMAGENAMES_H

#include <string>

enum { PM_NAME_MAX = 255 };

extern const char* const PM_DefaultImage;

void PM_DefaultNames(const char* defaultImage, const std::string& sampleDir, const char*& left,
                     const char*& right);
std::string PM_InstalledSampleDir();

bool PM_NameFits(const char* name, const char* what);

void PM_ChooseNames(const char* imName1, const char* imName2, const char*& left,
                    const char*& right);

int PM_ReadNames(int argc, char** argv, const char*& left, const char*& right);

bool PM_EarlyAnswer(int argc, char** argv);

#endif
