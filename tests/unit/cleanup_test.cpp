#include <gtest/gtest.h>

#include <string>

#include "launcher/cleanup.h"
#include "launcher/process_state.h"
#include "win32.h"

namespace {

// Console events other than Ctrl-C and Ctrl-Break cannot be generated under Wine, so the
// handler's choice of events is checked in process. The armed state is the one of a parent
// whose child runs: unpacking started, a directory on disk, a handle in the child slot. The
// "child" is a signalled event, so a pass that acted would not wait and would fail to
// terminate it, and its only trace would be the removed directory.
class ConsoleCtrlHandler : public testing::Test {
 protected:
  void SetUp() override {
    const char *test = testing::UnitTest::GetInstance()->current_test_info()->name();
    wchar_t temp[MAX_PATH];
    directory.assign(temp, GetTempPathW(MAX_PATH, temp));
    directory += L"cleanup_" + std::wstring(test, test + strlen(test));
    CreateDirectoryW(directory.c_str(), nullptr);
    copy_path(target_directory, directory.c_str());
    child = CreateEventW(nullptr, TRUE, TRUE, nullptr);
    set_unpacking_started();
    store_child_process(child);
  }
  void TearDown() override {
    take_child_process();
    CloseHandle(child);
    RemoveDirectoryW(directory.c_str());
    target_directory.text[0] = 0;
  }
  bool directory_exists() const { return GetFileAttributesW(directory.c_str()) != INVALID_FILE_ATTRIBUTES; }

  std::wstring directory;
  HANDLE child = nullptr;
};

TEST_F(ConsoleCtrlHandler, IgnoresEventsThatDoNotEndTheProgram) {
  for (unsigned long event : {3ul, 4ul, 7ul, 0x7FFFFFFFul, 0xFFFFFFFFul}) {
    EXPECT_EQ(console_ctrl_handler(event), FALSE) << event;
    EXPECT_TRUE(directory_exists()) << event;
    EXPECT_FALSE(removal_has_begun()) << event;
  }
  EXPECT_EQ(take_child_process(), child);
}

// The same armed state does react to the events that end the program. A pass leaves the
// process unable to extract again, so each runs in a death test's own process.
TEST_F(ConsoleCtrlHandler, RemovesDirectoryOnEventsThatEndTheProgram) {
  for (unsigned long event : {CTRL_C_EVENT, CTRL_BREAK_EVENT, CTRL_CLOSE_EVENT, CTRL_LOGOFF_EVENT,
                              CTRL_SHUTDOWN_EVENT}) {
    EXPECT_EXIT(
        {
          bool handled = console_ctrl_handler(event) != FALSE;
          ExitProcess(!handled && !directory_exists() && removal_has_begun() ? 0 : 1);
        },
        testing::ExitedWithCode(0), "")
        << event;
    CreateDirectoryW(directory.c_str(), nullptr);
  }
}

}  // namespace
