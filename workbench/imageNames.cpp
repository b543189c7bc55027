// imageNames.cpp - start-up name choice and the name length rule.
#include "imageNames.h"

#include "argParse.h"

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <sys/stat.h>
#include <unistd.h>

// The installed sample pair's folder as seen from the program's folder
// (set by the build from the install layout).
#ifndef PM_SAMPLES_FROM_BIN
#define PM_SAMPLES_FROM_BIN "../share/patternmatch"
#endif

const char* const PM_DefaultImage = "/home/obrad/Images/Harc2.jpg";

namespace {

// True only for an existing regular file; a missing path (stat fails) or a directory gives false.
bool isFile(const std::string& name) {
  struct stat st;
  return stat(name.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

}  // namespace

std::string PM_InstalledSampleDir() {
  char exe[PATH_MAX];
  // readlink writes no terminating null, so one byte is kept free and the string is built from the
  // returned length; n <= 0 means the link could not be read, and the result is "" (no sample
  // folder).
  const ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
  if (n <= 0) return "";
  std::string dir(exe, static_cast<size_t>(n));
  // Keeps the text up to and including the last '/', the program's folder, and appends the
  // relative sample path; realpath then resolves ".." and links, and fails (giving "") when that
  // folder does not exist.
  dir.erase(dir.rfind('/') + 1);
  dir += PM_SAMPLES_FROM_BIN;
  char real[PATH_MAX];
  return realpath(dir.c_str(), real) ? real : "";
}

void PM_DefaultNames(const char* defaultImage, const std::string& sampleDir, const char*& left,
                     const char*& right) {
  left = right = defaultImage;
  // An existing default file, or no sample folder, keeps defaultImage on both sides.
  if (sampleDir.empty() || isFile(defaultImage)) return;
  static std::string sampleLeft, sampleRight;  // live until the process ends
  const std::string l = sampleDir + "/left.png", r = sampleDir + "/target.png";
  // left and right are changed only after both sample files exist and both names fit, so a partial
  // or refused pair leaves the default on both sides.
  if (!isFile(l) || !isFile(r)) return;
  if (!PM_NameFits(l.c_str(), "sample left image") ||
      !PM_NameFits(r.c_str(), "sample target image"))
    return;
  sampleLeft = l;
  sampleRight = r;
  left = sampleLeft.c_str();
  right = sampleRight.c_str();
}

bool PM_NameFits(const char* name, const char* what) {
  const size_t len = std::strlen(name);
  // strlen counts bytes: a 255-byte name passes and a 256-byte one is refused. The message quotes
  // only the first 40 characters.
  if (len <= PM_NAME_MAX) return true;
  std::fprintf(stderr,
               "patternmatch: %s name refused: %zu characters, at most %d "
               "allowed (\"%.40s...\")\n",
               what, len, static_cast<int>(PM_NAME_MAX), name);
  return false;
}

void PM_ChooseNames(const char* imName1, const char* imName2, const char*& left,
                    const char*& right) {
  // A refused name becomes absent, so a too-long left name with a valid -t name puts the target
  // name on both sides.
  if (imName1 && !PM_NameFits(imName1, "left image")) imName1 = nullptr;
  if (imName2 && !PM_NameFits(imName2, "target image")) imName2 = nullptr;
  if (imName1 && imName2) {
    left = imName1;
    right = imName2;
  } else if (imName1) {
    left = right = imName1;
  } else if (imName2) {
    left = right = imName2;
  } else {
    PM_DefaultNames(PM_DefaultImage, PM_InstalledSampleDir(), left, right);
  }
}

int PM_ReadNames(int argc, char** argv, const char*& left, const char*& right) {
  char* imName1 = nullptr;
  char* imName2 = nullptr;
  // Each variable stays null when its argument is absent. The names that could be read are still
  // chosen, even when arg_parse returns -1.
  const int res = arg_parse(argc, argv, "%S", &imName1, "Left Image", "-t %S", &imName2,
                            "Target (right) Image", nullptr);
  PM_ChooseNames(imName1, imName2, left, right);
  return res;
}

bool PM_EarlyAnswer(int argc, char** argv) {
  static const char epilog[] =
      "A single name serves as both the left and the target image; without\n"
      "any name both sides load /home/obrad/Images/Harc2.jpg, or, where that\n"
      "file is missing, the sample pair installed with the program.\n";
  // arg_early_answer sets no variable, but each triple must still supply a char**. The triples are
  // the same as PM_ReadNames's, so the usage text matches what PM_ReadNames accepts.
  char* unused1 = nullptr;
  char* unused2 = nullptr;
  return arg_early_answer(stdout, epilog, argc, argv, "%S", &unused1, "Left Image", "-t %S",
                          &unused2, "Target (right) Image", nullptr) == 0;
}
