#include "image_build.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

#include "icon_group.h"
#include "pack_error.h"
#include "text.h"
#include "version_block.h"
#include "work_folder.h"

namespace fs = std::filesystem;

namespace pack {

namespace {

std::string require_file(const std::string &dir, const std::string &name, const std::string &what) {
  const std::string path = dir + "/" + name;
  struct stat st;
  if (stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
    throw PackError(path, "missing: " + what + " (build them with make, or set ZELBAR_PACK_LIBDIR)");
  }
  return path;
}

}  // namespace

std::vector<std::string> link_arguments(const ImageSettings &settings, const std::vector<std::string> &objects,
                                        const std::string &library_dir, const std::string &output) {
  // --require-defined turns a launcher archive without its entry into a link error; with -u
  // alone ld would only warn and pick some other entry address.
  std::vector<std::string> args = {"-nostdlib", "-s", "-Wl,-e,zelbar_start", "-Wl,-u,zelbar_start",
                                   "-Wl,--require-defined=zelbar_start"};
  // -Xlinker keeps each value whole; -Wl would split "1048576,4096" at the comma.
  const std::vector<std::string> linker = {
      "--subsystem", settings.console ? "console:6.0" : "windows:6.0",
      "--major-os-version", "6",
      "--minor-os-version", "0",
      "--high-entropy-va", "--dynamicbase", "--nxcompat", "--tsaware",  // 0x8160
      "--stack", "1048576,4096",
      "--heap", "1048576,4096",
      "--no-insert-timestamp",  // reproducible images
      // Sections aligned in the file as in memory let the loader map the image's pages from the
      // file instead of reading it whole into private memory first (Wine reads any image whose
      // sections are not page-aligned): a 40 MB image then starts in a third of the time and
      // a second instance never touches the payload pages it does not decode.
      "--file-alignment", "4096",
  };
  for (const std::string &value : linker) {
    args.push_back("-Xlinker");
    args.push_back(value);
  }
  for (const std::string &object : objects) args.push_back(object);
  args.push_back(library_dir + "/liblauncher.a");
  args.push_back(library_dir + "/libzstd_decoder.a");
  for (const char *library : {"-lkernel32", "-lshell32", "-lgcc"}) args.push_back(library);
  args.push_back("-o");
  args.push_back(output);
  return args;
}

void build_image(const std::string &blob_path, const ImageSettings &settings, const std::string &output) {
  // Everything that can be checked without running a tool is checked first.
  // Absolute, because the tools run inside the work folder.
  const std::string library_dir = fs::absolute(launcher_library_dir()).string();
  require_file(library_dir, "liblauncher.a", "the launcher's objects");
  require_file(library_dir, "libzstd_decoder.a", "the launcher's zstd decoder");
  const std::string manifest = require_file(library_dir, "manifest.xml", "the application manifest");
  const std::string icon_path =
      settings.icon_path ? *settings.icon_path : require_file(library_dir, "default-icon.ico", "the default icon");
  const std::string compiler = find_toolchain_tool("g++");
  const std::string windres = find_toolchain_tool("windres");

  struct stat blob_stat;
  if (stat(blob_path.c_str(), &blob_stat) != 0) {
    throw PackError(blob_path, std::string("cannot be read: ") + std::strerror(errno));
  }
  if (!S_ISREG(blob_stat.st_mode)) throw PackError(blob_path, "is not a regular file");
  const uint64_t payload_length = static_cast<uint64_t>(blob_stat.st_size);

  const std::vector<IconImage> icons = read_icon_file(read_file(icon_path), icon_path);
  const auto version_block = build_version_block(settings.version, version_strings(settings));
  if (!version_block) {
    throw PackError("--product/--company/--description", "the texts are too long for the version block (64 KiB)");
  }

  // Made first, so that an output folder that cannot be written fails before any tool runs.
  PendingOutput pending(output, 0777);
  WorkFolder work;
  // The tools see only plain names inside the work folder, so no path of this machine has to
  // be quoted for them and none can reach the image.
  std::error_code ec;
  fs::create_symlink(fs::absolute(blob_path), work.file("payload.blob"), ec);
  if (ec) throw PackError(work.file("payload.blob"), "cannot be made: " + ec.message());
  write_file(work.file("settings.cpp"), settings_source(settings, payload_length));
  write_file(work.file("payload.S"), payload_assembly("payload.blob"));
  for (size_t i = 0; i < icons.size(); ++i) {
    write_file(work.file("icon-" + std::to_string(i + 1) + ".bin"), icons[i].data.data(), icons[i].data.size());
  }
  const std::vector<uint8_t> group = build_group_icon(icons);
  write_file(work.file("group-icon.bin"), group.data(), group.size());
  write_file(work.file("version.bin"), version_block->data(), version_block->size());
  const std::vector<uint8_t> manifest_bytes = read_file(manifest);
  write_file(work.file("manifest.xml"), manifest_bytes.data(), manifest_bytes.size());
  write_file(work.file("resources.rc"), resource_script(icons.size()));

  run_tool(work, {compiler, "-c", "-std=c++17", "-O2", "-fno-ident", "-o", "settings.o", "settings.cpp"}, output,
           "compiling the settings");
  run_tool(work, {compiler, "-c", "-o", "payload.o", "payload.S"}, output, "assembling the payload");
  // windres runs the script through its own C preprocessor first (binutils 2.40 cannot turn
  // that off); the script holds nothing a preprocessor would change.
  run_tool(work, {windres, "-O", "coff", "-i", "resources.rc", "-o", "resources.o"}, output, "compiling the resources");
  std::vector<std::string> link = {compiler};
  for (std::string &arg : link_arguments(settings, {"settings.o", "payload.o", "resources.o"}, library_dir, "image.exe")) {
    link.push_back(std::move(arg));
  }
  run_tool(work, link, output, "linking");

  fs::copy_file(work.file("image.exe"), pending.temporary_path(), fs::copy_options::overwrite_existing, ec);
  if (ec) throw PackError(output, "cannot be written: " + ec.message());
  pending.commit();
}

}  // namespace pack
