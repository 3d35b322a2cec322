#include "launcher/launcher.h"

#include "build/settings.h"
#include "diagnostics/messages.h"
#include "diagnostics/report.h"
#include "launcher/cleanup.h"
#include "paths/environment.h"
#include "paths/executable_path.h"
#include "paths/template_expansion.h"
#include "payload/archive_extraction.h"
#include "payload/payload_stream.h"
#include "runtime/runtime.h"
#include "win32.h"

enum : uint32_t { NESTING_LIMIT = 8 };

// Every parent instance counts itself into ZELBAR_ONEFILE_NESTING, which its processes inherit.
// A child instance that fails to recognise its parent takes the parent role and starts yet
// another instance; the count ends that chain. Packaged applications that start one another
// legitimately stay far below the limit.
static void count_parent_nesting() {
  uint32_t depth = 0;
  if (!read_number_variable(ENV_NESTING, &depth)) depth = 0;
  if (depth >= NESTING_LIMIT) exit_with_message(MSG_NESTED_TOO_DEEPLY);
  wchar_t text[NUMBER_TEXT_CAPACITY];
  format_number_text(text, "%lu", static_cast<unsigned long>(depth + 1));
  set_environment_variable(ENV_NESTING, text);
}

// Clears the pinned values a stale environment may carry and names this process as the parent,
// so the expansion that follows generates fresh ones for this run.
static void prepare_parent_environment() {
  count_parent_nesting();
  clear_environment_variable(ENV_START);
  clear_environment_variable(ENV_TIME_US);
  clear_environment_variable(ENV_RANDOM);
  wchar_t text[NUMBER_TEXT_CAPACITY];
  format_number_text(text, "%ld", static_cast<long>(GetCurrentProcessId()));
  set_environment_variable(ENV_PARENT, text);
}

int launcher_main(int argc, wchar_t **argv) {
  // Takes the current directory out of the DLL search order for the whole process.
  SetDllDirectoryW(L"");
  Role role = decide_role();
  if (role == Role::parent_instance) prepare_parent_environment();

  bool expanded = expand_path_template(target_directory.text, build_target_directory_template, WIDE_PATH_CAPACITY);
  make_target_directory_absolute();
  if (!expanded) abort_after_expand_failure(build_target_directory_template);

  if (role == Role::parent_instance && !SetConsoleCtrlHandler(console_ctrl_handler, TRUE)) {
    exit_with_message(MSG_HANDLER_NOT_REGISTERED);
  }
  open_payload_stream();
  set_unpacking_started();
  extract_archive(role);

  if (role == Role::child_instance) return start_application_dll(argc, argv);
  return launch_child_instance(argv);
}

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) { return launcher_main(rt_argc, rt_argv); }
