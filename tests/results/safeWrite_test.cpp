// Outputs written into what stands at their names: a regular file replaced
// whole with its mode kept, links followed, devices, FIFOs and descriptors
// written in place, refusals with the system's reason, and the files the
// workbench saves together failing whole on a full disk.
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "results.h"
#include "safeWrite.h"

namespace {

std::string slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

void put(const std::string& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

// A fresh folder per test, removed with what it holds.
class Folder : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/pmres_safe_XXXXXX";
    ASSERT_NE(nullptr, ::mkdtemp(tmpl));
    dir_ = tmpl;
  }
  void TearDown() override { ASSERT_EQ(0, std::system(("rm -rf '" + dir_ + "'").c_str())); }
  std::string at(const std::string& name) const { return dir_ + "/" + name; }
  // Names in the folder, "." and ".." left out.
  std::vector<std::string> listing() const {
    std::vector<std::string> v;
    if (DIR* d = ::opendir(dir_.c_str())) {
      while (const dirent* e = ::readdir(d))
        if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0)
          v.push_back(e->d_name);
      ::closedir(d);
    }
    std::sort(v.begin(), v.end());
    return v;
  }
  std::string dir_;
};

using SafeWrite = Folder;

struct Existing {
  const char* what;
  std::function<void(const std::string& name, const std::string& real)> make;
  const char* name;    // written to
  const char* holder;  // the file that holds the new contents afterwards
  mode_t mode;         // its permissions afterwards
  bool nameIsLink;     // the name is still a symbolic link afterwards
};

// The permissions of a new file: 0666 less the process's mask.
mode_t freshMode() {
  const mode_t m = ::umask(0);
  ::umask(m);
  return 0666 & ~m;
}

TEST_F(SafeWrite, RegularFilesAndLinksGetTheNewContentsTheNamesStay) {
  const mode_t fresh = freshMode();
  const Existing cases[] = {
      {"new name", [](const std::string&, const std::string&) {}, "out.csv", "out.csv", fresh,
       false},
      {"file with its own mode",
       [](const std::string& n, const std::string&) {
         put(n, "old contents, longer than the new");
         ::chmod(n.c_str(), 0640);
       },
       "out.csv", "out.csv", 0640, false},
      {"link to a file",
       [](const std::string& n, const std::string& real) {
         put(real, "old");
         ::chmod(real.c_str(), 0600);
         ASSERT_EQ(0, ::symlink("real.csv", n.c_str()));
       },
       "link.csv", "real.csv", 0600, true},
      {"link to a link to a missing file",
       [](const std::string& n, const std::string&) {
         ASSERT_EQ(0, ::symlink("hop.csv", n.c_str()));
         ASSERT_EQ(0, ::symlink("real.csv", (n.substr(0, n.rfind('/')) + "/hop.csv").c_str()));
       },
       "link.csv", "real.csv", fresh, true},
  };
  for (const Existing& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_EQ(0, std::system(("rm -rf '" + dir_ + "'/* '" + dir_ + "'/.[!.]*").c_str()));
    c.make(at(c.name), at("real.csv"));
    const std::vector<std::string> before = listing();
    std::string why;
    ASSERT_TRUE(pmres::writeTextFile(at(c.name), "new", why)) << why;
    EXPECT_EQ("new", slurp(at(c.holder)));
    struct stat st;
    ASSERT_EQ(0, ::stat(at(c.holder).c_str(), &st));
    EXPECT_EQ(c.mode, st.st_mode & 07777);
    ASSERT_EQ(0, ::lstat(at(c.name).c_str(), &st));
    EXPECT_EQ(c.nameIsLink, S_ISLNK(st.st_mode));
    // Nothing beside them: no part left, nothing else made
    std::vector<std::string> after = listing();
    std::vector<std::string> expected = before;
    if (std::find(before.begin(), before.end(), c.holder) == before.end())
      expected.push_back(c.holder);
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(expected, after);
  }
}

TEST_F(SafeWrite, AFifoIsWrittenInPlace) {
  // Given a FIFO a reader drains
  ASSERT_EQ(0, ::mkfifo(at("pipe").c_str(), 0600));
  std::string got;
  std::thread reader([&] { got = slurp(at("pipe")); });
  // When a picture is written to it
  const unsigned char rgb[12] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
  std::string why;
  const bool ok = pmres::writePngFile(at("pipe"), rgb, 2, 2, why);
  reader.join();
  // Then the reader got the whole PNG and the FIFO is still one
  ASSERT_TRUE(ok) << why;
  EXPECT_EQ(0u, got.rfind("\x89PNG\r\n\x1a\n", 0));
  EXPECT_EQ("IEND", got.substr(got.size() - 8, 4));
  struct stat st;
  ASSERT_EQ(0, ::lstat(at("pipe").c_str(), &st));
  EXPECT_TRUE(S_ISFIFO(st.st_mode));
  EXPECT_EQ(std::vector<std::string>{"pipe"}, listing());
}

TEST_F(SafeWrite, DescriptorNamesWriteTheDescriptor) {
  // Given a pipe whose writing end is open in this process
  int fds[2];
  ASSERT_EQ(0, ::pipe(fds));
  const std::string names[] = {"/dev/fd/" + std::to_string(fds[1]),
                               "/proc/self/fd/" + std::to_string(fds[1])};
  for (const std::string& name : names) {
    SCOPED_TRACE(name);
    // When text is written to its descriptor's name
    std::string why;
    ASSERT_TRUE(pmres::writeTextFile(name, "through " + name, why)) << why;
    // Then the pipe carries it, and the descriptor stays open
    char buf[64] = {};
    const ssize_t n = ::read(fds[0], buf, sizeof buf);
    EXPECT_EQ("through " + name, std::string(buf, size_t(n > 0 ? n : 0)));
    EXPECT_NE(-1, ::fcntl(fds[1], F_GETFD));
  }
  ::close(fds[0]);
  ::close(fds[1]);
  // A descriptor that is not open is refused, and nothing is made
  std::string why;
  EXPECT_FALSE(pmres::writeTextFile("/dev/fd/" + std::to_string(fds[1]), "x", why));
  EXPECT_EQ("Bad file descriptor", why);
}

TEST_F(SafeWrite, RefusalsGiveTheReasonAndKeepWhatWasThere) {
  // A folder at the name, and a file that may not be written
  ASSERT_EQ(0, ::mkdir(at("folder").c_str(), 0755));
  put(at("kept.csv"), "old");
  std::string readOnlyReason;
  std::string undo;
  if (::geteuid() != 0) {
    ::chmod(at("kept.csv").c_str(), 0444);
    readOnlyReason = "Permission denied";
  } else if (std::system(("chattr +i '" + at("kept.csv") + "' 2>/dev/null").c_str()) == 0) {
    readOnlyReason = "Operation not permitted";
    undo = "chattr -i '" + at("kept.csv") + "'";
  }
  const std::vector<std::string> before = listing();
  std::string why;
  EXPECT_FALSE(pmres::writeTextFile(at("folder"), "new", why));
  EXPECT_EQ("Is a directory", why);
  if (!readOnlyReason.empty()) {
    EXPECT_FALSE(pmres::writeTextFile(at("kept.csv"), "new", why));
    EXPECT_EQ(readOnlyReason, why);
  }
  if (!undo.empty()) {
    ASSERT_EQ(0, std::system(undo.c_str()));
  }
  EXPECT_EQ("old", slurp(at("kept.csv")));
  EXPECT_EQ(before, listing());
  if (readOnlyReason.empty()) GTEST_SKIP() << "root writes any file here and chattr +i is refused";
}

TEST_F(SafeWrite, AStalePartIsLeftAloneAndAnotherNameUsed) {
  // Given a part-file a killed run left beside the name
  put(at(".out.csv.part"), "stale");
  std::string why;
  ASSERT_TRUE(pmres::writeTextFile(at("out.csv"), "new", why)) << why;
  EXPECT_EQ("new", slurp(at("out.csv")));
  EXPECT_EQ("stale", slurp(at(".out.csv.part")));
  EXPECT_EQ((std::vector<std::string>{".out.csv.part", "out.csv"}), listing());
}

// A small tmpfs mounted over a folder, filled up to `room` bytes: the
// workbench's files written together on it fail whole.
class FullDisk : public Folder {
 protected:
  void SetUp() override {
    Folder::SetUp();
    if (::geteuid() != 0) GTEST_SKIP() << "mounting a small file system needs root";
    if (::mount("tmpfs", dir_.c_str(), "tmpfs", 0, "size=256k") != 0)
      GTEST_SKIP() << "cannot mount a tmpfs: " << std::strerror(errno);
    mounted_ = true;
  }
  void TearDown() override {
    if (mounted_) ::umount(dir_.c_str());
    Folder::TearDown();
  }
  void fill(size_t room) {
    put(at("slack"), std::string(room, 's'));
    const int fd = ::open(at("filler").c_str(), O_WRONLY | O_CREAT, 0600);
    ASSERT_GE(fd, 0);
    const std::string block(4096, 'f');
    while (::write(fd, block.data(), block.size()) > 0) {
    }
    ::close(fd);
    ::unlink(at("slack").c_str());
  }
  bool mounted_ = false;
};

TEST_F(FullDisk, FilesWrittenTogetherFailWholeAndKeepTheOldOnes) {
  // Given the three files of a save already there, and 8 KB of room
  const std::string names[3] = {at("r-matches.csv"), at("r-outlines.png"), at("r-comparisons.csv")};
  for (const std::string& n : names) put(n, "old");
  fill(8192);
  const std::vector<std::string> before = listing();
  // When the text fits but the noisy picture does not
  std::vector<unsigned char> rgb(100 * 100 * 3);
  unsigned v = 12345;
  for (unsigned char& b : rgb) b = static_cast<unsigned char>((v = v * 1103515245u + 12345u) >> 24);
  std::vector<pmres::PendingFile> files(2);
  std::string why;
  ASSERT_TRUE(pmres::writeTextPart(names[0], "method,x,y\n", files[0], why)) << why;
  const bool ok = pmres::writePngPart(names[1], rgb.data(), 100, 100, files[1], why);
  if (!ok) pmres::discardFiles(files);
  // Then the picture fails with the reason, no part is left and the old
  // files are as they were
  EXPECT_FALSE(ok);
  EXPECT_EQ("No space left on device", why);
  EXPECT_EQ(before, listing());
  for (const std::string& n : names) EXPECT_EQ("old", slurp(n));
  // And a lone text on a disk with no room at all fails the same way
  fill(0);
  EXPECT_FALSE(pmres::writeTextFile(names[2], std::string(100, 'x'), why));
  EXPECT_EQ("No space left on device", why);
  EXPECT_EQ("old", slurp(names[2]));
}

}  // namespace
