/*
 * Pins the limit of a WidePath at 4095 units plus the closing zero: filling it exactly works, and
 * going past it ends the process with the abort code.
 */
#include <gtest/gtest.h>

#include <string>

#include "paths/wide_path.h"
#include "runtime/runtime.h"

namespace {

TEST(WidePathDeathTest, HoldsExactly4095Units) {
  static WidePath path;
  std::wstring full(4095, L'a');
  copy_path(path, full.c_str());
  EXPECT_EQ(rt_wcslen(path.text), 4095u);
  copy_path(path, std::wstring(4094, L'a').c_str());
  append_path(path, L"b");
  EXPECT_EQ(path.text[4094], L'b');
  EXPECT_EQ(path.text[4095], 0);
  copy_path(path, std::wstring(4094, L'a').c_str());
  // 4094 units and two more make 4096, one too many.
  EXPECT_EXIT(append_path(path, L"bc"), testing::ExitedWithCode(RT_ABORT_EXIT_CODE), "");
  EXPECT_EXIT(copy_path(path, std::wstring(4096, L'a').c_str()), testing::ExitedWithCode(RT_ABORT_EXIT_CODE), "");
  EXPECT_EXIT(append_unit_bounded(path.text, 4095, L'x'), testing::ExitedWithCode(RT_ABORT_EXIT_CODE), "");
}

}  // namespace
