// Stand-in for the launcher's one Windows header when the payload sources are built natively for
// the fuzz target and its replay. It declares only what the stream reader, the archive walk and
// the directory cache use; the definitions are the in-memory file system of payload_walk.cpp.
// The build passes -fshort-wchar, so wchar_t is a UTF-16 unit here as it is on Windows.
#pragma once

#include <stddef.h>
#include <stdint.h>

typedef void *HANDLE;
typedef uint32_t DWORD;
typedef int BOOL;
typedef const wchar_t *LPCWSTR;

#define INVALID_HANDLE_VALUE (reinterpret_cast<HANDLE>(static_cast<intptr_t>(-1)))
#define GENERIC_WRITE 0x40000000u
#define FILE_SHARE_WRITE 0x00000002u
#define CREATE_ALWAYS 2u

enum : DWORD {
  ERROR_FILE_NOT_FOUND = 2,
  ERROR_PATH_NOT_FOUND = 3,
  ERROR_ACCESS_DENIED = 5,
  ERROR_WRITE_FAULT = 29,
  ERROR_ALREADY_EXISTS = 183,
};

HANDLE CreateFileW(LPCWSTR name, DWORD access, DWORD share, void *security, DWORD disposition, DWORD flags,
                   HANDLE template_file);
BOOL WriteFile(HANDLE file, const void *bytes, DWORD count, DWORD *written, void *overlapped);
BOOL CloseHandle(HANDLE handle);
BOOL CreateDirectoryW(LPCWSTR name, void *security);
DWORD GetLastError();
void SetLastError(DWORD code);

struct SECURITY_DESCRIPTOR;  // named by payload/target_directory.h; the stand-in never needs one
