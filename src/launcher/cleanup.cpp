#include "launcher/cleanup.h"

#include "launcher/process_state.h"
#include "launcher/tree_removal.h"
#include "win32.h"

enum : DWORD {
  CHILD_WAIT_MS = 5000,
  DELETION_RETRIES = 20,
  RETRY_PAUSE_MS = 100,
};

// A slim reader/writer lock needs no initialisation beyond its zero state, so it is ready before
// the handler can first run and costs no static constructor.
static SRWLOCK cleanup_lock = SRWLOCK_INIT;
static HANDLE child_process;        // under cleanup_lock
static bool unpacking_started;      // under cleanup_lock
static volatile LONG removal_begun;  // raised under cleanup_lock by a console event, read without it

void set_unpacking_started() {
  AcquireSRWLockExclusive(&cleanup_lock);
  unpacking_started = true;
  ReleaseSRWLockExclusive(&cleanup_lock);
}

void store_child_process(void *process) {
  AcquireSRWLockExclusive(&cleanup_lock);
  child_process = process;
  ReleaseSRWLockExclusive(&cleanup_lock);
}

void *take_child_process() {
  AcquireSRWLockExclusive(&cleanup_lock);
  HANDLE process = child_process;
  child_process = nullptr;
  ReleaseSRWLockExclusive(&cleanup_lock);
  return process;
}

void begin_entry_creation() {
  AcquireSRWLockExclusive(&cleanup_lock);
  if (removal_begun) {
    ReleaseSRWLockExclusive(&cleanup_lock);
    park_main_thread();
  }
}

void end_entry_creation() { ReleaseSRWLockExclusive(&cleanup_lock); }

bool removal_has_begun() { return InterlockedCompareExchange(&removal_begun, 0, 0) != 0; }

void park_main_thread() {
  // The handler's pass is removing the target directory and the system's default handling ends
  // the process right after it; nothing more may be written meanwhile.
  for (;;) Sleep(INFINITE);
}

static void delete_target_directory() {
  // The shell's deletion is only handed trees it can hold: under Wine a longer path inside makes
  // it empty the current directory instead, which must never happen to the user's files.
  if (tree_has_long_path(target_directory.text)) {
    remove_tree_by_long_paths(target_directory.text);
    return;
  }
  // SHFileOperationW takes a list of paths, each NUL-terminated, closed by one more zero.
  static wchar_t from[WIDE_PATH_CAPACITY + 1];
  size_t i = 0;
  for (; target_directory.text[i] != 0; ++i) from[i] = target_directory.text[i];
  from[i] = 0;
  from[i + 1] = 0;
  SHFILEOPSTRUCTW request = {};
  request.hwnd = nullptr;
  request.wFunc = FO_DELETE;
  request.pFrom = from;
  request.pTo = L"";
  request.fFlags = FOF_SILENT | FOF_NOCONFIRMATION | FOF_NOERRORUI;
  request.fAnyOperationsAborted = FALSE;
  request.hNameMappings = nullptr;
  request.lpszProgressTitle = L"";
  SHFileOperationW(&request);
}

void cleanup_child_and_directory() {
  AcquireSRWLockExclusive(&cleanup_lock);
  if (child_process != nullptr) {
    if (WaitForSingleObject(child_process, CHILD_WAIT_MS) != WAIT_OBJECT_0) TerminateProcess(child_process, 0);
  }
  if (unpacking_started) {
    delete_target_directory();
    for (DWORD attempt = 0; attempt < DELETION_RETRIES; ++attempt) {
      DWORD attributes = GetFileAttributesW(target_directory.text);
      if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) break;
      Sleep(RETRY_PAUSE_MS);
      delete_target_directory();
    }
  }
  ReleaseSRWLockExclusive(&cleanup_lock);
}

// A console event may come while the main thread is still unpacking. The removal must not race
// with the next file being created, so the extraction is brought to a stop first: the flag is
// raised under the lock, which the main thread holds while it creates an entry, and the main
// thread parks at its next creation or write. A file it is writing at that moment stays open
// until its current piece is written; the bounded retry of the removal covers that.
static void stop_extraction() {
  AcquireSRWLockExclusive(&cleanup_lock);
  InterlockedExchange(&removal_begun, 1);
  ReleaseSRWLockExclusive(&cleanup_lock);
}

int __stdcall console_ctrl_handler(unsigned long event) {
  switch (event) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT:
    case CTRL_CLOSE_EVENT:
    case CTRL_LOGOFF_EVENT:
    case CTRL_SHUTDOWN_EVENT:
      stop_extraction();
      cleanup_child_and_directory();
      break;
    default:
      break;
  }
  return FALSE;
}
