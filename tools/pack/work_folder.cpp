/*
 * Finds the launcher's library folder and the mingw tools, runs those tools inside a temporary
 * folder, and reads and writes the files involved. Failures surface as PackError exceptions, so
 * cleanup rests on destructors: the work folder removes itself, and an output file that was not
 * committed is unlinked. A tool's combined output goes to a log in the work folder, which is read
 * back after the tool ends to pick the line shown to the user.
 */
#include "work_folder.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "pack_error.h"

namespace fs = std::filesystem;

namespace pack {

namespace {

// A variable that is set but empty counts as unset.
std::string environment_or(const char *name, const std::string &fallback) {
  const char *value = std::getenv(name);
  return value != nullptr && value[0] != 0 ? value : fallback;
}

// The regular-file test is needed because access() with X_OK also succeeds on a directory that may
// be searched.
bool is_executable_file(const std::string &path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && access(path.c_str(), X_OK) == 0;
}

// The line of a tool's output that best says what went wrong: the first error that is not the
// driver's summary ("collect2: error: ld returned 1 exit status"), else the first line that is
// not a warning, else the first line.
std::string telling_line(const std::string &output) {
  // Given "a.c:1: warning: error-prone", then "collect2: error: ld returned 1 exit status", then
  // "ld: cannot find -lfoo", the result is the third line: warnings and collect2 lines are passed
  // over before the marks are tried. Matching uses a lowercase copy, but the line is returned as
  // the tool wrote it.
  std::istringstream lines(output);
  std::string line, first, first_not_warning;
  while (std::getline(lines, line)) {
    if (line.empty()) continue;
    if (first.empty()) first = line;
    std::string lower = line;
    for (char &c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    const bool warning = lower.find("warning:") != std::string::npos;
    if (!warning && first_not_warning.empty() && lower.rfind("collect2:", 0) != 0) first_not_warning = line;
    if (warning || lower.rfind("collect2:", 0) == 0) continue;
    for (const char *mark : {"error", "undefined reference", "not defined", "cannot find", "no such file"}) {
      if (lower.find(mark) != std::string::npos) return line;
    }
  }
  if (!first_not_warning.empty()) return first_not_warning;
  return first.empty() ? "no output" : first;
}

}  // namespace

std::string launcher_library_dir() {
  const std::string configured = environment_or("ZELBAR_PACK_LIBDIR", "");
  if (!configured.empty()) return configured;
  std::error_code ec;
  const fs::path self = fs::read_symlink("/proc/self/exe", ec);
  if (ec) throw PackError("/proc/self/exe", "cannot tell where zelbar-pack is installed; set ZELBAR_PACK_LIBDIR");
  // An executable at /usr/bin/zelbar-pack gives /usr/lib/zelbar. The link is resolved by the
  // kernel, so neither argv[0] nor PATH matters.
  return (self.parent_path().parent_path() / "lib" / "zelbar").string();
}

std::string find_toolchain_tool(const std::string &name) {
  const std::string prefix = environment_or("ZELBAR_PACK_TOOLCHAIN_PREFIX", "x86_64-w64-mingw32-");
  const std::string tool = prefix + name;
  // A prefix with a slash in it names a location, so PATH is not searched.
  if (tool.find('/') != std::string::npos) {
    if (is_executable_file(tool)) return tool;
  } else {
    std::istringstream path(environment_or("PATH", "/usr/local/bin:/usr/bin:/bin"));
    std::string dir;
    while (std::getline(path, dir, ':')) {
      const std::string candidate = (dir.empty() ? "." : dir) + "/" + tool;
      if (is_executable_file(candidate)) return candidate;
    }
  }
  throw PackError(tool, "not found; install mingw-w64 (see scripts/install-deps) or set ZELBAR_PACK_TOOLCHAIN_PREFIX");
}

WorkFolder::WorkFolder() {
  std::string pattern = environment_or("TMPDIR", "/tmp") + "/zelbar-pack.XXXXXX";
  // mkdtemp replaces the X characters in place, so the pattern holds the real name only after the
  // call succeeds. If it fails, the constructor throws and the destructor does not run, with no
  // folder to remove.
  if (mkdtemp(pattern.data()) == nullptr) {
    throw PackError(pattern, std::string("cannot make a work folder: ") + std::strerror(errno));
  }
  path_ = pattern;
}

WorkFolder::~WorkFolder() {
  if (environment_or("ZELBAR_PACK_KEEP_WORK", "") == "1") {
    std::cerr << "zelbar-pack: work folder kept: " << path_ << "\n";
    return;
  }
  // The error_code overload keeps a failed removal from throwing out of a destructor, which would
  // end the program during unwinding.
  std::error_code ec;
  fs::remove_all(path_, ec);
}

void run_tool(const WorkFolder &work, const std::vector<std::string> &argv, const std::string &subject,
              const std::string &step) {
  throw_if_interrupted();
  const std::string log = work.file("tool-output.txt");
  if (verbose_requested()) {
    std::string line = "zelbar-pack: running";
    for (const std::string &a : argv) line += " " + a;
    std::cerr << line << "\n";
  }
  // Built before fork() because the child must not allocate memory. The pointers refer to the
  // strings in argv, which outlive the exec.
  std::vector<char *> args;
  for (const std::string &a : argv) args.push_back(const_cast<char *>(a.c_str()));
  args.push_back(nullptr);
  const pid_t child = fork();
  if (child < 0) throw PackError(argv[0], std::string("cannot be started: ") + std::strerror(errno));
  if (child == 0) {
    // Only async-signal-safe calls from here to exec.
    const int fd = open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    // Status 127 with an empty log is how the parent recognises that the tool never started. The
    // same status from execv failing below is treated alike.
    if (fd < 0 || chdir(work.path().c_str()) != 0) _exit(127);
    // Both streams share one open file and thus one write position, so errors and normal output
    // follow each other instead of overwriting.
    dup2(fd, 1);
    dup2(fd, 2);
    close(fd);
    execv(args[0], args.data());
    _exit(127);
  }
  int status = 0;
  // An interrupted wait loops again even after the signal is sent, so the child is reaped before
  // the function goes on.
  while (waitpid(child, &status, 0) < 0) {
    if (errno != EINTR) throw PackError(argv[0], std::string("cannot be waited for: ") + std::strerror(errno));
    // An interruption that reached zelbar-pack alone (a SIGTERM) must not leave the tool running.
    if (interrupted()) kill(child, SIGTERM);
  }
  std::ifstream in(log, std::ios::binary);
  std::stringstream output;
  output << in.rdbuf();
  if (verbose_requested() && !output.str().empty()) std::cerr << output.str();
  // Comes before the status is judged, so that a tool stopped by an interruption is not reported
  // as a failed step.
  throw_if_interrupted();
  // A tool killed by a signal has no exit status and falls through to the failure below.
  if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return;
  const std::string tool = fs::path(argv[0]).filename().string();
  if (WIFEXITED(status) && WEXITSTATUS(status) == 127 && output.str().empty()) {
    throw PackError(argv[0], "cannot be started");
  }
  throw PackError(subject, step + " failed (" + tool + "): " + telling_line(output.str()) +
                               " (ZELBAR_PACK_VERBOSE=1 shows all)");
}

void write_file(const std::string &path, const void *bytes, size_t count) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(static_cast<const char *>(bytes), static_cast<std::streamsize>(count));
  // Closing flushes the buffer, so a full disk may show only here; the stream is tested afterwards
  // for that reason.
  out.close();
  if (!out) throw PackError(path, "cannot be written");
}

void write_file(const std::string &path, const std::string &text) { write_file(path, text.data(), text.size()); }

std::vector<uint8_t> read_file(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw PackError(path, std::string("cannot be opened: ") + std::strerror(errno));
  std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) throw PackError(path, "cannot be read");
  return bytes;
}

PendingOutput::PendingOutput(const std::string &final_path, mode_t mode) : final_(final_path), mode_(mode) {
  // Staying in the final folder keeps both names on one file system, which rename() requires.
  std::string pattern = final_path + ".zelbar-pack-XXXXXX";
  const int fd = mkstemp(pattern.data());
  if (fd < 0) throw PackError(final_path, std::string("cannot be written: ") + std::strerror(errno));
  // Only the reserved name is kept; the content is written later through temporary_path().
  close(fd);
  temporary_ = pattern;
}

PendingOutput::~PendingOutput() {
  if (!committed_) unlink(temporary_.c_str());
}

void PendingOutput::commit() {
  // The umask can be read only by setting it, so it is put back at once. mkstemp creates the file
  // with mode 0600, hence the chmod: 0777 under a umask of 022 becomes 0755.
  const mode_t mask = umask(0);
  umask(mask);
  chmod(temporary_.c_str(), mode_ & ~mask);
  if (rename(temporary_.c_str(), final_.c_str()) != 0) {
    throw PackError(final_, std::string("cannot be written: ") + std::strerror(errno));
  }
  // Set only after the rename succeeds, so a failed commit still leaves the temporary file to the
  // destructor.
  committed_ = true;
}

}  // namespace pack
