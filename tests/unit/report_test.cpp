#include <gtest/gtest.h>

#include <string>

#include "diagnostics/messages.h"
#include "diagnostics/report.h"
#include "runtime/runtime.h"
#include "system_text.h"
#include "win32.h"

namespace {

// Each report ends its process, so each runs as a death test and the whole of its standard error
// is compared. The death-test runner reads that output in text mode, so a line ends in "\n" here;
// the CR LF on the wire is shown by the run time's own tests and the end-to-end runs.
TEST(ReportDeathTest, SystemErrorLines) {
  std::string text = system_text(2);
  ASSERT_GE(text.size(), 2u);
  ASSERT_EQ(text.substr(text.size() - 2), "\r\n") << "the trim below is only shown on a text that ends in CR LF";
  EXPECT_EXIT(exit_with_system_error(MSG_LOAD_DLL_FAILED, 2), testing::ExitedWithCode(2),
              testing::Eq("Error, load DLL. ([Error 2] " + text.substr(0, text.size() - 2) + ")\n"));
  // Codes of 2^31 and above print as negative numbers.
  std::string denied = trimmed_system_text(0x80070005u);
  EXPECT_EXIT(exit_with_system_error(MSG_LAUNCH_FAILED, 0x80070005u), testing::ExitedWithCode(2),
              testing::Eq("Error, couldn't launch child ([Error -2147024891] " + denied + ")\n"));
  // A code the system has no text for keeps the line's form, with nothing between "] " and ")".
  ASSERT_EQ(system_text(0x2FFFFFF0u), "");
  EXPECT_EXIT(exit_with_system_error(MSG_UNPACK_FAILED, 0x2FFFFFF0u), testing::ExitedWithCode(2),
              testing::Eq("Error, couldn't unpack file to target path. ([Error 805306352] )\n"));
}

TEST(ReportDeathTest, FormattedLinesAndAbort) {
  EXPECT_EXIT(exit_with_path_message(MSG_OPEN_FOR_WRITING_FAILED, L"C:\\t\\\x00e9.txt"), testing::ExitedWithCode(2),
              testing::Eq("Error, failed to open 'C:\\t\\\xc3\xa9.txt' for writing.\n"));
  EXPECT_EXIT(abort_after_expand_failure(L"{TEMP}\\onefile_{PID}"), testing::ExitedWithCode(RT_ABORT_EXIT_CODE),
              testing::Eq("Error, couldn't runtime expand spec '{TEMP}\\onefile_{PID}'.\n"));
  EXPECT_EXIT(abort_process(), testing::ExitedWithCode(RT_ABORT_EXIT_CODE), testing::Eq(""));
}

}  // namespace
