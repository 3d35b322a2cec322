/*
 * Carries an interrupt from the signal handler to ordinary code through one flag, which is never
 * cleared here, so every later check sees it too.
 */
#include "pack_error.h"

#include <csignal>
#include <cstdlib>
#include <cstring>

namespace pack {

namespace {
volatile std::sig_atomic_t interrupt_signal = 0;
extern "C" void remember_interrupt(int signal) { interrupt_signal = signal; }
}  // namespace

void install_interrupt_handlers() {
  struct sigaction action = {};
  action.sa_handler = remember_interrupt;
  sigemptyset(&action.sa_mask);
  for (int signal : {SIGINT, SIGTERM, SIGHUP}) sigaction(signal, &action, nullptr);
}

bool interrupted() { return interrupt_signal != 0; }

void throw_if_interrupted() {
  // The status follows the shell's convention: Ctrl-C is signal 2 and gives 130.
  if (interrupt_signal != 0) throw PackError("", "interrupted", 128 + interrupt_signal);
}

bool verbose_requested() {
  const char *value = std::getenv("ZELBAR_PACK_VERBOSE");
  return value != nullptr && std::strcmp(value, "1") == 0;
}

}  // namespace pack
