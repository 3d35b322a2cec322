// The places and tools an image build needs: the launcher's objects (ZELBAR_PACK_LIBDIR, else
// <dir of zelbar-pack>/../lib/zelbar), the mingw-w64 tools (ZELBAR_PACK_TOOLCHAIN_PREFIX, else
// "x86_64-w64-mingw32-"), and a fresh work folder that is removed whatever happens.
#pragma once

#include <cstdint>
#include <string>
#include <sys/types.h>
#include <vector>

namespace pack {

// The folder holding liblauncher.a, libzstd_decoder.a, manifest.xml and default-icon.ico.
std::string launcher_library_dir();

// The full path of the mingw tool `name` ("g++", "windres") with the configured prefix.
// Throws PackError naming the tool when it is not there.
std::string find_toolchain_tool(const std::string &name);

// A folder made with mkdtemp under $TMPDIR (or /tmp) and removed with everything in it when
// the object goes, also when a PackError or an interruption unwinds through it.
// ZELBAR_PACK_KEEP_WORK=1 keeps it and names it on standard error, to look at what was generated.
class WorkFolder {
 public:
  WorkFolder();
  ~WorkFolder();
  WorkFolder(const WorkFolder &) = delete;
  WorkFolder &operator=(const WorkFolder &) = delete;
  const std::string &path() const { return path_; }
  std::string file(const std::string &name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

// Runs `argv` (argv[0] a full path) with the work folder as its current directory, its output
// collected in a file there. A non-zero exit throws PackError naming `subject` (the file being
// made), the `step` and the tool, with the line of its output that tells most;
// ZELBAR_PACK_VERBOSE=1 shows the command and all of its output.
void run_tool(const WorkFolder &work, const std::vector<std::string> &argv, const std::string &subject,
              const std::string &step);

// Writes `bytes` to `path`, or throws PackError naming it.
void write_file(const std::string &path, const void *bytes, size_t count);
void write_file(const std::string &path, const std::string &text);
// Reads a whole file, or throws PackError naming it.
std::vector<uint8_t> read_file(const std::string &path);

// An output file written under a temporary name beside its final place and renamed over it by
// commit(): a failed run never leaves half an image behind, nor spoils the one already there.
class PendingOutput {
 public:
  // `mode` before the umask: 0777 for an image, 0666 for a blob.
  PendingOutput(const std::string &final_path, mode_t mode);
  ~PendingOutput();
  PendingOutput(const PendingOutput &) = delete;
  PendingOutput &operator=(const PendingOutput &) = delete;
  const std::string &temporary_path() const { return temporary_; }
  void commit();

 private:
  std::string final_;
  std::string temporary_;
  mode_t mode_;
  bool committed_ = false;
};

}  // namespace pack
