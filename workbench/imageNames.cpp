// imageNames.cpp - start-up name choice and the name length rule.
#include "imageNames.h"

#include "argParse.h"

#include <cstdio>
#include <cstring>

const char* const PM_DefaultImage = "/home/obrad/Images/Harc2.jpg";

bool PM_NameFits(const char* name, const char* what) {
  const size_t len = std::strlen(name);
  if (len <= PM_NAME_MAX) return true;
  std::fprintf(stderr,
               "patternmatch: %s name refused: %zu characters, at most %d "
               "allowed (\"%.40s...\")\n",
               what, len, static_cast<int>(PM_NAME_MAX), name);
  return false;
}

void PM_ChooseNames(const char* imName1, const char* imName2, const char*& left,
                    const char*& right) {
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
    left = right = PM_DefaultImage;
  }
}

int PM_ReadNames(int argc, char** argv, const char*& left, const char*& right) {
  char* imName1 = nullptr;
  char* imName2 = nullptr;
  const int res = arg_parse(argc, argv, "%S", &imName1, "Left Image", "-t %S", &imName2,
                            "Target (right) Image", nullptr);
  PM_ChooseNames(imName1, imName2, left, right);
  return res;
}

bool PM_EarlyAnswer(int argc, char** argv) {
  static const char epilog[] =
      "A single name serves as both the left and the target image; without\n"
      "any name both sides load /home/obrad/Images/Harc2.jpg.\n";
  char* unused1 = nullptr;
  char* unused2 = nullptr;
  return arg_early_answer(stdout, epilog, argc, argv, "%S", &unused1, "Left Image", "-t %S",
                          &unused2, "Target (right) Image", nullptr) == 0;
}
