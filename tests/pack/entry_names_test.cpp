// The archive name rules, one row per name, grouped by theme.
#include <gtest/gtest.h>

#include "../../tools/pack/entry_names.h"

namespace {

using pack::entry_name_problem;

// Checks names for a Windows archive in three stages: each name by itself, names against one
// another, and the length of the path they unpack to. The single-name tests hand rows to check,
// which calls entry_name_problem and expects either no result or a text containing the given part.
// The later tests call fold_name_case, find_case_conflicts and the path length functions directly.
// Names are UTF-16 throughout and lengths count units, not characters.
struct NameCase {
  std::u16string name;
  const char *problem_part;  // nullptr: accepted
};

void check(const std::vector<NameCase> &cases) {
  for (const NameCase &c : cases) {
    const auto problem = entry_name_problem(c.name);
    // Narrows each unit to one char, which garbles anything outside ASCII. That is enough for a
    // failure message, and the result is used for nothing else.
    const std::string shown(c.name.begin(), c.name.end());
    if (c.problem_part == nullptr) {
      EXPECT_FALSE(problem) << shown << ": " << problem.value_or("");
    } else {
      // Must be fatal because the next line dereferences the problem. It returns from check, so
      // the later rows of that call are skipped.
      ASSERT_TRUE(problem) << shown;
      EXPECT_NE(problem->find(c.problem_part), std::string::npos) << shown << ": " << *problem;
    }
  }
}

// Most rows are near misses of a refusal: dots inside a component, COM0 and COM10 beside COM1 to
// COM9, LPT without a digit, and longer words that begin or end with a device name.
TEST(EntryNameProblem, Accepted) {
  check({
      {u"Tesmira.dll", nullptr},
      {u"data\\sub\\x.txt", nullptr},
      {u".hidden", nullptr},
      {u"a..b", nullptr},
      {u"...x", nullptr},
      {u"name with spaces.txt", nullptr},
      {u"caf\u00e9\\\u65e5\u672c.txt", nullptr},
      {u"CONSOLE.txt", nullptr},
      {u"COM0", nullptr},
      {u"COM10.txt", nullptr},
      {u"LPT", nullptr},
      {u"xCON", nullptr},
      {u"AUXILIARY", nullptr},
      {u"sub\\NULL.dat", nullptr},
      {u"a\x7f", nullptr},  // DEL is allowed in Windows file names
  });
}

// Backslash is the only separator, and a doubled or trailing one leaves an empty component. A
// letter and colon at the start count as a drive even with no separator after them.
TEST(EntryNameProblem, Shape) {
  check({
      {u"", "is empty"},
      {u"\\abs.txt", "starts with a separator"},
      {u"C:\\x.txt", "starts with a drive"},
      {u"c:x.txt", "starts with a drive"},
      {u"a/b.txt", "'/'"},
      {u"a\\\\b", "empty component"},
      {u"a\\", "empty component"},
      {u".", "\".\" component"},
      {u"..", "\"..\" component"},
      {u"..\\evil.dll", "\"..\" component"},
      {u"a\\..\\b", "\"..\" component"},
      {u"a\\.\\b", "\".\" component"},
  });
}

// The colon row puts it in a second component, since "a:b" alone would be reported as a drive. The
// literal with \x01 is split because the escape would otherwise take in the b and give the one
// character 1B.
TEST(EntryNameProblem, Characters) {
  check({
      {u"a<b", "'<'"},   {u"a>b", "'>'"}, {u"sub\\a:b", "':'"}, {u"a\"b", "'\"'"},
      {u"a|b", "'|'"},   {u"a?b", "'?'"}, {u"a*b", "'*'"},
      {u"a\x01" u"b", "control character"}, {u"a\tb", "control character"},
      {u"a\nb", "control character"}, {u"x\x1f", "control character"},
  });
}

// The rule holds for each component, so a folder such as "dir." is refused too. Windows drops such
// endings when it opens a path, which would make "name." and "name" the same file.
TEST(EntryNameProblem, TrailingDotOrSpace) {
  check({
      {u"name.", "ending in a dot or a space"},
      {u"name ", "ending in a dot or a space"},
      {u"dir.\\x", "ending in a dot or a space"},
      {u"dir \\x", "ending in a dot or a space"},
  });
}

// Case is ignored, and only the part before the first dot counts, so AUX.tar.gz is refused.
// Folders are checked as well, and a space before the dot does not hide the name.
TEST(EntryNameProblem, ReservedDeviceNames) {
  check({
      {u"CON", "reserved device name"},       {u"con", "reserved device name"},
      {u"Prn.txt", "reserved device name"},   {u"AUX.tar.gz", "reserved device name"},
      {u"sub\\NUL", "reserved device name"},  {u"nul.dat\\x", "reserved device name"},
      {u"COM1", "reserved device name"},      {u"com9.log", "reserved device name"},
      {u"LPT1", "reserved device name"},      {u"lpt9.x", "reserved device name"},
      {u"CONIN$", "reserved device name"},    {u"conout$.txt", "reserved device name"},
      {u"CON .txt", "reserved device name"},
  });
}

// Separators count: 511 + 1 + 511 is 1023 and passes. With the two-unit character, 1021 + 2 passes
// and 1022 + 2 fails.
TEST(EntryNameProblem, LengthLimit) {
  check({
      {std::u16string(1023, u'a'), nullptr},
      {std::u16string(1024, u'a'), "1024 UTF-16 units long; the launcher takes at most 1023"},
      {std::u16string(511, u'a') + u"\\" + std::u16string(511, u'b'), nullptr},
      // A character outside the BMP counts two units.
      {std::u16string(1021, u'a') + u"\U0001F600", nullptr},
      {std::u16string(1022, u'a') + u"\U0001F600", "1024 UTF-16 units"},
  });
}

// Works unit by unit, so a surrogate pair comes through unchanged and separators stay where they
// are.
TEST(FoldNameCase, MapsEachUnitToUpperCase) {
  EXPECT_EQ(pack::fold_name_case(u"Data\\x.TXT"), u"DATA\\X.TXT");
  EXPECT_EQ(pack::fold_name_case(u"caf\u00e9"), u"CAF\u00c9");
  EXPECT_EQ(pack::fold_name_case(u"\u03b1\u0436"), u"\u0391\u0416");
  EXPECT_EQ(pack::fold_name_case(u"\U0001F600"), u"\U0001F600");
}

struct ConflictCase {
  const char *label;
  std::vector<std::u16string> names;
  std::vector<std::pair<size_t, size_t>> conflicts;
};

// Pairs are indexes into names, lower index first, whichever of the two is the file. Folders that
// differ only in case merge without conflict; a clash needs two files with the same folded path,
// or a file whose path is also a folder of another entry.
TEST(FindCaseConflicts, Table) {
  const ConflictCase cases[] = {
      {"distinct", {u"a.txt", u"b.txt", u"sub\\a.txt"}, {}},
      {"same name in two cases", {u"README", u"readme"}, {{0, 1}}},
      {"non-ASCII case", {u"caf\u00e9", u"CAF\u00c9"}, {{0, 1}}},
      {"folders differ in case", {u"Data\\a", u"data\\b"}, {}},
      {"same file below folders of two cases", {u"Data\\a", u"data\\A"}, {{0, 1}}},
      {"file beside a folder of the same name", {u"Data", u"data\\x.txt"}, {{0, 1}}},
      {"folder first, then the file", {u"data\\x.txt", u"DATA"}, {{0, 1}}},
      {"exact file and folder clash", {u"a\\b\\c", u"a\\b"}, {{0, 1}}},
  };
  for (const ConflictCase &c : cases) EXPECT_EQ(pack::find_case_conflicts(c.names), c.conflicts) << c.label;
}

TEST(LongPathWarning, WidestTargetDirectory) {
  const std::u16string tmpl = u"{TEMP}\\onefile_{PID}_{TIME_US}_{RANDOM}";
  // 120 + "\onefile_" 9 + PID 10 + "_" + 6 + "_" + 11
  EXPECT_EQ(pack::widest_target_directory_units(tmpl, 120), 158u);
  // Keys match in either case: 5 for the temp directory plus 2 for "\x" gives 7.
  EXPECT_EQ(pack::widest_target_directory_units(u"{temp}\\x", 5), 7u);
  EXPECT_EQ(pack::widest_target_directory_units(u"abc{TEMP", 5), 3u);  // an open key adds nothing
  EXPECT_EQ(pack::widest_target_directory_units(u"{TIME}", 5), 19u);
}

TEST(LongPathWarning, Boundary) {
  // directory + "\" + name may reach 4095 units, no more.
  EXPECT_FALSE(pack::entry_path_may_be_too_long(1023, 158));
  // 3936 + 1 + 158 is exactly 4095 and passes; the next row has one unit more, 4096, and warns.
  EXPECT_FALSE(pack::entry_path_may_be_too_long(4095 - 159, 158));
  EXPECT_TRUE(pack::entry_path_may_be_too_long(4095 - 158, 158));
}

}  // namespace
