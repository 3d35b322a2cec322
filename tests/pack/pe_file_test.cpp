// The main-DLL check over PE images built in memory, one row per case.
#include <gtest/gtest.h>

#include <functional>

#include "../../tools/pack/pe_file.h"
#include "pe_fixture.h"

namespace {

using pack::MemorySource;
using pack_test::build_pe;
using pack_test::PeSpec;

// Runs main_dll_problem, read_pe_layout and read_export_names over images that build_pe makes from
// a PeSpec. A table row either expects no problem or names a part of the message. Further tests
// cover bytes that are no PE file, images cut at many lengths, and the layout and export names
// that are read.
struct DllCase {
  const char *label;
  PeSpec spec;
  const char *problem_part;  // nullptr: accepted
};

// Starts from a spec that is accepted, so the change a row makes is the sole reason for its
// refusal.
PeSpec with(std::function<void(PeSpec &)> change) {
  PeSpec spec;
  spec.exports = {"run_code"};
  change(spec);
  return spec;
}

// The PE32 header alone is enough for "32-bit", even if the machine field says x86-64. Export
// names must match exactly: run_codex and Run_code both count as missing.
TEST(MainDllProblem, TableOfImages) {
  const DllCase cases[] = {
      {"x86-64 DLL exporting run_code", with([](PeSpec &) {}), nullptr},
      {"run_code among other exports", with([](PeSpec &s) { s.exports = {"alpha", "run_code", "zeta"}; }), nullptr},
      {"32-bit DLL", with([](PeSpec &s) { s.machine = 0x14C, s.pe32_plus = false; }), "32-bit"},
      {"PE32 header on x86-64 machine", with([](PeSpec &s) { s.pe32_plus = false; }), "32-bit"},
      {"ARM64 DLL", with([](PeSpec &s) { s.machine = 0xAA64; }), "machine 0xAA64"},
      {"executable, not DLL", with([](PeSpec &s) { s.dll = false; }), "not a DLL"},
      {"no exports at all", with([](PeSpec &s) { s.exports.clear(); }), "does not export run_code"},
      {"other exports only", with([](PeSpec &s) { s.exports = {"run_codex", "Run_code"}; }), "does not export run_code"},
      {"export directory outside the file", with([](PeSpec &s) { s.export_rva_outside = true; }), "damaged"},
  };
  for (const DllCase &c : cases) {
    const std::vector<uint8_t> image = build_pe(c.spec);
    const auto problem = pack::main_dll_problem(MemorySource(image));
    if (c.problem_part == nullptr) {
      EXPECT_FALSE(problem) << c.label << ": " << problem.value_or("");
    } else {
      // Guards the dereference below; when it fails, the remaining rows do not run.
      ASSERT_TRUE(problem) << c.label;
      EXPECT_NE(problem->find(c.problem_part), std::string::npos) << c.label << ": " << *problem;
    }
  }
}

TEST(MainDllProblem, NotPeAtAll) {
  // The zero-filled row is long enough for a DOS header but lacks its MZ mark; the last has the
  // mark but ends before the field at 0x3C that locates the PE header.
  const std::vector<std::vector<uint8_t>> files = {
      {},
      {'M'},
      std::vector<uint8_t>(100, 0),
      {'M', 'Z', 0, 0},
  };
  for (const auto &bytes : files) {
    const auto problem = pack::main_dll_problem(MemorySource(bytes));
    ASSERT_TRUE(problem);
    EXPECT_NE(problem->find("not a Windows PE file"), std::string::npos) << *problem;
  }
}

TEST(MainDllProblem, CutShortAnywhereIsRefusedNotCrashed) {
  const std::vector<uint8_t> whole = build_pe(with([](PeSpec &) {}));
  // The image is 1024 bytes, so steps of 7 end at 1022. That cut removes only padding, yet must be
  // refused because the section's raw data no longer fits in the file.
  for (size_t length = 0; length < whole.size(); length += 7) {
    const std::vector<uint8_t> cut(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(length));
    EXPECT_TRUE(pack::main_dll_problem(MemorySource(cut))) << "length " << length;
  }
}

TEST(ReadPeLayout, SectionsAndExportNames) {
  PeSpec spec;
  spec.exports = {"one", "run_code"};
  const std::vector<uint8_t> image = build_pe(spec);
  const auto read = pack::read_pe_layout(MemorySource(image));
  // Later lines dereference the layout, so a failed read has to stop the test here, with the
  // reader's own explanation.
  ASSERT_TRUE(read.layout) << read.problem;
  ASSERT_EQ(read.layout->sections.size(), 1u);
  EXPECT_EQ(read.layout->sections[0].name, ".rdata");
  EXPECT_EQ(read.layout->sections[0].raw_offset, 0x200u);
  ASSERT_NE(pack::find_section(*read.layout, ".rdata"), nullptr);
  EXPECT_EQ(pack::find_section(*read.layout, ".text"), nullptr);
  const auto names = pack::read_export_names(MemorySource(image), *read.layout);
  // An empty problem text means success; the names come back in table order.
  EXPECT_EQ(names.problem, "");
  EXPECT_EQ(names.names, (std::vector<std::string>{"one", "run_code"}));
}

}  // namespace
