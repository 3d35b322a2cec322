// The one way zelbar-pack reports a failure: a PackError carries the line that main() prints
// ("zelbar-pack: <subject>: <reason>") and the exit status. Status 1 is bad input (a file the
// launcher could not unpack or run, a tool that failed), status 2 a usage error (the command
// line itself is wrong). Everything below main() throws; nothing prints its own error line.
#pragma once

#include <stdexcept>
#include <string>

namespace pack {

enum { EXIT_BAD_INPUT = 1, EXIT_USAGE = 2 };

class PackError : public std::runtime_error {
 public:
  // `subject` is what the message is about: a file name, an option, or a name in the archive.
  PackError(const std::string &subject, const std::string &reason, int status = EXIT_BAD_INPUT)
      : std::runtime_error(subject.empty() ? reason : subject + ": " + reason),
        subject_(subject), reason_(reason), status_(status) {}
  int status() const { return status_; }
  const std::string &subject() const { return subject_; }
  const std::string &reason() const { return reason_; }

 private:
  std::string subject_;
  std::string reason_;
  int status_;
};

// Ctrl-C, SIGTERM and SIGHUP only set a flag, so that a long compression or a tool run stops
// at its next check and the work folder and partial outputs are still removed on the way out.
// throw_if_interrupted throws a PackError with status 128 + the signal number.
void install_interrupt_handlers();
bool interrupted();
void throw_if_interrupted();

// ZELBAR_PACK_VERBOSE=1: the tools' command lines and output, and the compressor's settings,
// go to standard error.
bool verbose_requested();

}  // namespace pack
