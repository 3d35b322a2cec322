#include "launcher/launcher.h"
#include "paths/environment.h"
#include "paths/executable_path.h"
#include "runtime/runtime.h"
#include "win32.h"

enum : uint32_t { PARENT_PATH_CAPACITY = 2048 };

// Whether the running process `process_id` runs this very executable file. Both paths are
// normalised the same way, so a link or a long directory name on either side cannot tell them
// apart; letter case still does.
static bool runs_own_executable(uint32_t process_id) {
  HANDLE process = OpenProcess(PROCESS_QUERY_INFORMATION | PROCESS_VM_READ, FALSE, process_id);
  if (process == nullptr) return false;
  static wchar_t parent_path[PARENT_PATH_CAPACITY];
  bool same = false;
  // The result is the length copied without the zero; 0 on failure.
  if (K32GetModuleFileNameExW(process, nullptr, parent_path, PARENT_PATH_CAPACITY) != 0) {
    parent_path[PARENT_PATH_CAPACITY - 1] = 0;
    resolve_final_path(parent_path, parent_path, PARENT_PATH_CAPACITY, true);
    shorten_directory_part(parent_path, PARENT_PATH_CAPACITY);
    same = rt_wcscmp(parent_path, get_executable_path(true)) == 0;
  }
  CloseHandle(process);
  return same;
}

Role decide_role() {
  uint32_t process_id = 0;
  if (!read_number_variable(ENV_PARENT, &process_id)) return Role::parent_instance;
  // Process IDs are reused, so a stale value left by an ended launcher can name this very
  // process, which runs the same file; it is no parent of itself.
  if (process_id == GetCurrentProcessId()) return Role::parent_instance;
  return runs_own_executable(process_id) ? Role::child_instance : Role::parent_instance;
}
