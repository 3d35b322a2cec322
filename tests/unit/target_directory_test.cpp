/*
 * Checks the access control of the target directory twice: on the descriptor as built in memory,
 * and on what the file system reports for a created directory and its children. parse_dacl reduces
 * either form to a small Dacl record, so expect_own_descriptor serves both.
 * create_target_directory takes its path from the global target_directory, so each test that calls
 * it fills that in first. The directories have fixed names below the temporary folder, which is
 * why tests clear them away themselves.
 */
#include <gtest/gtest.h>

#include <string>

#include "launcher/process_state.h"
#include "payload/target_directory.h"
#include "system_text.h"
#include "win32.h"

namespace {

// GetTempPathW ends its result with a backslash, so the name follows directly. Nothing is created
// or removed here: the same name gives the same path in each run, and leftovers are the caller's
// concern.
std::wstring fresh_directory(const char *name) {
  wchar_t path[MAX_PATH];
  GetTempPathW(MAX_PATH, path);
  return std::wstring(path) + L"target_" + std::wstring(name, name + strlen(name));
}

// The SID points into the local buffer and varies in length, so its bytes are copied out; two SIDs
// can then be compared as strings.
std::basic_string<unsigned char> token_user_sid() {
  HANDLE token = nullptr;
  EXPECT_TRUE(OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token));
  unsigned char buffer[256];
  DWORD length = 0;
  EXPECT_TRUE(GetTokenInformation(token, TokenUser, buffer, sizeof buffer, &length));
  CloseHandle(token);
  PSID sid = reinterpret_cast<TOKEN_USER *>(buffer)->User.Sid;
  return std::basic_string<unsigned char>(static_cast<unsigned char *>(sid), GetLengthSid(sid));
}

// aces stays -1 when no DACL could be read, which keeps that case apart from 0, an empty DACL that
// grants nobody access.
struct Dacl {
  bool is_protected = false;
  int aces = -1;
  BYTE flags = 0;
  DWORD mask = 0;
  std::basic_string<unsigned char> sid;
};

// Flags, mask and SID come from the first entry alone, and only if it is an access-allowed one;
// otherwise they keep their defaults.
Dacl parse_dacl(void *descriptor) {
  Dacl result;
  SECURITY_DESCRIPTOR_CONTROL control = 0;
  DWORD revision = 0;
  GetSecurityDescriptorControl(descriptor, &control, &revision);
  result.is_protected = (control & SE_DACL_PROTECTED) != 0;
  BOOL present = FALSE, defaulted = FALSE;
  PACL acl = nullptr;
  if (!GetSecurityDescriptorDacl(descriptor, &present, &acl, &defaulted) || !present || acl == nullptr) return result;
  result.aces = acl->AceCount;
  void *first = nullptr;
  if (acl->AceCount > 0 && GetAce(acl, 0, &first)) {
    ACCESS_ALLOWED_ACE *ace = static_cast<ACCESS_ALLOWED_ACE *>(first);
    if (ace->Header.AceType == ACCESS_ALLOWED_ACE_TYPE) {
      result.flags = ace->Header.AceFlags;
      result.mask = ace->Mask;
      // The SID lies inline in the entry, and SidStart is merely its first DWORD, so its address
      // serves as the SID pointer.
      PSID sid = &ace->SidStart;
      result.sid.assign(static_cast<unsigned char *>(sid), GetLengthSid(sid));
    }
  }
  return result;
}

// Each call overwrites the static buffer, but parse_dacl copies the SID out, so earlier results
// stay valid.
Dacl read_dacl(const std::wstring &path) {
  static unsigned char buffer[4096];
  DWORD needed = 0;
  if (!GetFileSecurityW(path.c_str(), DACL_SECURITY_INFORMATION, buffer, sizeof buffer, &needed)) return Dacl();
  return parse_dacl(buffer);
}

void expect_own_descriptor(const Dacl &dacl) {
  EXPECT_TRUE(dacl.is_protected);
  EXPECT_EQ(dacl.aces, 1);
  EXPECT_EQ(dacl.flags, OBJECT_INHERIT_ACE | CONTAINER_INHERIT_ACE);
  EXPECT_EQ(dacl.mask, static_cast<DWORD>(FILE_ALL_ACCESS));
  EXPECT_EQ(dacl.sid, token_user_sid());
}

TEST(BuildTargetDirectoryDescriptor, OneInheritableAceForTheCurrentUser) {
  SECURITY_DESCRIPTOR descriptor;
  DWORD error = 0;
  ASSERT_TRUE(build_target_directory_descriptor(&descriptor, &error)) << error;
  EXPECT_TRUE(IsValidSecurityDescriptor(&descriptor));
  expect_own_descriptor(parse_dacl(&descriptor));
}

// Whether the file system keeps the descriptors it is given. Wine 8 does not: it answers every
// query with a default DACL of its own, whatever the directory was created with.
bool platform_keeps_file_descriptors(const std::wstring &probe) {
  SECURITY_DESCRIPTOR descriptor;
  DWORD error = 0;
  build_target_directory_descriptor(&descriptor, &error);
  SECURITY_ATTRIBUTES attributes = {sizeof attributes, &descriptor, FALSE};
  // With a directory left from an earlier run, CreateDirectoryW would fail and the old descriptor
  // would be read.
  RemoveDirectoryW(probe.c_str());
  CreateDirectoryW(probe.c_str(), &attributes);
  bool kept = read_dacl(probe).aces == 1;
  RemoveDirectoryW(probe.c_str());
  return kept;
}

TEST(CreateTargetDirectory, GrantsTheCurrentUserAloneAndChildrenInherit) {
  std::wstring directory = fresh_directory("descriptor");
  // RemoveDirectoryW takes only empty directories, so the children go before their parent.
  RemoveDirectoryW((directory + L"\\inner").c_str());
  DeleteFileW((directory + L"\\file.txt").c_str());
  RemoveDirectoryW(directory.c_str());
  if (!platform_keeps_file_descriptors(directory + L"_probe")) {
    GTEST_SKIP() << "this file system does not keep the descriptors it is given";
  }
  copy_path(target_directory, directory.c_str());
  create_target_directory();

  const auto user = token_user_sid();
  expect_own_descriptor(read_dacl(directory));

  // Null security attributes leave the child's DACL to inheritance, which is what the loop below
  // examines.
  HANDLE file = CreateFileW((directory + L"\\file.txt").c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr);
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  CloseHandle(file);
  ASSERT_TRUE(CreateDirectoryW((directory + L"\\inner").c_str(), nullptr));
  for (const wchar_t *child : {L"\\file.txt", L"\\inner"}) {
    Dacl inherited = read_dacl(directory + child);
    EXPECT_EQ(inherited.aces, 1) << child;
    EXPECT_TRUE(inherited.flags & INHERITED_ACE) << child;
    EXPECT_EQ(inherited.sid, user) << child;
  }
  DeleteFileW((directory + L"\\file.txt").c_str());
  RemoveDirectoryW((directory + L"\\inner").c_str());
  RemoveDirectoryW(directory.c_str());
}

TEST(CreateTargetDirectoryDeathTest, RefusesADirectoryThatAlreadyExists) {
  std::wstring directory = fresh_directory("existing");
  CreateDirectoryW(directory.c_str(), nullptr);
  copy_path(target_directory, directory.c_str());
  // 183 is ERROR_ALREADY_EXISTS. The call runs in a child process, and Eq pins its whole error
  // output.
  EXPECT_EXIT(create_target_directory(), testing::ExitedWithCode(2),
              testing::Eq("Error, couldn't unpack file to target path. ([Error 183] " + trimmed_system_text(183) + ")\n"));
  RemoveDirectoryW(directory.c_str());
}

}  // namespace
