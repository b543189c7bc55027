// Command line of the workbench: which two images start-up opens, what it
// reports about faulty command lines, and the --help / --version answers.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include <sys/stat.h>

#include "argParse.h"
#include "imageNames.h"

namespace {

// Holds a mutable argv built from strings, as main receives it.
class Argv {
 public:
  // The program name is put in as argv[0], so argc counts it as main's does. The pointers are
  // taken only after store_ is complete, because growing it would move the strings. A null pointer
  // ends the array.
  explicit Argv(std::vector<std::string> args) : store_(std::move(args)) {
    store_.insert(store_.begin(), "patternmatch");
    for (std::string& s : store_) ptrs_.push_back(&s[0]);
    ptrs_.push_back(nullptr);
  }
  int argc() const { return static_cast<int>(store_.size()); }
  // The pointers point into store_, so the parser's results may still point into this object; the
  // copy test overwrites through them.
  char** argv() { return ptrs_.data(); }

 private:
  std::vector<std::string> store_;
  std::vector<char*> ptrs_;
};

// "/tmp/" is five characters, so these names are 255 and 256 characters long, on either side of
// the length limit.
const std::string kName255 = "/tmp/" + std::string(250, 'a');
const std::string kName256 = "/tmp/" + std::string(251, 'b');

struct NamesCase {
  const char* what;
  std::vector<std::string> args;
  std::string left;
  std::string right;
  // The value PM_ReadNames must return: 0 for accepted command lines, -1 for faulty ones.
  int result;
  const char* stderrHas;  // empty: nothing may be reported
};

void PrintTo(const NamesCase& c, std::ostream* os) {
  *os << c.what;
}

class ReadNames : public ::testing::TestWithParam<NamesCase> {};

TEST_P(ReadNames, ChoosesBothImagesAndReportsFaults) {
  // Given the command line of the case
  const NamesCase& c = GetParam();
  Argv av(c.args);
  const char* left = nullptr;
  const char* right = nullptr;

  // When start-up reads it
  ::testing::internal::CaptureStderr();
  // Only this call's error stream is captured, so a report is tied to the parsing alone.
  const int res = PM_ReadNames(av.argc(), av.argv(), left, right);
  const std::string err = ::testing::internal::GetCapturedStderr();

  // Then the chosen names, the result and the report are the expected ones
  ASSERT_NE(left, nullptr);
  ASSERT_NE(right, nullptr);
  EXPECT_EQ(left, c.left);
  EXPECT_EQ(right, c.right);
  EXPECT_EQ(res, c.result);
  // A non-empty stderrHas only needs to appear somewhere in the report; an empty one demands no
  // output at all.
  if (*c.stderrHas)
    EXPECT_NE(err.find(c.stderrHas), std::string::npos) << err;
  else
    EXPECT_EQ(err, "");
}

// The expected name for both sides when the command line names no image.
const std::string kDefault = "/home/obrad/Images/Harc2.jpg";

INSTANTIATE_TEST_SUITE_P(
    CommandLines, ReadNames,
    ::testing::Values(
        NamesCase{"no names", {}, kDefault, kDefault, 0, ""},
        NamesCase{"plain name only", {"a.png"}, "a.png", "a.png", 0, ""},
        NamesCase{"target only", {"-t", "b.png"}, "b.png", "b.png", 0, ""},
        NamesCase{"plain then target", {"a.png", "-t", "b.png"}, "a.png", "b.png", 0, ""},
        NamesCase{"target then plain", {"-t", "b.png", "a.png"}, "a.png", "b.png", 0, ""},
        NamesCase{"target glued to flag", {"a.png", "-tb.png"}, "a.png", "b.png", 0, ""},
        NamesCase{
            "dash-dash ends flags", {"-t", "b.png", "--", "-a.png"}, "-a.png", "b.png", 0, ""},
        NamesCase{"255 characters kept whole", {kName255}, kName255, kName255, 0, ""},
        NamesCase{"256 characters refused",
                  {kName256, "-t", "b.png"},
                  "b.png",
                  "b.png",
                  0,
                  "left image name refused: 256 characters"},
        NamesCase{"long target refused",
                  {"a.png", "-t", kName256},
                  "a.png",
                  "a.png",
                  0,
                  "target image name refused"},
        NamesCase{
            "-t without argument", {"a.png", "-t"}, "a.png", "a.png", -1, "requires an argument"},
        NamesCase{"unknown flag", {"-x", "a.png"}, "a.png", "a.png", -1, "invalid option"},
        NamesCase{"second plain name",
                  {"a.png", "c.png"},
                  "a.png",
                  "a.png",
                  -1,
                  "extra argument ignored: c.png"}),
    [](const ::testing::TestParamInfo<NamesCase>& info) {
      // GoogleTest accepts only letters, digits and underscores in parameter names, so "dash-dash
      // ends flags" becomes "dash_dash_ends_flags".
      std::string n = info.param.what;
      for (char& ch : n)
        if (!isalnum(static_cast<unsigned char>(ch))) ch = '_';
      return n;
    });

TEST(ReadNames, GivenNameIsACopyTheProgramKeeps) {
  // Given a command line whose strings change after parsing
  Argv av({"a.png", "-t", "b.png"});
  const char* left = nullptr;
  const char* right = nullptr;
  PM_ReadNames(av.argc(), av.argv(), left, right);
  // When the original strings are overwritten
  for (int i = 1; i < av.argc(); ++i) std::memset(av.argv()[i], 'z', std::strlen(av.argv()[i]));
  // Then the chosen names are unchanged
  EXPECT_STREQ(left, "a.png");
  EXPECT_STREQ(right, "b.png");
}

// Without names: the default image where it exists, else the sample pair
// where both its files exist, else the missing default (reported on load).
struct DefaultCase {
  const char* what;
  bool defaultExists;
  std::vector<std::string> samples;  // files made in the sample folder
  bool samplesChosen;
};

void PrintTo(const DefaultCase& c, std::ostream* os) {
  *os << c.what;
}

class DefaultNames : public ::testing::TestWithParam<DefaultCase> {
 protected:
  void SetUp() override {
    // mkdtemp fills in the XXXXXX in place, which is why the template is a writable array.
    char tmpl[] = "/tmp/pm-names-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }
  void touch(const std::string& name) {
    std::FILE* f = std::fopen(name.c_str(), "w");
    ASSERT_NE(f, nullptr) << name;
    std::fclose(f);
  }
  std::string dir_;
};

TEST_P(DefaultNames, FallsBackToTheSamplePairOnlyWhenTheDefaultIsMissing) {
  const DefaultCase& c = GetParam();
  // The default image and the sample folder both lie in the temporary folder, so each case
  // controls which files exist.
  const std::string def = dir_ + "/Harc2.jpg", samples = dir_ + "/share";
  ASSERT_EQ(mkdir(samples.c_str(), 0700), 0);
  if (c.defaultExists) touch(def);
  for (const std::string& f : c.samples) {
    // A trailing slash marks an entry to be made as a folder rather than a file.
    if (f == "left.png/") {  // a folder of that name
      ASSERT_EQ(mkdir((samples + "/left.png").c_str(), 0700), 0);
    } else {
      touch(samples + "/" + f);
    }
  }
  const char* left = nullptr;
  const char* right = nullptr;
  PM_DefaultNames(def.c_str(), samples, left, right);
  ASSERT_NE(left, nullptr);
  ASSERT_NE(right, nullptr);
  if (c.samplesChosen) {
    EXPECT_EQ(std::string(left), samples + "/left.png");
    EXPECT_EQ(std::string(right), samples + "/target.png");
  } else {
    EXPECT_EQ(std::string(left), def);
    EXPECT_EQ(std::string(right), def);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DefaultNames,
    ::testing::Values(
        DefaultCase{"default and samples: the default", true, {"left.png", "target.png"}, false},
        DefaultCase{"only the samples: the samples", false, {"left.png", "target.png"}, true},
        DefaultCase{"target sample missing: the default", false, {"left.png"}, false},
        DefaultCase{"left sample missing: the default", false, {"target.png"}, false},
        DefaultCase{"left sample a folder: the default", false, {"left.png/", "target.png"}, false},
        DefaultCase{"nothing: the default", false, {}, false}),
    [](const ::testing::TestParamInfo<DefaultCase>& info) {
      std::string n = info.param.what;
      for (char& ch : n)
        if (!isalnum(static_cast<unsigned char>(ch))) ch = '_';
      return n;
    });

TEST(DefaultNames, NoSampleFolderKeepsTheDefault) {
  const char* left = nullptr;
  const char* right = nullptr;
  // An empty sample folder name with a missing default must still yield the default for both
  // sides.
  PM_DefaultNames("/nonexistent/Harc2.jpg", "", left, right);
  EXPECT_STREQ(left, "/nonexistent/Harc2.jpg");
  EXPECT_STREQ(right, "/nonexistent/Harc2.jpg");
}

TEST(ArgParse, AbsentArgumentLeavesVariableUntouched) {
  Argv av({"-t", "b.png"});
  char* plain = nullptr;
  char* target = nullptr;
  // Each spec is followed by its variable's address and a description, and the list ends with
  // nullptr. No plain name is given, so plain must stay null.
  EXPECT_EQ(arg_parse(av.argc(), av.argv(), "%S", &plain, "Left Image", "-t %S", &target,
                      "Target (right) Image", nullptr),
            0);
  EXPECT_EQ(plain, nullptr);
  ASSERT_NE(target, nullptr);
  EXPECT_STREQ(target, "b.png");
}

// --help and --version are answered on the given stream without a display.
class EarlyAnswer : public ::testing::Test {
 protected:
  std::string answer(std::vector<std::string> args, bool* answered) {
    Argv av(std::move(args));
    char* buf = nullptr;
    size_t len = 0;
    // open_memstream gathers everything written to out; buf and len are valid only after fclose,
    // and buf is freed once copied.
    FILE* out = open_memstream(&buf, &len);
    char* a = nullptr;
    char* b = nullptr;
    *answered = arg_early_answer(out, "EPILOG\n", av.argc(), av.argv(), "%S", &a, "Left Image",
                                 "-t %S", &b, "Target (right) Image", nullptr) == 0;
    std::fclose(out);
    std::string text(buf, len);
    std::free(buf);
    // An early answer must leave both image variables unset, whatever the command line held.
    EXPECT_EQ(a, nullptr);
    EXPECT_EQ(b, nullptr);
    return text;
  }
};

TEST_F(EarlyAnswer, HelpListsBothImagesAndTheEpilog) {
  bool answered = false;
  const std::string text = answer({"a.png", "--help"}, &answered);
  EXPECT_TRUE(answered);
  // rfind with position 0 succeeds only when the text starts with the usage line.
  EXPECT_EQ(text.rfind("Usage: patternmatch [FILE] [-t FILE]\n", 0), 0u) << text;
  EXPECT_NE(text.find("Left Image"), std::string::npos);
  EXPECT_NE(text.find("-t FILE     Target (right) Image"), std::string::npos);
  EXPECT_NE(text.find("EPILOG\n"), std::string::npos);
}

TEST_F(EarlyAnswer, VersionPrintsOneLine) {
  bool answered = false;
  const std::string text = answer({"--version"}, &answered);
  EXPECT_TRUE(answered);
  EXPECT_EQ(text.rfind("patternmatch ", 0), 0u);
  // The first newline being the last character means exactly one line, ending in a newline.
  EXPECT_EQ(text.find('\n'), text.size() - 1);
}

TEST_F(EarlyAnswer, OrdinaryCommandLineIsNotAnswered) {
  bool answered = true;
  // "--help" here is the argument of -t, not the option
  const std::string text = answer({"a.png", "-t", "--help"}, &answered);
  EXPECT_FALSE(answered);
  EXPECT_EQ(text, "");
}

}  // namespace
