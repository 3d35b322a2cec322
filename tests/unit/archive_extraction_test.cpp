#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "launcher/tree_removal.h"
#include "payload/archive_extraction.h"
#include "payload/directory_cache.h"
#include "payload/payload_stream.h"
#include "raw_frames.h"
#include "runtime/runtime.h"
#include "win32.h"

namespace {

std::wstring temp_folder() {
  wchar_t path[MAX_PATH];
  std::wstring text(path, GetTempPathW(MAX_PATH, path));
  return text;
}

Bytes file_contents(const std::wstring &path) {
  HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  if (file == INVALID_HANDLE_VALUE) return {0xBA, 0xD0};  // cannot equal any expected contents
  Bytes data(GetFileSize(file, nullptr));
  DWORD got = 0;
  if (!data.empty()) ReadFile(file, data.data(), static_cast<DWORD>(data.size()), &got, nullptr);
  CloseHandle(file);
  return data;
}

bool exists(const std::wstring &path) { return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

// Through the clean-up's own long-path removal, which also takes trees beyond MAX_PATH. A death
// test's child may still be releasing its handles when the parent goes on, so it is retried.
void remove_tree(const std::wstring &path) {
  for (int attempt = 0; attempt < 50 && exists(path); ++attempt) {
    remove_tree_by_long_paths(path.c_str());
    if (exists(path)) Sleep(20);
  }
}

class ExtractArchive : public testing::Test {
 protected:
  void SetUp() override {
    // Death tests run the test again in a child process, which must arrive at the same names:
    // they come from the test's name and the fixture's own count, never from the process.
    const char *test = testing::UnitTest::GetInstance()->current_test_info()->name();
    directory = temp_folder() + L"extract_" + std::wstring(test, test + strlen(test)) + L"_" + std::to_wstring(++setups);
    made.push_back(directory);
    copy_path(target_directory, directory.c_str());
    application_dll_path.text[0] = 0;
  }
  void TearDown() override {
    for (const std::wstring &path : made) remove_tree(path);
  }
  void open(const std::vector<Entry> &entries, bool end_marker = true) {
    blob = payload_blob(raw_frame(archive_bytes(entries, end_marker), 100000));
    open_payload_stream_over(blob.data(), blob.size());
  }
  std::vector<std::wstring> made;
  int setups = 0;
  std::wstring directory;
  Bytes blob;
};

TEST_F(ExtractArchive, WritesEveryEntryByteForByte) {
  const std::vector<Entry> entries = {
      {L"main.dll", pattern(1000, 1)},
      {L"empty.bin", {}},
      {L"small.txt", pattern(5000, 9)},
      {L"small.txt", pattern(3, 2)},  // a file that exists is overwritten from its start
      {L"one\\piece.bin", pattern(32768, 3)},
      {L"one\\two.bin", pattern(32769, 4)},
      {L"deep\\er\\still\\deeper\\file.dat", pattern(100001, 5)},
      {L"\x00e9t\x00e9\\\x65e5\x672c.txt", pattern(10, 6)},
  };
  open(entries);
  extract_archive(Role::parent_instance);
  for (size_t i = 0; i < entries.size(); ++i) {
    if (i == 2) continue;  // replaced by the entry after it
    EXPECT_EQ(file_contents(directory + L"\\" + entries[i].name), entries[i].data) << entries[i].name;
  }
  EXPECT_EQ(std::wstring(application_dll_path.text), directory + L"\\main.dll");
}

TEST_F(ExtractArchive, ChildReadsOnlyTheFirstName) {
  open({{L"app.dll", pattern(64)}, {L"b.txt", pattern(8)}});
  extract_archive(Role::child_instance);
  EXPECT_EQ(std::wstring(application_dll_path.text), directory + L"\\app.dll");
  EXPECT_FALSE(exists(directory));
  // The stream stands right behind the first name: its size comes next.
  uint64_t size = 0;
  read_payload_chunk(&size, sizeof size);
  EXPECT_EQ(size, 64u);
  close_payload_stream();
}

TEST_F(ExtractArchive, EmptyArchiveCreatesOnlyTheTargetDirectory) {
  open({});
  extract_archive(Role::parent_instance);
  EXPECT_EQ(application_dll_path.text[0], 0);
  EXPECT_TRUE(exists(directory));
  EXPECT_TRUE(RemoveDirectoryW(directory.c_str())) << "not empty";
}

using ExtractArchiveDeathTest = ExtractArchive;

TEST_F(ExtractArchiveDeathTest, FileWhereADirectoryMustBe) {
  open({{L"app.dll", pattern(4)}, {L"sub", pattern(4)}, {L"sub\\x.txt", pattern(4)}});
  EXPECT_EXIT(extract_archive(Role::parent_instance), testing::ExitedWithCode(2),
              "Error, failed to open '.*\\\\sub\\\\x\\.txt' for writing\\.");
}

TEST_F(ExtractArchiveDeathTest, NamesAndPathsBeyondTheirBuffers) {
  // 1023 units fit the name buffer; 1024 do not.
  open({{L"app.dll", pattern(4)}, {std::wstring(1024, L'n'), pattern(4)}});
  EXPECT_EXIT(extract_archive(Role::parent_instance), testing::ExitedWithCode(RT_ABORT_EXIT_CODE), "");

  // A file path one unit over 4095 aborts while the path is built, before anything of the entry
  // (its directories included) is created.
  SetUp();
  while (directory.size() < 3200) directory += L"\\" + std::wstring(150, L'd');
  copy_path(target_directory, directory.c_str());
  std::wstring name = L"dir\\" + std::wstring(4096 - directory.size() - 1 - 4, L'f');
  ASSERT_EQ(directory.size() + 1 + name.size(), 4096u);
  open({{name, pattern(4)}});
  EXPECT_EXIT(extract_archive(Role::parent_instance), testing::ExitedWithCode(RT_ABORT_EXIT_CODE), "");
  EXPECT_TRUE(exists(directory));
  EXPECT_FALSE(exists(directory + L"\\dir"));
}

TEST(CreateContainingDirectories, DeepestPathAWidePathHolds) {
  // 2047 levels on a drive that does not exist: every level fails, the walk climbs to the top
  // and comes back down without growing the stack, and the result is false.
  std::wstring path = L"Q:";
  while (path.size() + 2 <= 4095) path += L"\\a";
  ASSERT_EQ(path.size(), 4094u);
  EXPECT_FALSE(create_containing_directories(path.c_str()));

  // A real chain, missing every level below the temporary folder.
  std::wstring root = temp_folder() + L"deep_" + std::to_wstring(GetCurrentProcessId());
  std::wstring file = root;
  for (int i = 0; i < 60; ++i) file += L"\\d";
  EXPECT_TRUE(create_containing_directories((file + L"\\f.txt").c_str()));
  EXPECT_TRUE(exists(file));
  remove_tree(root);
}

TEST(CreateDirectoryCached, ExistingDirectoriesAndBareDrives) {
  EXPECT_TRUE(create_directory_cached(L"C:"));
  std::wstring existing = temp_folder();
  existing.pop_back();
  EXPECT_TRUE(create_directory_cached(existing.c_str()));
  EXPECT_FALSE(create_directory_cached(L"Q:\\missing\\parent"));
}

}  // namespace
