#include <gtest/gtest.h>

#include <string>

#include "paths/executable_path.h"

namespace {

struct PrefixCase {
  const wchar_t *final_path;
  const wchar_t *source;
  const wchar_t *expected;
};

TEST(RemoveFinalPathPrefix, Table) {
  const PrefixCase cases[] = {
      {L"\\\\?\\C:\\dir\\app.exe", L"C:\\link\\app.exe", L"C:\\dir\\app.exe"},
      {L"\\\\?\\UNC\\server\\share\\app.exe", L"\\\\server\\share\\app.exe", L"\\\\server\\share\\app.exe"},
      {L"\\\\?\\Volume{0123}\\app.exe", L"D:\\app.exe", L"\\\\?\\Volume{0123}\\app.exe"},
      {L"\\\\?\\Volume{0123}\\app.exe", L"Volume{0123}\\app.exe", L"Volume{0123}\\app.exe"},
      {L"C:\\plain\\app.exe", L"C:\\plain\\app.exe", L"C:\\plain\\app.exe"},
      {L"\\\\?\\", L"", L""},
      {L"\\\\?\\C", L"x", L"\\\\?\\C"},
  };
  for (const PrefixCase &c : cases) {
    // The path is edited in place, so each row is copied from its literal into a writable buffer.
    wchar_t path[256];
    wcscpy(path, c.final_path);
    remove_final_path_prefix(path, c.source);
    EXPECT_EQ(std::wstring(path), c.expected) << c.final_path;
  }
}

}  // namespace
