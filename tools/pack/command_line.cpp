/*
 * Turns the argument list into one CommandLine, or throws a PackError with the usage exit status
 * at the first mistake it meets. The first argument picks the command, and the command picks which
 * options the loop in parse_command_line accepts; the same tables tell a misplaced option from an
 * unknown one. Option values are checked and stored as they are met, while the number of
 * positional arguments and the presence of -o can only be judged after the loop.
 */
#include "command_line.h"

#include <zstd.h>

#include <map>
#include <set>

#include "pack_error.h"
#include "text.h"

namespace pack {

namespace {

// Because this never returns, callers use the checked value straight after the call, as image_text
// does when it dereferences `units`.
[[noreturn]] void usage_error(const std::string &subject, const std::string &reason) {
  throw PackError(subject, reason + " (zelbar-pack --help shows the usage)", EXIT_USAGE);
}

// A text for the image: valid UTF-8 without control characters (it becomes one line of the
// version block), and at most 1023 units, which keeps the version block well inside its 64 KiB.
std::u16string image_text(const std::string &option, const std::string &value) {
  const auto units = utf8_to_utf16(value);
  if (!units) usage_error(option, "is not valid UTF-8");
  for (char16_t c : *units) {
    if (c < 0x20 || c == 0x7F) usage_error(option, "holds a control character; it must be one line of text");
  }
  // Counted in UTF-16 units: 512 characters outside the Basic Multilingual Plane make 1024 units
  // and are refused. An empty text passes here; only --product refuses it afterwards.
  if (units->size() > 1023) usage_error(option, "is longer than 1023 characters");
  return *units;
}

// blob takes the first table, embed the second, build both. An option added here also needs a
// branch in the parse loop, or its value is read and dropped without a message.
const std::set<std::string> kBlobOptions = {"--main", "--level"};
const std::set<std::string> kImageOptions = {"--product", "--company", "--version", "--description", "--icon", "--console"};
// Options without a value. Each must also stand in one of the tables above, and the loop answers
// any of them by setting image.console, so a second flag needs a branch of its own.
const std::set<std::string> kFlags = {"--console"};

const std::map<std::string, Command> kCommands = {
    {"build", Command::build}, {"blob", Command::blob}, {"embed", Command::embed}, {"list", Command::list}};

}  // namespace

// The upper level limit comes from the same libzstd call that parse_command_line checks against,
// so the text and the check agree. The defaults are written out by hand and have to follow the
// code that sets them.
std::string usage_text() {
  return "usage:\n"
         "  zelbar-pack build APP_DIR -o IMAGE.exe [--main NAME.dll] [--product T] [--company T]\n"
         "                    [--version A.B.C.D] [--description T] [--icon FILE.ico] [--level N] [--console]\n"
         "  zelbar-pack blob  APP_DIR -o PAYLOAD.blob [--main NAME.dll] [--level N]\n"
         "  zelbar-pack embed PAYLOAD.blob -o IMAGE.exe [--product T] [--company T] [--version A.B.C.D]\n"
         "                    [--description T] [--icon FILE.ico] [--console]\n"
         "  zelbar-pack list  IMAGE.exe\n"
         "\n"
         "build  packs APP_DIR into a payload blob and links it into a launcher image (blob + embed).\n"
         "blob   writes only the payload blob: \"ZJQ\", one zstd frame, padding, trailer.\n"
         "embed  links a launcher image around an existing blob, taken as it is.\n"
         "list   prints the archive entries of an image and its frame's window size.\n"
         "\n"
         "--main NAME.dll   the application DLL (relative to APP_DIR); may be left out when exactly\n"
         "                  one DLL at the top of APP_DIR exports run_code\n"
         "--product T       product name (default Tesmira); also names OriginalFilename T-zelbar.exe\n"
         "--company T       company name (default Quorvel LLC)\n"
         "--version A.B.C.D version, four numbers of at most 65535 (default 1.21.0.0)\n"
         "--description T   FileDescription (default: \"T launcher: unpacks and runs the T application\")\n"
         "--icon FILE.ico   application icon (default: the build's own)\n"
         "--level N         zstd level 1-" + std::to_string(ZSTD_maxCLevel()) + " (default 19)\n"
         "--console         console subsystem instead of GUI, otherwise identical\n"
         "\n"
         "Environment: ZELBAR_PACK_LIBDIR (launcher objects, default <bin>/../lib/zelbar),\n"
         "ZELBAR_PACK_TOOLCHAIN_PREFIX (default x86_64-w64-mingw32-), ZELBAR_PACK_VERBOSE=1 (show the\n"
         "tools' commands and output), ZELBAR_PACK_KEEP_WORK=1 (keep the generated files).\n";
}

CommandLine parse_command_line(const std::vector<std::string> &args) {
  CommandLine cl;
  if (args.empty()) usage_error("", "no command given");
  // Command::help is the default of CommandLine, so the untouched object already means help.
  if (args[0] == "--help" || args[0] == "-h" || args[0] == "help") return cl;
  const auto command = kCommands.find(args[0]);
  if (command == kCommands.end()) usage_error(args[0], "unknown command; the commands are build, blob, embed, list");
  cl.command = command->second;
  const std::string &name = args[0];

  std::set<std::string> allowed = {"-o"};
  if (cl.command == Command::build || cl.command == Command::blob) allowed.insert(kBlobOptions.begin(), kBlobOptions.end());
  if (cl.command == Command::build || cl.command == Command::embed) allowed.insert(kImageOptions.begin(), kImageOptions.end());
  if (cl.command == Command::list) allowed.clear();

  std::vector<std::string> positional;
  std::set<std::string> seen;
  bool options_done = false;
  for (size_t i = 1; i < args.size(); ++i) {
    const std::string &arg = args[i];
    // An empty argument and a lone "-" are positional, and so is whatever follows "--": a folder
    // named "-app" can be given as `-- -app`.
    if (options_done || arg.empty() || arg[0] != '-' || arg == "-") {
      positional.push_back(arg);
      continue;
    }
    if (arg == "--") {
      options_done = true;
      continue;
    }
    // Help wins over checks still to come, such as a missing -o, but not over an earlier mistake,
    // which has already thrown.
    if (arg == "--help" || arg == "-h") {
      cl.command = Command::help;
      return cl;
    }
    std::string option = arg, value;
    bool has_value = false;
    const size_t equals = arg.find('=');
    // Only long options split, and at the first "=": `--product=A=B` gives the value "A=B", while
    // `-o=x` is looked up whole and refused as unknown.
    if (arg.rfind("--", 0) == 0 && equals != std::string::npos) {
      option = arg.substr(0, equals), value = arg.substr(equals + 1), has_value = true;
    }
    // Must come before the lookup and the duplicate check, so that --output and -o count as one
    // option and giving both is an error.
    if (option == "--output") option = "-o";
    if (allowed.count(option) == 0) {
      const bool known = option == "-o" || kBlobOptions.count(option) || kImageOptions.count(option);
      usage_error(option, known ? "is not an option of " + name : "unknown option");
    }
    if (!seen.insert(option).second) usage_error(option, "given twice");
    if (kFlags.count(option)) {
      if (has_value) usage_error(option, "takes no value");
      cl.image.console = true;
      continue;
    }
    // has_value, not an empty `value`, decides this: `--company=` sets an empty name, while
    // `--company` takes the next argument whatever it looks like, even "-o" or "--help".
    if (!has_value) {
      if (i + 1 >= args.size()) usage_error(option, "needs a value");
      value = args[++i];
    }
    if (option == "-o") {
      if (value.empty()) usage_error(option, "needs a file name");
      cl.output = value;
    } else if (option == "--main") {
      if (value.empty()) usage_error(option, "needs a DLL name");
      cl.main_dll = value;
    } else if (option == "--level") {
      // stoi stops at the first character it cannot use and reports in `used` how far it came:
      // "12x" gives 12 with used 2 against a size of 3, and is refused. When it throws, on "abc"
      // or a number too large for int, level is still 0 and fails the range test.
      size_t used = 0;
      int level = 0;
      try {
        level = std::stoi(value, &used);
      } catch (...) {
        used = 0;
      }
      if (used != value.size() || value.empty() || level < 1 || level > ZSTD_maxCLevel()) {
        usage_error("--level " + value, "must be a whole number from 1 to " + std::to_string(ZSTD_maxCLevel()));
      }
      cl.compression.level = level;
    } else if (option == "--version") {
      const auto version = parse_version(value);
      if (!version) usage_error("--version " + value, "must be four numbers A.B.C.D, each at most 65535");
      cl.image.version = *version;
    } else if (option == "--product") {
      cl.image.product = image_text(option, value);
      if (cl.image.product.empty()) usage_error(option, "must not be empty");
      for (char16_t c : cl.image.product) {
        // Control characters, which file names cannot hold either, were already refused by
        // image_text.
        if (std::u16string(u"<>:\"/\\|?*").find(c) != std::u16string::npos) {
          usage_error(option, "must be usable in a file name (it names <product>-zelbar.exe): no < > : \" / \\ | ? *");
        }
      }
    } else if (option == "--company") {
      cl.image.company = image_text(option, value);
    } else if (option == "--description") {
      cl.image.description = image_text(option, value);
    } else if (option == "--icon") {
      if (value.empty()) usage_error(option, "needs a file name");
      cl.image.icon_path = value;
    }
  }
  if (positional.size() != 1) {
    const char *what = cl.command == Command::embed ? "PAYLOAD.blob" : cl.command == Command::list ? "IMAGE.exe" : "APP_DIR";
    usage_error(name, positional.empty() ? std::string("needs ") + what
                                         : std::string("takes one ") + what + ", not " + std::to_string(positional.size()));
  }
  cl.input = positional[0];
  // An empty output can only mean that -o was not given, since the loop refuses an empty value for
  // it.
  if (cl.command != Command::list && cl.output.empty()) {
    usage_error(name, cl.command == Command::blob ? "needs -o PAYLOAD.blob" : "needs -o IMAGE.exe");
  }
  return cl;
}

}  // namespace pack
