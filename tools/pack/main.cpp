// zelbar-pack: turns an application folder into the launcher's payload blob and links it with
// the launcher's objects into a finished Windows image. See command_line.h for the commands.
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <iostream>

#include "app_folder.h"
#include "blob.h"
#include "command_line.h"
#include "image_build.h"
#include "image_list.h"
#include "pack_error.h"
#include "work_folder.h"

namespace pack {
namespace {

void warn(const std::string &line) { std::cerr << "zelbar-pack: warning: " << line << "\n"; }

// Progress on a terminal only, and only for archives large enough to take a while at the
// default level; redrawn when the percentage changes, cleared at the end.
class Progress {
 public:
  explicit Progress(uint64_t total) : shown_(isatty(2) && total >= kShownFrom) {}
  ~Progress() {
    if (drawn_) std::fprintf(stderr, "\r%60s\r", "");
  }
  void update(uint64_t done, uint64_t total) {
    if (!shown_ || total == 0) return;
    const int percent = static_cast<int>(done * 100 / total);
    if (percent == last_) return;
    last_ = percent;
    drawn_ = true;
    std::fprintf(stderr, "\rzelbar-pack: compressing %3d%% (%.1f of %.1f MB)", percent, static_cast<double>(done) / 1e6,
                 static_cast<double>(total) / 1e6);
    std::fflush(stderr);
  }

 private:
  static constexpr uint64_t kShownFrom = 8u << 20;
  bool shown_;
  bool drawn_ = false;
  int last_ = -1;
};

// Writes the blob of APP_DIR to `output`.
void write_blob_file(const CommandLine &cl, const std::string &output) {
  const std::vector<ArchiveEntry> entries = read_app_folder(cl.input, cl.main_dll, warn);
  PendingOutput pending(output, 0666);
  FILE *file = std::fopen(pending.temporary_path().c_str(), "wb");
  if (file == nullptr) throw PackError(output, "cannot be written");
  bool write_failed = false;
  auto sink = [&](const uint8_t *bytes, size_t count) {
    if (std::fwrite(bytes, 1, count, file) != count) write_failed = true;
  };
  Progress progress(archive_length(entries));
  try {
    write_archive_blob(entries, cl.compression, sink,
                       [&](uint64_t done, uint64_t total) { progress.update(done, total); });
  } catch (...) {
    std::fclose(file);
    throw;
  }
  if (std::fclose(file) != 0 || write_failed) throw PackError(output, "cannot be written (disk full?)");
  pending.commit();
}

int run(const std::vector<std::string> &args) {
  const CommandLine cl = parse_command_line(args);
  switch (cl.command) {
    case Command::help:
      std::cout << usage_text();
      return 0;
    case Command::blob:
      write_blob_file(cl, cl.output);
      return 0;
    case Command::build: {
      WorkFolder blob_folder;
      const std::string blob = blob_folder.file("payload.blob");
      write_blob_file(cl, blob);
      build_image(blob, cl.image, cl.output);
      return 0;
    }
    case Command::embed:
      build_image(cl.input, cl.image, cl.output);
      return 0;
    case Command::list:
      std::cout << format_listing(cl.input, list_image(cl.input));
      return 0;
  }
  return 0;
}

}  // namespace
}  // namespace pack

int main(int argc, char **argv) {
  pack::install_interrupt_handlers();
  try {
    return pack::run(std::vector<std::string>(argv + 1, argv + argc));
  } catch (const pack::PackError &error) {
    std::cerr << "zelbar-pack: " << error.what() << "\n";
    return error.status();
  } catch (const std::exception &error) {
    std::cerr << "zelbar-pack: " << error.what() << "\n";
    return pack::EXIT_BAD_INPUT;
  }
}
