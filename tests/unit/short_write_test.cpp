// A write that the system reports as successful but short cannot be brought about for real on
// a local disk, so this test swaps WriteFile in its own executable's import table for one that
// writes a byte less than asked. The launcher's code in this executable calls through that
// table like the image does.
#include <gtest/gtest.h>

#include <string>

#include "launcher/process_state.h"
#include "launcher/tree_removal.h"
#include "payload/archive_extraction.h"
#include "payload/payload_stream.h"
#include "raw_frames.h"
#include "system_text.h"
#include "win32.h"

namespace {

typedef BOOL(WINAPI *write_file_function)(HANDLE, const void *, DWORD, DWORD *, OVERLAPPED *);
write_file_function real_write_file;

BOOL WINAPI short_write_file(HANDLE file, const void *buffer, DWORD count, DWORD *written, OVERLAPPED *overlapped) {
  BOOL ok = real_write_file(file, buffer, count > 1 ? count - 1 : count, written, overlapped);
  SetLastError(0);
  return ok;
}

// Replaces the import of kernel32's `name` in this executable; returns the old address.
void *patch_import(const char *name, void *replacement) {
  auto *base = reinterpret_cast<unsigned char *>(GetModuleHandleW(nullptr));
  auto *dos = reinterpret_cast<IMAGE_DOS_HEADER *>(base);
  auto *nt = reinterpret_cast<IMAGE_NT_HEADERS64 *>(base + dos->e_lfanew);
  const IMAGE_DATA_DIRECTORY &directory = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
  for (auto *import = reinterpret_cast<IMAGE_IMPORT_DESCRIPTOR *>(base + directory.VirtualAddress); import->Name;
       ++import) {
    if (_stricmp(reinterpret_cast<char *>(base + import->Name), "kernel32.dll") != 0) continue;
    auto *names = reinterpret_cast<IMAGE_THUNK_DATA64 *>(base + import->OriginalFirstThunk);
    auto *slots = reinterpret_cast<IMAGE_THUNK_DATA64 *>(base + import->FirstThunk);
    for (; names->u1.AddressOfData; ++names, ++slots) {
      if (IMAGE_SNAP_BY_ORDINAL64(names->u1.Ordinal)) continue;
      auto *by_name = reinterpret_cast<IMAGE_IMPORT_BY_NAME *>(base + names->u1.AddressOfData);
      if (strcmp(reinterpret_cast<char *>(by_name->Name), name) != 0) continue;
      DWORD protection = 0;
      VirtualProtect(&slots->u1.Function, sizeof slots->u1.Function, PAGE_READWRITE, &protection);
      void *old = reinterpret_cast<void *>(slots->u1.Function);
      slots->u1.Function = reinterpret_cast<ULONGLONG>(replacement);
      VirtualProtect(&slots->u1.Function, sizeof slots->u1.Function, protection, &protection);
      return old;
    }
  }
  return nullptr;
}

TEST(ShortWriteDeathTest, FailsLikeAFailedWrite) {
  wchar_t temp[MAX_PATH];
  GetTempPathW(MAX_PATH, temp);
  // Not named after the process: the death test's child must meet the same name.
  std::wstring directory = std::wstring(temp) + L"short_write_test";
  remove_tree_by_long_paths(directory.c_str());
  Bytes blob = payload_blob(raw_frame(archive_bytes({{L"app.dll", pattern(100)}}), 100000));
  auto extract_with_short_writes = [&] {
    real_write_file = reinterpret_cast<write_file_function>(patch_import("WriteFile", reinterpret_cast<void *>(&short_write_file)));
    if (real_write_file == nullptr) _exit(99);
    copy_path(target_directory, directory.c_str());
    open_payload_stream_over(blob.data(), blob.size());
    extract_archive(Role::parent_instance);
    _exit(0);
  };
  EXPECT_EXIT(extract_with_short_writes(), testing::ExitedWithCode(2),
              testing::Eq("Error, couldn't unpack file to target path. ([Error 29] " + trimmed_system_text(29) + ")\n"));
  EXPECT_NE(GetFileAttributesW(directory.c_str()), INVALID_FILE_ATTRIBUTES);
  remove_tree_by_long_paths(directory.c_str());
}

}  // namespace
