// zelbar-pack's command line: what each command accepts, and the usage errors (status 2).
#include <gtest/gtest.h>

#include "../../tools/pack/command_line.h"
#include "../../tools/pack/pack_error.h"

namespace {

using pack::Command;
using pack::parse_command_line;

// Passes argument lists, without a program name, to parse_command_line and checks what comes back.
// Accepted lines are compared field by field with the returned value, which carries the command,
// the paths, the image settings and the compression level. Refused lines are expected to throw
// PackError, whose status and complete text are compared. The tests share no state, so a new
// option usually touches the full example, the defaults and the error table.
TEST(ParseCommandLine, BuildWithEveryOption) {
  // Values are given in both spellings here, as the next argument and after an equals sign. "Acme
  // Ltd" is a single argument, so its space survives.
  const auto cl = parse_command_line({"build", "app", "-o", "x.exe", "--main", "sub/a.dll", "--product", "Nimbo",
                                      "--company=Acme Ltd", "--version", "2.0.1.65535", "--description", "Does things",
                                      "--icon", "i.ico", "--level", "3", "--console"});
  EXPECT_EQ(cl.command, Command::build);
  EXPECT_EQ(cl.input, "app");
  EXPECT_EQ(cl.output, "x.exe");
  EXPECT_EQ(cl.main_dll, "sub/a.dll");
  EXPECT_EQ(cl.image.product, u"Nimbo");
  EXPECT_EQ(cl.image.company, u"Acme Ltd");
  // 65535 is the largest part a version may hold; the error table refuses 65536.
  EXPECT_EQ(cl.image.version, (pack::VersionNumber{2, 0, 1, 65535}));
  EXPECT_EQ(cl.image.description, std::u16string(u"Does things"));
  EXPECT_EQ(cl.image.icon_path, std::string("i.ico"));
  EXPECT_EQ(cl.compression.level, 3);
  EXPECT_TRUE(cl.image.console);
}

// Gives only what build requires, so every other field checked here shows its default.
TEST(ParseCommandLine, Defaults) {
  const auto cl = parse_command_line({"build", "app", "-o", "x.exe"});
  EXPECT_EQ(cl.image.product, u"Tesmira");
  EXPECT_EQ(cl.image.company, u"Quorvel LLC");
  EXPECT_EQ(cl.image.version, (pack::VersionNumber{1, 21, 0, 0}));
  // An option that was not given leaves no value at all, which callers can tell apart from a given
  // text.
  EXPECT_FALSE(cl.image.description);
  EXPECT_FALSE(cl.image.icon_path);
  EXPECT_FALSE(cl.image.console);
  EXPECT_FALSE(cl.main_dll);
  EXPECT_EQ(cl.compression.level, 19);
  // The keys in braces stay unexpanded at this stage. LongPathWarning in the entry name tests
  // measures this same template, so a change of default makes its 158 units out of date.
  EXPECT_EQ(cl.image.target_directory_template, u"{TEMP}\\onefile_{PID}_{TIME_US}_{RANDOM}");
}

TEST(ParseCommandLine, OtherCommands) {
  EXPECT_EQ(parse_command_line({"blob", "app", "-o", "p.blob", "--level=1"}).command, Command::blob);
  // --output is the long spelling of -o, and embed takes image options such as --product just as
  // build does.
  EXPECT_EQ(parse_command_line({"embed", "p.blob", "--output", "x.exe", "--product", "P"}).image.product, u"P");
  const auto list = parse_command_line({"list", "x.exe"});
  EXPECT_EQ(list.command, Command::list);
  EXPECT_EQ(list.input, "x.exe");
  EXPECT_EQ(parse_command_line({"--help"}).command, Command::help);
  // There is neither APP_DIR nor -o here, yet no usage error results: --help has to win before the
  // required arguments are checked.
  EXPECT_EQ(parse_command_line({"build", "--help"}).command, Command::help);
  // After "--" an argument is taken as a path even if it begins with a dash; before it, "-app"
  // would be read as an option.
  EXPECT_EQ(parse_command_line({"build", "-o", "x.exe", "--", "-app"}).input, "-app");
  // The bytes C3 A9 are one UTF-8 character and become the single UTF-16 unit 00E9.
  EXPECT_EQ(parse_command_line({"build", "caf\xC3\xA9", "-o", "x.exe", "--product", "Caf\xC3\xA9"}).image.product,
            u"Caf\u00e9");
}

struct UsageCase {
  std::vector<std::string> args;
  const char *message;  // without the " (zelbar-pack --help shows the usage)" tail
};

// Messages are compared whole, so any change of wording in the parser has to be repeated in this
// table.
TEST(ParseCommandLine, UsageErrors) {
  // Rows sit next to the limits: levels 0 and 23 surround the range 1 to 22, and 1024 characters
  // is one more than a description may have. "3x" shows that the whole value must be a number, not
  // just its start. An option that exists but belongs to another command gets a different message
  // from an unknown one.
  const UsageCase cases[] = {
      {{}, "no command given"},
      {{"pack", "app"}, "pack: unknown command; the commands are build, blob, embed, list"},
      {{"build", "app"}, "build: needs -o IMAGE.exe"},
      {{"blob", "app"}, "blob: needs -o PAYLOAD.blob"},
      {{"build", "-o", "x.exe"}, "build: needs APP_DIR"},
      {{"embed", "-o", "x.exe"}, "embed: needs PAYLOAD.blob"},
      {{"list"}, "list: needs IMAGE.exe"},
      {{"build", "a", "b", "-o", "x.exe"}, "build: takes one APP_DIR, not 2"},
      {{"build", "app", "-o"}, "-o: needs a value"},
      {{"build", "app", "-o", "x.exe", "--frobnicate"}, "--frobnicate: unknown option"},
      {{"blob", "app", "-o", "p", "--product", "X"}, "--product: is not an option of blob"},
      {{"embed", "p", "-o", "x", "--main", "a.dll"}, "--main: is not an option of embed"},
      {{"embed", "p", "-o", "x", "--level", "3"}, "--level: is not an option of embed"},
      {{"list", "x.exe", "-o", "y"}, "-o: is not an option of list"},
      {{"build", "app", "-o", "x", "--console=yes"}, "--console: takes no value"},
      {{"build", "app", "-o", "x", "--level", "3", "--level", "4"}, "--level: given twice"},
      {{"build", "app", "-o", "x", "--level", "0"}, "--level 0: must be a whole number from 1 to 22"},
      {{"build", "app", "-o", "x", "--level", "23"}, "--level 23: must be a whole number from 1 to 22"},
      {{"build", "app", "-o", "x", "--level", "3x"}, "--level 3x: must be a whole number from 1 to 22"},
      {{"build", "app", "-o", "x", "--level", ""}, "--level : must be a whole number from 1 to 22"},
      {{"build", "app", "-o", "x", "--version", "1.2.3"}, "--version 1.2.3: must be four numbers A.B.C.D, each at most 65535"},
      {{"build", "app", "-o", "x", "--version", "1.2.3.65536"},
       "--version 1.2.3.65536: must be four numbers A.B.C.D, each at most 65535"},
      {{"build", "app", "-o", "x", "--product", ""}, "--product: must not be empty"},
      {{"build", "app", "-o", "x", "--product", "a/b"},
       "--product: must be usable in a file name (it names <product>-zelbar.exe): no < > : \" / \\ | ? *"},
      {{"build", "app", "-o", "x", "--company", "two\nlines"}, "--company: holds a control character; it must be one line of text"},
      {{"build", "app", "-o", "x", "--description", "bad\xff"}, "--description: is not valid UTF-8"},
      {{"build", "app", "-o", "x", "--description", std::string(1024, 'd')}, "--description: is longer than 1023 characters"},
  };
  for (const UsageCase &c : cases) {
    try {
      parse_command_line(c.args);
      // Reached only if nothing was thrown. The failure is not fatal, so the remaining rows still
      // run.
      ADD_FAILURE() << "accepted: " << c.message;
    } catch (const pack::PackError &e) {
      EXPECT_EQ(e.status(), 2) << c.message;
      // Building std::string on both sides compares the text; two plain char pointers would be
      // compared by address.
      EXPECT_EQ(std::string(e.what()), std::string(c.message) + " (zelbar-pack --help shows the usage)");
    }
  }
}

}  // namespace
