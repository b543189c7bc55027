// safeWrite.h - output files written without destroying what stands at
// their names.
//
// A regular file (or a name not taken yet) is written beside its name, as a
// hidden part-file ".NAME.part" in the same folder, and renamed into place
// once complete, keeping the old file's mode. A symbolic link is followed:
// its target is written the same way and the link is left as it is.
// Anything else (a character device such as /dev/null, a FIFO, a socket)
// is opened and written directly, never renamed or removed; so is a name
// of an open descriptor of this process (/dev/stdout, /dev/stderr,
// /dev/fd/N, /proc/self/fd/N: the descriptor itself is written, as a
// shell's redirection would), and "-" when the caller takes it for the
// standard output.
//
// Every write is checked to its end: a short write, a failed flush or a
// failed close fails the output and leaves no part behind.
//
// The part-files in progress are kept in one list; removePartsOnSignals()
// makes SIGINT, SIGTERM and SIGHUP remove them before the process ends by
// that signal.
#ifndef PM_SAFE_WRITE_H
#define PM_SAFE_WRITE_H

#include <sys/types.h>

#include <cstdio>
#include <string>
#include <vector>

namespace pmres {

// Where the bytes of an output go.
enum class OutputKind {
  Replace,  // a part-file renamed over the (resolved) name
  Direct,   // the existing object or descriptor written in place
};

// What stands at an output's name, found without writing anything.
struct OutputTarget {
  OutputKind kind = OutputKind::Replace;
  std::string path;     // the name written: symbolic links resolved
  int fd = -1;          // Direct through a descriptor of this process
  bool exists = false;  // something stands at path (or fd is open)
  dev_t dev = 0;        // and its device and inode, when it exists
  ino_t ino = 0;
  mode_t mode = 0;  // an existing regular file's permissions and owner
  uid_t uid = 0;
  gid_t gid = 0;
};

// Looks at the output's name: follows symbolic links, recognises the
// descriptor names and, with dashIsStdout, "-". A folder, or an existing
// regular file this process may not write (read-only, immutable, on a
// read-only file system), is refused with the system's reason in why.
bool inspectOutput(const std::string& name, bool dashIsStdout, OutputTarget& t, std::string& why);

// One output being written. Not copyable; a part not committed is removed
// when the object goes.
class OutputFile {
 public:
  OutputFile() = default;
  ~OutputFile();
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;

  // Opens the output named name (see inspectOutput). Returns false with the
  // reason in why.
  bool open(const std::string& name, std::string& why, bool dashIsStdout = false);
  // The stream to write to, between open() and finish().
  FILE* stream() const { return fp_; }
  // Writes n bytes; a failure is kept and reported by finish().
  void write(const void* data, size_t n);
  // Marks the output as failed (an encoder's own error), with its reason.
  void fail(const std::string& why);
  // Flushes and closes the stream, checking each step. On failure the part
  // is removed and why holds the first reason.
  bool finish(std::string& why);
  // Puts a finished part in place (nothing to do for a direct output).
  bool commit(std::string& why);
  // Removes the part, if any.
  void discard();
  // Hands a finished part over to the caller, who puts it in place with
  // commitPart or removes it with removePart; returns its name ("" for a
  // direct output).
  std::string release();

  const std::string& path() const { return target_.path; }
  const std::string& part() const { return part_; }
  bool direct() const { return target_.kind == OutputKind::Direct; }

 private:
  OutputTarget target_;
  std::string part_;
  FILE* fp_ = nullptr;
  std::string error_;
};

// Renames a released part over path, or removes it; both keep the list of
// parts in progress true.
bool commitPart(const std::string& part, const std::string& path, std::string& why);
void removePart(const std::string& part);

// Outputs that belong together: each written beside its name first and
// released (part: the finished part, "" for a direct output written at
// once), then all put in place by commitFiles once every one is written,
// or all removed by discardFiles.
struct PendingFile {
  std::string part, path;
};
// Returns false with "<path>: <reason>" in why when a rename would fail or
// fails; a destination that is a folder is found before anything is
// renamed, and the parts not renamed are removed.
bool commitFiles(const std::vector<PendingFile>& files, std::string& why);
void discardFiles(const std::vector<PendingFile>& files);

// Writes bytes to the output named name in one go (open, write, finish,
// commit). Returns false with the reason in why.
bool writeOutput(const std::string& name, const void* data, size_t n, std::string& why,
                 bool dashIsStdout = false);

// Makes SIGINT, SIGTERM and SIGHUP remove every part-file in progress and
// end the process by that signal (the shell's status 130, 143, 129). A
// signal ignored when this is called stays ignored. Call it once, before
// the program starts any thread: it blocks the signals in the calling
// thread (so in every later one) and waits for them on a thread of its own.
void removePartsOnSignals();

}  // namespace pmres

#endif
