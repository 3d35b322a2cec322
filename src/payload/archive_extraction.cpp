#include "payload/archive_extraction.h"

#include "diagnostics/messages.h"
#include "diagnostics/report.h"
#include "launcher/cleanup.h"
#include "payload/directory_cache.h"
#include "payload/payload_stream.h"
#include "payload/target_directory.h"
#include "win32.h"

enum : size_t {
  NAME_CAPACITY = 1024,  // 1023 units and the zero
  WRITE_PIECE = 32768,
};

static wchar_t entry_name[NAME_CAPACITY];
static WidePath file_path;
static unsigned char write_buffer[WRITE_PIECE];

// False at the end marker. A name longer than the buffer ends the process before it is stored
// past it.
static bool read_entry_name() {
  for (size_t i = 0;; ++i) {
    uint16_t unit;
    read_payload_chunk(&unit, sizeof unit);
    if (unit != 0 && i + 1 >= NAME_CAPACITY) abort_process();
    entry_name[i] = static_cast<wchar_t>(unit);
    if (unit == 0) return i != 0;
  }
}

static uint64_t read_entry_size() {
  unsigned char bytes[8];
  read_payload_chunk(bytes, sizeof bytes);
  uint64_t size = 0;
  for (int i = 7; i >= 0; --i) size = (size << 8) | bytes[i];
  return size;
}

static void write_entry_data(HANDLE file, uint64_t size) {
  while (size > 0) {
    DWORD piece = size < WRITE_PIECE ? static_cast<DWORD>(size) : static_cast<DWORD>(WRITE_PIECE);
    read_payload_chunk(write_buffer, piece);
    if (removal_has_begun()) {
      CloseHandle(file);
      park_main_thread();
    }
    DWORD written = 0;
    SetLastError(0);
    BOOL ok = WriteFile(file, write_buffer, piece, &written, nullptr);
    DWORD error = GetLastError();
    // A write that reports success but leaves bytes unwritten would leave a cut file behind a
    // successful run; it fails like any other write. Without an error of the system's own it is
    // reported as a write fault.
    if (!ok) exit_with_system_error(MSG_UNPACK_FAILED, error);
    if (written != piece) exit_with_system_error(MSG_UNPACK_FAILED, error != 0 ? error : ERROR_WRITE_FAULT);
    size -= piece;
  }
}

void extract_archive(Role role) {
  if (role == Role::parent_instance) {
    begin_entry_creation();
    create_target_directory();
    end_entry_creation();
  }
  while (read_entry_name()) {
    copy_path(file_path, target_directory.text);
    append_path(file_path, L"\\");
    append_path(file_path, entry_name);
    if (application_dll_path.text[0] == 0) {
      copy_path(application_dll_path, file_path.text);
      if (role == Role::child_instance) return;
    }
    uint64_t size = read_entry_size();

    begin_entry_creation();
    create_containing_directories(file_path.text);
    HANDLE file = CreateFileW(file_path.text, GENERIC_WRITE, FILE_SHARE_WRITE, nullptr, CREATE_ALWAYS, 0, nullptr);
    end_entry_creation();
    if (file == INVALID_HANDLE_VALUE) exit_with_path_message(MSG_OPEN_FOR_WRITING_FAILED, file_path.text);

    write_entry_data(file, size);
    CloseHandle(file);
  }
  close_payload_stream();
}
