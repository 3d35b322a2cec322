/*
 * Makes the folder named by `target_directory` with an access list that holds only the current
 * user. create_target_directory() first has the directory cache make the parents, then calls
 * build_target_directory_descriptor(), which gets the user's SID through read_current_user(), and
 * passes the finished descriptor to CreateDirectoryW. The helpers report failure as false plus a
 * system error code; only create_target_directory() ends the process. The access list lies in a
 * static buffer, so it outlives the call that built it, and a second call overwrites it.
 */
#include "payload/target_directory.h"

#include "diagnostics/messages.h"
#include "diagnostics/report.h"
#include "launcher/process_state.h"
#include "payload/directory_cache.h"
#include "win32.h"

typedef BOOL(WINAPI *open_process_token_function)(HANDLE, DWORD, HANDLE *);
typedef BOOL(WINAPI *get_token_information_function)(HANDLE, TOKEN_INFORMATION_CLASS, void *, DWORD, DWORD *);

enum : DWORD {
  TOKEN_USER_CAPACITY = 256,  // a TOKEN_USER and its SID: at most 76 bytes
  ACL_CAPACITY = 128,
};

// The token calls live in advapi32, which the image does not import: it is loaded from the
// system directory alone, so no DLL beside the launcher can stand in for it.
static bool read_current_user(unsigned char (&buffer)[TOKEN_USER_CAPACITY], DWORD *error) {
  HMODULE advapi32 = LoadLibraryExW(L"advapi32.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
  if (advapi32 == nullptr) {
    *error = GetLastError();
    return false;
  }
  open_process_token_function open_process_token = reinterpret_cast<open_process_token_function>(
      reinterpret_cast<void *>(GetProcAddress(advapi32, "OpenProcessToken")));
  get_token_information_function get_token_information = reinterpret_cast<get_token_information_function>(
      reinterpret_cast<void *>(GetProcAddress(advapi32, "GetTokenInformation")));
  if (open_process_token == nullptr || get_token_information == nullptr) {
    *error = ERROR_PROC_NOT_FOUND;
    return false;
  }
  HANDLE token = nullptr;
  if (!open_process_token(GetCurrentProcess(), TOKEN_QUERY, &token)) {
    *error = GetLastError();
    return false;
  }
  DWORD length = 0;
  // The SID lands in the same buffer, behind the TOKEN_USER that points to it, so the buffer must
  // stay in place while the pointer is used.
  BOOL ok = get_token_information(token, TokenUser, buffer, TOKEN_USER_CAPACITY, &length);
  *error = GetLastError();
  // Closing the handle may change the last error, so that was saved first; after a success the
  // saved value means nothing.
  CloseHandle(token);
  return ok != 0;
}

// The DACL is protected, so nothing of the temporary folder's own permissions flows in.
bool build_target_directory_descriptor(SECURITY_DESCRIPTOR *descriptor, DWORD *error) {
  static unsigned char user[TOKEN_USER_CAPACITY];
  static unsigned char acl_bytes[ACL_CAPACITY] __attribute__((aligned(8)));
  if (!read_current_user(user, error)) return false;
  const SID *sid = static_cast<const SID *>(reinterpret_cast<TOKEN_USER *>(user)->User.Sid);
  // A SID is 8 fixed bytes plus 4 per sub-authority. With five of them it takes 28 bytes, the ACE
  // 8 + 28 = 36 and the ACL 8 + 36 = 44.
  DWORD sid_length = 8 + 4 * static_cast<DWORD>(sid->SubAuthorityCount);
  DWORD ace_length = static_cast<DWORD>(sizeof(ACCESS_ALLOWED_ACE) - sizeof(DWORD)) + sid_length;
  DWORD acl_length = static_cast<DWORD>(sizeof(ACL)) + ace_length;
  if (sid->SubAuthorityCount > SID_MAX_SUB_AUTHORITIES || acl_length > ACL_CAPACITY) {
    *error = ERROR_INVALID_SID;
    return false;
  }
  ACL *acl = reinterpret_cast<ACL *>(acl_bytes);
  acl->AclRevision = ACL_REVISION;
  acl->Sbz1 = 0;
  acl->AclSize = static_cast<WORD>(acl_length);
  acl->AceCount = 1;
  acl->Sbz2 = 0;
  ACCESS_ALLOWED_ACE *ace = reinterpret_cast<ACCESS_ALLOWED_ACE *>(acl + 1);
  ace->Header.AceType = ACCESS_ALLOWED_ACE_TYPE;
  ace->Header.AceFlags = OBJECT_INHERIT_ACE | CONTAINER_INHERIT_ACE;
  ace->Header.AceSize = static_cast<WORD>(ace_length);
  ace->Mask = FILE_ALL_ACCESS;
  // The SID starts in the ACE's last field and runs on past the struct; the ACL_CAPACITY check
  // above guarantees the room.
  __builtin_memcpy(&ace->SidStart, sid, sid_length);

  *descriptor = SECURITY_DESCRIPTOR{};
  descriptor->Revision = SECURITY_DESCRIPTOR_REVISION;
  descriptor->Control = SE_DACL_PRESENT | SE_DACL_PROTECTED;
  descriptor->Dacl = acl;
  return true;
}

void create_target_directory() {
  // The result can be ignored: if a parent is still missing, CreateDirectoryW below fails and ends
  // the process.
  create_containing_directories(target_directory.text);
  SECURITY_DESCRIPTOR descriptor;
  DWORD error = 0;
  if (!build_target_directory_descriptor(&descriptor, &error)) exit_with_system_error(MSG_UNPACK_FAILED, error);
  SECURITY_ATTRIBUTES attributes = {sizeof attributes, &descriptor, FALSE};
  // Called directly because create_directory_cached() also returns true for a directory that
  // already exists, which must count as a failure here.
  if (!CreateDirectoryW(target_directory.text, &attributes)) {
    error = GetLastError();
    exit_with_system_error(MSG_UNPACK_FAILED, error);
  }
}
