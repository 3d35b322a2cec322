// The run time's process-level behaviour, end to end: text-mode standard streams, the flush at
// rt_exit and when the buffer fills, rt_abort's status and lost output, exit codes of all 32
// bits, unconnected handles. These end a process, so the test executable re-runs itself as the
// child it needs (Wine's conformance-test way): started with --zelbar-runtime-child=NAME it runs
// the child case NAME before main, from a static initializer, and never reaches the tests.
// The parent captures the child's standard output and error through pipes and compares bytes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "runtime/runtime.h"
#include "win32.h"

namespace {

const wchar_t child_flag[] = L"--zelbar-runtime-child=";

// The text of 4095 units that the longest message quotes, and its UTF-8.
std::wstring long_path() { return L"C:\\" + std::wstring(4092, L'\u00e9'); }

// Translated, the first line puts its CR at the last byte of the 4096-byte stdout buffer.
std::string full_buffer_text() { return std::string(4095, 'x') + "\n" + "tail\n"; }

struct ChildCase {
  const wchar_t *name;
  void (*run)();
};

const ChildCase child_cases[] = {
    {L"text_mode",
     [] {
       rt_fputs(RT_STDOUT, "one\ntwo\n\n");
       rt_write(RT_STDOUT, "a\r\nb\0c", 6);  // a CR already there gets another; NUL passes
       rt_fprintf(RT_STDOUT, "%s=%ld\n", "pid", 42L);
       rt_fputs(RT_STDERR, "err\n");
       rt_exit(7);
     }},
    {L"flush_when_full_then_abort",
     [] {
       std::string text = full_buffer_text();
       rt_write(RT_STDOUT, text.data(), text.size());
       rt_abort();
     }},
    {L"flush_when_full_then_exit",
     [] {
       std::string text = full_buffer_text();
       rt_write(RT_STDOUT, text.data(), text.size());
       for (int i = 0; i < 3000; ++i) rt_fprintf(RT_STDOUT, "%d\n", i);
       rt_exit(0);
     }},
    {L"abort",
     [] {
       rt_fputs(RT_STDOUT, "lost\n");
       rt_fputs(RT_STDERR, "kept\n");  // unbuffered: written before the abort
       rt_abort();
     }},
    {L"exit_minus_two", [] { rt_exit(-2); }},
    {L"exit_high_bit", [] { rt_exit(static_cast<int>(0x80000123u)); }},
    {L"long_message",
     [] {
       rt_fprintf(RT_STDERR, "Error, failed to open '%ls' for writing.\n", long_path().c_str());
       rt_exit(2);
     }},
    {L"unconnected",
     [] {
       rt_fputs(RT_STDOUT, "nowhere\n");
       rt_fputs(RT_STDERR, "nowhere\n");
       rt_flush_stdout();
       rt_exit(5);
     }},
};

// Runs the child case named on the command line, if any. Uses the run time's own parser.
int run_child_case_if_asked() {
  const wchar_t *line = GetCommandLineW();
  std::vector<wchar_t> text(wcslen(line) + 1);
  std::vector<wchar_t *> argv(static_cast<size_t>(rt_count_arguments(line)) + 1);
  int argc = rt_parse_command_line(line, text.data(), argv.data());
  size_t flag_length = wcslen(child_flag);
  for (int i = 1; i < argc; ++i) {
    if (wcsncmp(argv[i], child_flag, flag_length) != 0) continue;
    for (const ChildCase &c : child_cases)
      if (wcscmp(argv[i] + flag_length, c.name) == 0) c.run();
    ExitProcess(99);  // an unknown case name
  }
  return 0;
}

const int child_case_hook = run_child_case_if_asked();

struct ChildResult {
  DWORD exit_code;
  std::string out, err;
};

std::string read_all(HANDLE pipe) {
  std::string bytes;
  char buffer[4096];
  DWORD n = 0;
  while (ReadFile(pipe, buffer, sizeof buffer, &n, nullptr) && n > 0) bytes.append(buffer, n);
  return bytes;
}

enum Handles { piped, null_handles, invalid_handles };

ChildResult run_child(const wchar_t *name, Handles handles = piped) {
  ChildResult result{0xDEADBEEF, {}, {}};
  wchar_t own_path[4096];
  DWORD length = GetModuleFileNameW(nullptr, own_path, 4096);  // excludes the terminator
  EXPECT_TRUE(length > 0 && length < 4096);
  std::wstring command = L"\"" + std::wstring(own_path) + L"\" " + child_flag + name;

  SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
  HANDLE out_read, out_write, err_read, err_write;
  // Large pipes, so that the child never blocks on standard error while the parent reads
  // standard output to its end.
  EXPECT_TRUE(CreatePipe(&out_read, &out_write, &inherit, 1 << 20));
  EXPECT_TRUE(CreatePipe(&err_read, &err_write, &inherit, 1 << 20));
  SetHandleInformation(out_read, HANDLE_FLAG_INHERIT, 0);
  SetHandleInformation(err_read, HANDLE_FLAG_INHERIT, 0);

  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = nullptr;
  startup.hStdOutput = handles == piped ? out_write : handles == null_handles ? nullptr : INVALID_HANDLE_VALUE;
  startup.hStdError = handles == piped ? err_write : handles == null_handles ? nullptr : INVALID_HANDLE_VALUE;
  PROCESS_INFORMATION process{};
  BOOL created = CreateProcessW(own_path, &command[0], nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup, &process);
  EXPECT_TRUE(created) << GetLastError();
  CloseHandle(out_write);  // the child holds the only write ends now, so the reads see its end
  CloseHandle(err_write);
  if (created) {
    result.out = read_all(out_read);
    result.err = read_all(err_read);
    WaitForSingleObject(process.hProcess, 30000);
    GetExitCodeProcess(process.hProcess, &result.exit_code);
    CloseHandle(process.hProcess);
    CloseHandle(process.hThread);
  }
  CloseHandle(out_read);
  CloseHandle(err_read);
  return result;
}

std::string crlf(const std::string &text) {
  std::string out;
  for (char c : text) out += c == '\n' ? std::string("\r\n") : std::string(1, c);
  return out;
}

TEST(RuntimeProcess, TextModeStreamsAndFlushAtExit) {
  ChildResult r = run_child(L"text_mode");
  EXPECT_EQ(r.exit_code, 7u);
  EXPECT_EQ(r.out, std::string("one\r\ntwo\r\n\r\na\r\r\nb\0cpid=42\r\n", 27));
  EXPECT_EQ(r.err, "err\r\n");
}

TEST(RuntimeProcess, FullBufferIsFlushedBeforeTheExit) {
  // The abort loses what the buffer holds, so what arrives is exactly the full buffer.
  ChildResult r = run_child(L"flush_when_full_then_abort");
  EXPECT_EQ(r.exit_code, static_cast<DWORD>(RT_ABORT_EXIT_CODE));
  EXPECT_EQ(r.out, crlf(full_buffer_text()).substr(0, 4096));

  std::string expected = full_buffer_text();
  for (int i = 0; i < 3000; ++i) expected += std::to_string(i) + "\n";
  r = run_child(L"flush_when_full_then_exit");
  EXPECT_EQ(r.exit_code, 0u);
  EXPECT_EQ(r.out, crlf(expected));
}

TEST(RuntimeProcess, AbortEndsWithThreeAndLosesBufferedOutput) {
  ChildResult r = run_child(L"abort");
  EXPECT_EQ(r.exit_code, 3u);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "kept\r\n");
}

TEST(RuntimeProcess, ExitCodeKeepsAll32Bits) {
  EXPECT_EQ(run_child(L"exit_minus_two").exit_code, 0xFFFFFFFEu);
  EXPECT_EQ(run_child(L"exit_high_bit").exit_code, 0x80000123u);
}

TEST(RuntimeProcess, LongMessageArrivesWhole) {
  ChildResult r = run_child(L"long_message");
  std::string path = "C:\\";
  for (int i = 0; i < 4092; ++i) path += "\xc3\xa9";
  EXPECT_EQ(r.exit_code, 2u);
  EXPECT_EQ(r.err, "Error, failed to open '" + path + "' for writing.\r\n");
  EXPECT_EQ(r.out, "");
}

TEST(RuntimeProcess, UnconnectedStreamsLoseTheOutput) {
  EXPECT_EQ(run_child(L"unconnected", null_handles).exit_code, 5u);
  EXPECT_EQ(run_child(L"unconnected", invalid_handles).exit_code, 5u);
}

TEST(RuntimeHeap, ProcessHeapBlocks) {
  void *empty = rt_alloc(0);
  EXPECT_NE(empty, nullptr);
  rt_free(empty);
  rt_free(nullptr);
  char *block = static_cast<char *>(rt_alloc(1 << 20));
  ASSERT_NE(block, nullptr);
  block[0] = 'a';
  block[(1 << 20) - 1] = 'z';
  rt_free(block);
  EXPECT_EQ(rt_alloc(static_cast<size_t>(-1) - 4096), nullptr);
}

}  // namespace
