/*
 * Checks how expand_path_template replaces keys in braces, which values it pins in environment
 * variables, and how it behaves at its capacity. The fixture resets the environment and the
 * program arguments before each test, because both are state of the whole process. expand() checks
 * the returned flag and hands back the output buffer even after a failure, so tests can also look
 * at partial results.
 */
#include <gtest/gtest.h>

#include <string>

#include "paths/template_expansion.h"
#include "runtime/runtime.h"
#include "win32.h"

namespace {

class ExpandPathTemplate : public testing::Test {
 protected:
  // Values pinned by one test would otherwise be taken over by the next one in the same process.
  void SetUp() override {
    for (const wchar_t *name : {L"ZELBAR_ONEFILE_PARENT", L"ZELBAR_ONEFILE_RANDOM", L"ZELBAR_ONEFILE_TIME_US",
                                L"ZELBAR_ONEFILE_START"})
      SetEnvironmentVariableW(name, nullptr);
    // The real temporary folder, with extra trailing backslashes: death tests need it to exist.
    static std::wstring folder = [] {
      // This runs once, before the first change to TEMP and TMP below, since GetTempPathW reads
      // those variables.
      wchar_t path[MAX_PATH];
      std::wstring text(path, GetTempPathW(MAX_PATH, path));
      while (!text.empty() && text.back() == L'\\') text.pop_back();
      return text;
    }();
    temp = folder;
    SetEnvironmentVariableW(L"TEMP", (temp + L"\\\\").c_str());
    SetEnvironmentVariableW(L"TMP", (temp + L"\\\\").c_str());
    set_program(L"C:\\dir\\App.EXE");
  }
  // rt_argv points into the fixture, and the fixture's own string backs the first argument, so
  // both last as long as the test does.
  void set_program(const wchar_t *program) {
    argument = program;
    arguments[0] = const_cast<wchar_t *>(argument.c_str());
    arguments[1] = nullptr;
    rt_argc = 1;
    rt_argv = arguments;
  }
  // The capacity counts the closing zero and must not exceed the 4096 units of output.
  std::wstring expand(const wchar_t *path_template, bool expect = true, uint64_t capacity = 4096) {
    EXPECT_EQ(expand_path_template(output, path_template, capacity), expect) << path_template;
    return output;
  }
  // An unset variable and an empty one both come back as an empty string.
  static std::wstring variable(const wchar_t *name) {
    wchar_t value[256];
    DWORD length = GetEnvironmentVariableW(name, value, 256);
    return length ? std::wstring(value, length) : L"";
  }
  std::wstring temp;
  std::wstring argument;
  wchar_t *arguments[2];
  wchar_t output[4096];
};

// "<T>" in an expected text stands for the temporary folder, which is known only at run time.
struct ExpansionCase {
  const wchar_t *path_template;
  const wchar_t *expected;
};

TEST_F(ExpandPathTemplate, KeysAndScanning) {
  SetEnvironmentVariableW(L"ZELBAR_ONEFILE_PARENT", L"1234");
  const ExpansionCase cases[] = {
      {L"", L""},
      {L"plain\\text", L"plain\\text"},
      {L"{TEMP}\\x", L"<T>\\x"},  // every trailing backslash of the folder goes
      {L"{temp}|{Temp}", L"<T>|<T>"},
      {L"{PID}", L"1234"},
      {L"{PROGRAM}", L"C:\\dir\\App.EXE"},
      {L"{PROGRAM_BASE}", L"C:\\dir\\App"},
      {L"{PROGRAM_DIR}", L"C:\\dir"},
      {L"{COMPANY}/{PRODUCT}/{VERSION}/{FILE_VERSION}/{PRODUCT_VERSION}",
       L"Quorvel LLC/Tesmira/1.21.0.0/1.21.0.0/1.21.0.0"},
      {L"abc{TEMP", L"abc"},               // an open key at the end adds nothing
      {L"{A{TEMP}", L"<T>"},      // a brace inside a key starts it anew
      {L"x\\{TEMP}", L"x\\<T>"},
      {L"a}b", L"a}b"},                    // a closing brace outside a key is literal
  };
  for (const ExpansionCase &c : cases) {
    std::wstring expected = c.expected;
    // A Windows folder name cannot hold "<", so each replacement removes one mark for good and the
    // loop ends.
    for (size_t at; (at = expected.find(L"<T>")) != std::wstring::npos;) expected.replace(at, 3, temp);
    EXPECT_EQ(expand(c.path_template), expected);
  }
}

// With no backslash in the program's name, the folder key yields the whole name; a name that is
// all extension leaves an empty base.
TEST_F(ExpandPathTemplate, ProgramWithoutFolderOrExtension) {
  set_program(L"app");
  EXPECT_EQ(expand(L"{PROGRAM_BASE}|{PROGRAM_DIR}"), L"app|app");
  set_program(L".exe");
  EXPECT_EQ(expand(L"{PROGRAM_BASE}"), L"");
}

TEST_F(ExpandPathTemplate, UnknownAndEmptyKeysFail) {
  // Expansion stops at the unknown key: "ab" is already written, and "cd" is never reached.
  EXPECT_EQ(expand(L"ab{FOO}cd", false), L"ab");
  expand(L"{}", false);
  expand(L"{TEMP }", false);
}

TEST_F(ExpandPathTemplate, PinnedValuesAreGeneratedOnceAndStored) {
  // Each key stands twice, so the second use must repeat the first one's value. {TIME} is stored
  // under the name ending in START.
  std::wstring first = expand(L"{RANDOM}|{RANDOM}|{TIME_US}|{TIME_US}|{TIME}|{TIME}");
  std::wstring random = variable(L"ZELBAR_ONEFILE_RANDOM");
  std::wstring time_us = variable(L"ZELBAR_ONEFILE_TIME_US");
  std::wstring start = variable(L"ZELBAR_ONEFILE_START");
  ASSERT_EQ(random.size(), 11u);
  ASSERT_EQ(time_us.size(), 6u);
  ASSERT_FALSE(start.empty());
  EXPECT_EQ(first, random + L"|" + random + L"|" + time_us + L"|" + time_us + L"|" + start + L"|" + start);
  // A stored value of any form is taken as it stands.
  SetEnvironmentVariableW(L"ZELBAR_ONEFILE_RANDOM", L"..\\odd");
  EXPECT_EQ(expand(L"{RANDOM}"), L"..\\odd");
  EXPECT_EQ(variable(L"ZELBAR_ONEFILE_RANDOM"), L"..\\odd");
}

// SetUp has cleared the parent variable, so the process's own id is used.
TEST_F(ExpandPathTemplate, PidWithoutParentIsOwnIdAndNotStored) {
  EXPECT_EQ(expand(L"{PID}"), std::to_wstring(GetCurrentProcessId()));
  EXPECT_EQ(variable(L"ZELBAR_ONEFILE_PARENT"), L"");
}

TEST_F(ExpandPathTemplate, TargetDirectoryShape) {
  SetEnvironmentVariableW(L"ZELBAR_ONEFILE_PARENT", L"77");
  std::wstring path = expand(L"{TEMP}\\onefile_{PID}_{TIME_US}_{RANDOM}");
  const std::wstring prefix = temp + L"\\onefile_77_";
  ASSERT_EQ(path.compare(0, prefix.size(), prefix), 0) << path;
  std::wstring rest = path.substr(prefix.size());
  // Six digits, an underscore and eleven random units make 18.
  ASSERT_EQ(rest.size(), 6u + 1 + 11) << path;
  for (int i = 0; i < 6; ++i) EXPECT_TRUE(iswdigit(rest[i])) << path;
  EXPECT_EQ(rest[6], L'_');
}

TEST_F(ExpandPathTemplate, CapacityLimitsLiteralsAndValues) {
  // Capacity 5: four literal characters and the zero fit, a fifth makes the result false.
  EXPECT_EQ(expand(L"abcd", true, 5), L"abcd");
  // Literals that do not fit are cut off and reported by the result, whereas a value that does not
  // fit ends the process, as the death test below shows.
  EXPECT_EQ(expand(L"abcde", false, 5), L"abcd");
  // A value and its zero must fit the remaining capacity: here exactly.
  EXPECT_EQ(expand(L"ab{PRODUCT}", true, 10), L"abTesmira");
}

using ExpandPathTemplateDeathTest = ExpandPathTemplate;

TEST_F(ExpandPathTemplateDeathTest, AbortsAtLimits) {
  const int aborted = RT_ABORT_EXIT_CODE;
  // One unit less than the 10 this result needs.
  EXPECT_EXIT(expand_path_template(output, L"ab{PRODUCT}", 9), testing::ExitedWithCode(aborted), "");
  // A parent id with a character that is not a digit is refused instead of being copied into the
  // path.
  SetEnvironmentVariableW(L"ZELBAR_ONEFILE_PARENT", L"12a");
  EXPECT_EXIT(expand_path_template(output, L"{PID}", 4096), testing::ExitedWithCode(aborted), "");
  // Without any argument there is no program name to expand. SetUp restores both variables for the
  // next test.
  rt_argc = 0;
  rt_argv = nullptr;
  EXPECT_EXIT(expand_path_template(output, L"{PROGRAM}", 4096), testing::ExitedWithCode(aborted), "");
}

}  // namespace
