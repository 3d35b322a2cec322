#include <gtest/gtest.h>

#include <string>

#include "launcher/cleanup.h"
#include "launcher/process_state.h"
#include "win32.h"

namespace {

// Console events other than Ctrl-C and Ctrl-Break cannot be generated under Wine, so the
// handler's choice of events is checked in process, in the state of a parent whose child runs:
// unpacking started, a directory on disk, a handle in the child slot. The "child" is a
// signalled event, so a pass that acted would not wait and its TerminateProcess would fail;
// its only trace is the removed directory and the stopped extraction.
//
// The armed state cannot be taken back (the unpacking-started flag is never cleared), so each
// case runs in a death test's own process and the test process itself is never armed.
class ConsoleCtrlHandler : public testing::Test {
 protected:
  void SetUp() override {
    const char *test = testing::UnitTest::GetInstance()->current_test_info()->name();
    wchar_t temp[MAX_PATH];
    directory.assign(temp, GetTempPathW(MAX_PATH, temp));
    directory += L"cleanup_" + std::wstring(test, test + strlen(test));
  }
  void TearDown() override { RemoveDirectoryW(directory.c_str()); }

  // Arms the state, delivers `event` and ends the process with 0 when the handler returned
  // FALSE and acted (directory removed, extraction stopped) exactly when `acts` is true.
  [[noreturn]] void deliver(unsigned long event, bool acts) {
    CreateDirectoryW(directory.c_str(), nullptr);
    copy_path(target_directory, directory.c_str());
    HANDLE child = CreateEventW(nullptr, TRUE, TRUE, nullptr);
    set_unpacking_started();
    store_child_process(child);
    bool handled = console_ctrl_handler(event) != FALSE;
    bool removed = GetFileAttributesW(directory.c_str()) == INVALID_FILE_ATTRIBUTES;
    bool slot_kept = take_child_process() == child;
    ExitProcess(!handled && slot_kept && removed == acts && removal_has_begun() == acts ? 0 : 1);
  }

  std::wstring directory;
};

TEST_F(ConsoleCtrlHandler, IgnoresEventsThatDoNotEndTheProgram) {
  for (unsigned long event : {3ul, 4ul, 7ul, 0x7FFFFFFFul, 0xFFFFFFFFul}) {
    EXPECT_EXIT(deliver(event, false), testing::ExitedWithCode(0), "") << event;
  }
}

TEST_F(ConsoleCtrlHandler, RemovesDirectoryOnEventsThatEndTheProgram) {
  for (unsigned long event : {CTRL_C_EVENT, CTRL_BREAK_EVENT, CTRL_CLOSE_EVENT, CTRL_LOGOFF_EVENT,
                              CTRL_SHUTDOWN_EVENT}) {
    EXPECT_EXIT(deliver(event, true), testing::ExitedWithCode(0), "") << event;
  }
}

}  // namespace
