#include <gtest/gtest.h>

#include <string>

#include "launcher/launcher.h"
#include "win32.h"

namespace {

// A test process has no launcher parent, so every value here must give the parent role; the
// child role itself is shown end to end, where a real parent instance runs.
TEST(DecideRole, ValuesThatNameNoParentInstance) {
  const std::wstring own = std::to_wstring(GetCurrentProcessId());
  const wchar_t *values[] = {
      nullptr, L"", L"abc", L"12a", L"4294967296", L"99999999999999999999", L"-", L" ",
  };
  for (const wchar_t *value : values) {
    SetEnvironmentVariableW(L"ZELBAR_ONEFILE_PARENT", value);
    EXPECT_EQ(decide_role(), Role::parent_instance) << (value ? value : L"(unset)");
  }
  // A reused ID that names this very process: it runs the same file, but is no parent of itself.
  for (const std::wstring &value : {own, L" " + own, L"+" + own}) {
    SetEnvironmentVariableW(L"ZELBAR_ONEFILE_PARENT", value.c_str());
    EXPECT_EQ(decide_role(), Role::parent_instance) << value;
  }
  SetEnvironmentVariableW(L"ZELBAR_ONEFILE_PARENT", nullptr);
}

}  // namespace
