// Reading an application folder: order, main DLL, and the refusals, over real folders made in a
// temporary directory (the DLLs are the in-memory PE images of pe_fixture.h).
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "../../tools/pack/app_folder.h"
#include "../../tools/pack/pack_error.h"
#include "pe_fixture.h"

namespace fs = std::filesystem;

namespace {

using pack::ArchiveEntry;

// The middle field stays empty because no file stands behind these entries: the tests that use
// them look at names and sizes only.
ArchiveEntry entry(std::u16string name, uint64_t size = 0) { return {std::move(name), "", size}; }

std::vector<std::u16string> names_of(const std::vector<ArchiveEntry> &entries) {
  std::vector<std::u16string> names;
  for (const auto &e : entries) names.push_back(e.name);
  return names;
}

TEST(OrderArchiveEntries, MainFirstThenByCodeUnits) {
  std::vector<ArchiveEntry> entries = {entry(u"b.txt"), entry(u"z\\a"), entry(u"App.dll"), entry(u"a b"),
                                       entry(u"a\\b"), entry(u"B.txt"), entry(u"\u00e9"), entry(u"\U0001F600"),
                                       entry(u"\uff01")};
  // Index 2 points at App.dll, the main DLL. The last two names tell code unit order from code
  // point order: by code point U+1F600 would come after U+FF01.
  const auto ordered = pack::order_archive_entries(entries, 2);
  // "a b" (0x20) < "a\b" (0x5C); upper case before lower case; surrogates (0xD83D) before U+FF01.
  EXPECT_EQ(names_of(ordered), (std::vector<std::u16string>{u"App.dll", u"B.txt", u"a b", u"a\\b", u"b.txt",
                                                              u"z\\a", u"\u00e9", u"\U0001F600", u"\uff01"}));
}

TEST(ArchiveLength, NamesSizesDataAndEndMarker) {
  // An archive without entries still costs one zero unit, the end marker, which stands where the
  // next name would begin.
  EXPECT_EQ(pack::archive_length({}), 2u);
  // "ab": 2 units + zero = 6 bytes, size 8, data 5; "c": 4 + 8 + 0; end marker 2.
  EXPECT_EQ(pack::archive_length({entry(u"ab", 5), entry(u"c", 0)}), 6u + 8 + 5 + 4 + 8 + 0 + 2);
}

TEST(ArchiveEntryHeader, Utf16NameZeroUnitAndLittleEndianSize) {
  EXPECT_EQ(pack::archive_entry_header(u"a\\\u00e9", 0x0102030405060708ull),
            (std::vector<uint8_t>{'a', 0, '\\', 0, 0xE9, 0, 0, 0, 8, 7, 6, 5, 4, 3, 2, 1}));
}

TEST(ChooseMainEntry, TheOneTopLevelDllThatQualifies) {
  // Plays the DLL check: nullopt means the entry can be the main DLL, a string is the reason it
  // cannot. The plugin in sub qualifies on purpose, so that only its place in a subfolder can rule
  // it out.
  auto runs = [](const ArchiveEntry &e) -> std::optional<std::string> {
    if (e.name == u"app.dll" || e.name == u"Other.DLL" || e.name == u"sub\\plugin.dll") return std::nullopt;
    return std::string("does not export run_code");
  };
  // The result is an index into the list as passed in, so app.dll gives 1.
  EXPECT_EQ(pack::choose_main_entry({entry(u"lib.dll"), entry(u"app.dll"), entry(u"x.txt")}, "d", runs), 1u);
  // The extension counts in upper case too, and the qualifying plugin below sub does not make the
  // choice ambiguous.
  EXPECT_EQ(pack::choose_main_entry({entry(u"Other.DLL"), entry(u"sub\\plugin.dll")}, "d", runs), 0u);
  // Gives the text of the error, or an empty string when a main DLL was chosen, which then fails
  // the comparison.
  auto message = [&](const std::vector<ArchiveEntry> &entries) {
    try {
      pack::choose_main_entry(entries, "d", runs);
    } catch (const pack::PackError &e) {
      return std::string(e.what());
    }
    return std::string();
  };
  EXPECT_EQ(message({entry(u"lib.dll"), entry(u"sub\\plugin.dll")}),
            "d: no DLL at its top level exports run_code; name the main DLL with --main");
  // The message lists Other.DLL first although it was passed second: 'O' (0x4F) sorts before 'a'
  // (0x61).
  EXPECT_EQ(message({entry(u"app.dll"), entry(u"Other.DLL")}),
            "d: several DLLs export run_code (Other.DLL, app.dll); choose one with --main");
}

// Gives each test its own temporary root with the application folder one level below it, so a test
// can also put things beside the folder without packing them.
class AppFolder : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp writes the final name over the X characters in place, so it needs a modifiable
    // string, and the path may be kept only after the call has succeeded.
    std::string pattern = (fs::temp_directory_path() / "pack-test.XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    root_ = pattern;
    app_ = (fs::path(root_) / "app").string();
    fs::create_directory(app_);
  }
  // remove_all deletes a symbolic link itself and not what it points to, so the link tests clean
  // up the same way.
  void TearDown() override { fs::remove_all(root_); }

  // Separators in `relative` are '/'. A backslash is an ordinary character of a POSIX file name,
  // which the name tests rely on. The stream is a temporary, so the file is closed and complete
  // when the statement ends.
  void put(const std::string &relative, const std::string &data) {
    const fs::path path = fs::path(app_) / relative;
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << data;
  }
  // The header format follows the machine: 0x8664 gives a PE32+ image, any other value a 32-bit
  // one. The image passes through a string built from its full range, so zero bytes survive.
  void put_dll(const std::string &relative, std::vector<std::string> exports = {"run_code"}, uint16_t machine = 0x8664) {
    pack_test::PeSpec spec;
    spec.exports = std::move(exports);
    spec.machine = machine;
    spec.pe32_plus = machine == 0x8664;
    const auto bytes = pack_test::build_pe(spec);
    put(relative, std::string(bytes.begin(), bytes.end()));
  }
  // Warnings pile up over all calls within one test; nothing clears them in between.
  std::vector<ArchiveEntry> read(std::optional<std::string> main = std::nullopt) {
    return pack::read_app_folder(app_, main, [this](const std::string &line) { warnings_.push_back(line); });
  }
  // The error line read_app_folder throws, without the folder's own path in front.
  std::string refusal(std::optional<std::string> main = std::nullopt) {
    // An empty result means the folder was accepted. Errors about the --main argument itself do
    // not begin with the folder's path and come back unchanged.
    try {
      read(main);
    } catch (const pack::PackError &e) {
      EXPECT_EQ(e.status(), 1);
      std::string what = e.what();
      // Searching backwards from position 0 can match only at the very start, so this is a prefix
      // test.
      if (what.rfind(app_, 0) == 0) what = "APP" + what.substr(app_.size());
      return what;
    }
    return "";
  }

  std::string root_, app_;
  std::vector<std::string> warnings_;
};

TEST_F(AppFolder, FindsTheMainDllAndOrdersTheRest) {
  put_dll("Tesmira.dll");
  // Lacks run_code, so it does not compete for the role of main DLL and is packed as an ordinary
  // file.
  put_dll("helper.dll", {"other"});
  put("data/b.txt", "b");
  put("data/A.txt", "aa");
  put("z.bin", "");
  const auto entries = read();
  EXPECT_EQ(names_of(entries), (std::vector<std::u16string>{u"Tesmira.dll", u"data\\A.txt", u"data\\b.txt",
                                                              u"helper.dll", u"z.bin"}));
  EXPECT_EQ(entries[1].size, 2u);
  // The source path keeps the host's '/', while the archive name of the same entry uses '\\'.
  EXPECT_EQ(entries[1].source_path, app_ + "/data/A.txt");
  EXPECT_TRUE(warnings_.empty());
}

TEST_F(AppFolder, MainNamedOnTheCommandLine) {
  put_dll("a.dll");
  put_dll("sub/b.dll");
  // Either separator is accepted in the argument. The chosen DLL moves to the front although
  // "a.dll" sorts before "sub\\b.dll".
  EXPECT_EQ(read(std::string("sub/b.dll"))[0].name, u"sub\\b.dll");
  EXPECT_EQ(read(std::string("sub\\b.dll"))[0].name, u"sub\\b.dll");
  EXPECT_EQ(read()[0].name, u"a.dll");
}

// The steps build on one folder that keeps filling up, so their order matters: the first three
// refusals need it to be without files or without a DLL.
TEST_F(AppFolder, Refusals) {
  EXPECT_EQ(refusal(), "APP: holds no files; there is nothing to pack");
  fs::create_directory(fs::path(app_) / "empty");
  EXPECT_EQ(refusal(), "APP: holds no files; there is nothing to pack");
  put("readme.txt", "x");
  EXPECT_EQ(refusal(), "APP: no DLL at its top level exports run_code; name the main DLL with --main");
  EXPECT_EQ(refusal(std::string("missing.dll")), "APP/missing.dll: the main DLL is not there");
  EXPECT_EQ(refusal(std::string("../evil.dll")), "--main ../evil.dll: the name has a \"..\" component");
  EXPECT_EQ(refusal(std::string("/abs.dll")),
            "--main /abs.dll: the name starts with a separator; names are relative to the target folder");
  put_dll("norun.dll", {"start"});
  EXPECT_EQ(refusal(std::string("norun.dll")),
            "APP/norun.dll: does not export run_code, which the launcher calls to start the application");
  put_dll("x86.dll", {"run_code"}, 0x14C);
  EXPECT_EQ(refusal(std::string("x86.dll")),
            "APP/x86.dll: is a 32-bit DLL; the launcher is x86-64 and can only load a PE32+ x86-64 DLL");
  // The file holds just "x": for a DLL named with --main, the content is checked and the reason
  // reported is its own.
  EXPECT_EQ(refusal(std::string("readme.txt")), "APP/readme.txt: is not a Windows PE file (no MZ header)");
}

TEST_F(AppFolder, RefusesNamesWindowsCannotHold) {
  put_dll("app.dll");
  // Each pair is the path made on disk and the whole refusal. The host's file system must be able
  // to store these names as they are. "c:x" shows that the drive rule is reported ahead of the one
  // for ':'.
  const std::pair<std::string, std::string> cases[] = {
      {"note:1.txt", "APP/note:1.txt: archive name \"note:1.txt\" holds ':', which Windows refuses in file names"},
      {"c:x", "APP/c:x: archive name \"c:x\" starts with a drive"},
      {"sub/CON.txt", "APP/sub/CON.txt: archive name \"sub\\CON.txt\" uses a reserved device name of Windows"},
      {"dot./x", "APP/dot./x: archive name \"dot.\\x\" has a component ending in a dot or a space, which Windows drops from file names"},
      {"back\\slash", "APP/back\\slash: holds a '\\' in a file name, which Windows takes as a folder separator"},
      {"bad\xff.txt", "APP/bad\xff.txt: has a name that is not valid UTF-8, so it has no Windows spelling"},
  };
  for (const auto &[name, message] : cases) {
    put(name, "x");
    EXPECT_EQ(refusal(), message);
    // Removes the first path component, so for "sub/CON.txt" the folder goes as well and no
    // earlier case can cause the next refusal.
    fs::remove_all(fs::path(app_) / fs::path(name).begin()->string());
  }
  // With the bad names gone the folder is accepted, which ties the refusals above to the names
  // alone.
  EXPECT_EQ(refusal(), "");
}

TEST_F(AppFolder, RefusesNamesEqualWithoutRegardToCase) {
  put_dll("app.dll");
  // Folder and file both differ in case, so whole paths must be compared. This needs a
  // case-sensitive host; elsewhere the second put would overwrite the first file.
  put("Data/x.txt", "1");
  put("data/X.TXT", "2");
  EXPECT_EQ(refusal(), "APP/data/X.TXT: differs from \"Data\\x.txt\" only in case; Windows takes the two names for one file");
}

TEST_F(AppFolder, LinksAndSpecialFiles) {
  put_dll("app.dll");
  put("real/x.txt", "x");
  // The link's target is resolved from the folder that holds the link. A link to a file is packed
  // under the link's own name.
  fs::create_symlink("real/x.txt", fs::path(app_) / "link.txt");
  EXPECT_EQ(names_of(read()), (std::vector<std::u16string>{u"app.dll", u"link.txt", u"real\\x.txt"}));
  fs::create_directory_symlink("real", fs::path(app_) / "linkdir");
  EXPECT_EQ(refusal(), "APP/linkdir: is a symbolic link to a folder; zelbar-pack packs real folders only");
  fs::remove(fs::path(app_) / "linkdir");
  fs::create_symlink("nowhere", fs::path(app_) / "dangling");
  EXPECT_EQ(refusal(), "APP/dangling: is a symbolic link to nothing");
  fs::remove(fs::path(app_) / "dangling");
  // Opening a pipe for reading can block until a writer comes, so it has to be refused by its
  // type, before any reading.
  ASSERT_EQ(mkfifo((fs::path(app_) / "pipe").c_str(), 0600), 0);
  EXPECT_EQ(refusal(), "APP/pipe: is not a regular file");
}

TEST_F(AppFolder, WarnsAboutEmptySubfolders) {
  put_dll("app.dll");
  fs::create_directories(fs::path(app_) / "logs");
  EXPECT_EQ(read().size(), 1u);
  // Stops the test here when the count is wrong, because the next line indexes the first warning.
  ASSERT_EQ(warnings_.size(), 1u);
  EXPECT_EQ(warnings_[0], app_ + "/logs: empty folder left out (the archive holds files only)");
}

TEST_F(AppFolder, MissingOrNotAFolder) {
  const std::string missing = root_ + "/nope";
  EXPECT_THROW(pack::read_app_folder(missing, std::nullopt, [](const std::string &) {}), pack::PackError);
  std::ofstream(root_ + "/file") << "x";
  try {
    pack::read_app_folder(root_ + "/file", std::nullopt, [](const std::string &) {});
    // Reached only when nothing was thrown, so an accepted file cannot pass unnoticed.
    FAIL();
  } catch (const pack::PackError &e) {
    EXPECT_EQ(std::string(e.what()), root_ + "/file: is not a folder");
  }
}

}  // namespace
