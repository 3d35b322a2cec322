// The application folder as the archive will hold it: which files, under which names, in which
// order. The launcher takes the first entry as the application DLL; zelbar-pack puts every other file behind it
// sorted by the UTF-16 code units of its archive name, so the same folder always gives the
// same archive, whatever order the file system lists it in.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace pack {

struct ArchiveEntry {
  std::u16string name;      // relative, "\" between components
  std::string source_path;  // the file on this machine
  uint64_t size = 0;        // bytes, as found when the folder was read
};

using WarningSink = std::function<void(const std::string &line)>;

// Reads APP_DIR recursively into entries in archive order. Every name passes
// entry_name_problem, no two names conflict without regard to case, and the main DLL is
// the first entry: `main_name` when given (a relative name, "/" or "\" between components),
// otherwise the one DLL at the folder's top level that exports run_code. Throws PackError for a
// folder the launcher could not unpack: missing, empty, holding a file Windows cannot name, an
// unreadable file, a special file, or no suitable main DLL. Warnings (empty subfolders, which
// the archive cannot carry; paths that may grow too long on a user's machine) go to `warn`.
std::vector<ArchiveEntry> read_app_folder(const std::string &app_dir, const std::optional<std::string> &main_name,
                                          const WarningSink &warn);

// Puts the entry at `main_index` first and the others behind it, sorted by their names' UTF-16
// code units. The pure core of read_app_folder's ordering.
std::vector<ArchiveEntry> order_archive_entries(std::vector<ArchiveEntry> entries, size_t main_index);

// Picks the main DLL when --main is not given: the one top-level "*.dll" (any case) for which
// `problem` says nothing. Returns its index, or throws PackError naming `app_dir` when there is
// none or more than one. `problem` is main_dll_problem over the file in zelbar-pack itself.
size_t choose_main_entry(const std::vector<ArchiveEntry> &entries, const std::string &app_dir,
                         const std::function<std::optional<std::string>(const ArchiveEntry &)> &problem);

// The decompressed archive's length: per entry its name units with the zero unit, the 8-byte
// size and the data, then the 2-byte end marker.
uint64_t archive_length(const std::vector<ArchiveEntry> &entries);

// The bytes in front of an entry's data: the name as UTF-16LE, one zero unit, the size (LE).
std::vector<uint8_t> archive_entry_header(const std::u16string &name, uint64_t size);

}  // namespace pack
