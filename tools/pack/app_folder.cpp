/*
 * Turns an application folder into the ordered list of archive entries and defines the archive's
 * byte layout around the file data. read_app_folder walks the tree and gathers refusals and
 * warnings, then checks the names against each other, finds the main DLL and leaves the final
 * order to order_archive_entries. Failures are thrown as PackError, and warnings reach the caller
 * only once nothing can be refused any more. archive_length and archive_entry_header describe the
 * same layout and must change together, because the blob writer announces the one and writes the
 * other.
 */
#include "app_folder.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "entry_names.h"
#include "pack_error.h"
#include "pe_file.h"
#include "text.h"

namespace fs = std::filesystem;

namespace pack {

namespace {

// The target directory template of the present build; the long-path warning
// measures entry names against its widest expansion.
const std::u16string kTargetTemplate = u"{TEMP}\\onefile_{PID}_{TIME_US}_{RANDOM}";

// Setting bit 0x20 folds ASCII capitals: 'D' is 0x44 and becomes 0x64, 'd'. A name that is just
// ".dll" counts too.
bool ends_with_dll(const std::u16string &name) {
  if (name.size() < 4) return false;
  const std::u16string tail = name.substr(name.size() - 4);
  return tail[0] == u'.' && (tail[1] | 0x20) == u'd' && (tail[2] | 0x20) == u'l' && (tail[3] | 0x20) == u'l';
}

// A folder given with its final slash gets no second one: "app/" and "a.dll" give "app/a.dll".
std::string join(const std::string &dir, const std::string &relative) {
  return dir.empty() || dir.back() == '/' ? dir + relative : dir + "/" + relative;
}

// The archive name of a path below APP_DIR: its components, each checked for what cannot be
// carried over, joined with "\".
std::u16string archive_name_of(const fs::path &relative, const std::string &shown) {
  std::u16string name;
  for (const fs::path &component : relative) {
    // Refusing a backslash inside a component means that each backslash in the finished name is a
    // separator; choose_main_entry relies on this to recognise top-level files.
    const std::string bytes = component.native();
    if (bytes.find('\\') != std::string::npos) {
      throw PackError(shown, "holds a '\\' in a file name, which Windows takes as a folder separator");
    }
    const auto units = utf8_to_utf16(bytes);
    if (!units) throw PackError(shown, "has a name that is not valid UTF-8, so it has no Windows spelling");
    if (!name.empty()) name.push_back(u'\\');
    name += *units;
  }
  return name;
}

}  // namespace

std::vector<ArchiveEntry> order_archive_entries(std::vector<ArchiveEntry> entries, size_t main_index) {
  std::vector<ArchiveEntry> ordered;
  ordered.reserve(entries.size());
  // The main entry is moved out and its emptied slot erased before sorting, so no blank name takes
  // part. With a.dll, m.dll, z.txt and index 1 the result is m.dll, a.dll, z.txt. The index must
  // be in range.
  ordered.push_back(std::move(entries[main_index]));
  entries.erase(entries.begin() + static_cast<std::ptrdiff_t>(main_index));
  // std::u16string compares char16_t values, that is UTF-16 code units.
  std::sort(entries.begin(), entries.end(),
            [](const ArchiveEntry &a, const ArchiveEntry &b) { return a.name < b.name; });
  for (ArchiveEntry &e : entries) ordered.push_back(std::move(e));
  return ordered;
}

size_t choose_main_entry(const std::vector<ArchiveEntry> &entries, const std::string &app_dir,
                         const std::function<std::optional<std::string>(const ArchiveEntry &)> &problem) {
  std::vector<size_t> candidates;
  for (size_t i = 0; i < entries.size(); ++i) {
    const ArchiveEntry &e = entries[i];
    // The problem check comes last because it has to open the file; the name tests spare it for
    // everything but top-level DLLs.
    if (e.name.find(u'\\') == std::u16string::npos && ends_with_dll(e.name) && !problem(e)) {
      candidates.push_back(i);
    }
  }
  if (candidates.size() == 1) return candidates[0];
  if (candidates.empty()) {
    throw PackError(app_dir, "no DLL at its top level exports run_code; name the main DLL with --main");
  }
  std::vector<std::u16string> names;
  for (size_t i : candidates) names.push_back(entries[i].name);
  // Sorted so that the message does not depend on the order of the entries.
  std::sort(names.begin(), names.end());
  std::string list;
  for (const auto &n : names) list += (list.empty() ? "" : ", ") + utf16_to_utf8(n);
  throw PackError(app_dir, "several DLLs export run_code (" + list + "); choose one with --main");
}

uint64_t archive_length(const std::vector<ArchiveEntry> &entries) {
  // The 2 is the end marker. One entry "a.dll" of 100 bytes adds 2 * 6 + 8 + 100 = 120, which
  // makes 122 in all.
  uint64_t total = 2;
  for (const ArchiveEntry &e : entries) total += 2 * (e.name.size() + 1) + 8 + e.size;
  return total;
}

std::vector<uint8_t> archive_entry_header(const std::u16string &name, uint64_t size) {
  std::vector<uint8_t> out;
  out.reserve(2 * name.size() + 10);
  // Shifting puts the low byte first whatever the byte order of the machine.
  for (char16_t unit : name) {
    out.push_back(static_cast<uint8_t>(unit));
    out.push_back(static_cast<uint8_t>(unit >> 8));
  }
  out.push_back(0), out.push_back(0);
  for (int i = 0; i < 8; ++i) out.push_back(static_cast<uint8_t>(size >> (8 * i)));
  return out;
}

std::vector<ArchiveEntry> read_app_folder(const std::string &app_dir, const std::optional<std::string> &main_name,
                                          const WarningSink &warn) {
  std::error_code ec;
  // This follows links, so APP_DIR itself may be a link to a folder, although links to folders
  // inside it are refused.
  const fs::file_status root_status = fs::status(app_dir, ec);
  if (ec || !fs::exists(root_status)) throw PackError(app_dir, "no such folder");
  if (!fs::is_directory(root_status)) throw PackError(app_dir, "is not a folder");

  // Warnings wait until the folder has passed every check: beside a refusal they are noise.
  // Refusals are collected too, and the first in name order is reported, so that a folder with
  // several bad names gives the same message whatever order the file system lists it in.
  std::vector<std::string> warnings;
  std::vector<std::pair<std::string, std::string>> refusals;  // (file, reason)
  std::vector<ArchiveEntry> entries;
  fs::recursive_directory_iterator it(app_dir, ec);
  if (ec) throw PackError(app_dir, "cannot be read: " + ec.message());
  for (; it != fs::recursive_directory_iterator(); it.increment(ec)) {
    if (ec) break;
    const fs::directory_entry &item = *it;
    const fs::path relative = item.path().lexically_relative(app_dir);
    const std::string shown = join(app_dir, relative.native());
    // One status describes the link itself and the other its target. Both are needed to tell a
    // dangling link and a linked folder from a linked file, which is packed like a regular one.
    const fs::file_status link_status = item.symlink_status(ec);
    const fs::file_status status = item.status(ec);
    if (fs::is_symlink(link_status) && !fs::exists(status)) {
      refusals.emplace_back(shown, "is a symbolic link to nothing");
      continue;
    }
    if (fs::is_directory(status)) {
      if (fs::is_symlink(link_status)) {
        refusals.emplace_back(shown, "is a symbolic link to a folder; zelbar-pack packs real folders only");
        it.disable_recursion_pending();
      } else if (fs::is_empty(item.path(), ec) && !ec) {
        warnings.push_back(shown + ": empty folder left out (the archive holds files only)");
      }
      continue;
    }
    // Pipes, sockets and devices end up here, and so does anything whose type could not be
    // determined.
    if (!fs::is_regular_file(status)) {
      refusals.emplace_back(shown, "is not a regular file");
      continue;
    }
    // A refusal for one file is noted and the walk goes on, so that the first in name order can be
    // chosen afterwards. Other exceptions pass through.
    try {
      ArchiveEntry entry;
      entry.name = archive_name_of(relative, shown);
      if (auto problem = entry_name_problem(entry.name)) {
        throw PackError(shown, "archive name \"" + utf16_to_utf8(entry.name) + "\" " + *problem);
      }
      entry.source_path = shown;
      // The size goes into the entry's header, and write_archive_blob refuses the file if its
      // length differs by then.
      entry.size = fs::file_size(item.path(), ec);
      if (ec) throw PackError(shown, "cannot be read: " + ec.message());
      entries.push_back(std::move(entry));
    } catch (const PackError &refusal) {
      refusals.emplace_back(refusal.subject(), refusal.reason());
    }
  }
  // A failed increment moves the iterator to its end, which looks like a finished walk; only ec
  // tells that part of the tree was not read.
  if (ec) throw PackError(app_dir, "cannot be read: " + ec.message());
  if (!refusals.empty()) {
    // Pairs compare by file first and then by reason.
    const auto first = std::min_element(refusals.begin(), refusals.end());
    throw PackError(first->first, first->second);
  }
  if (entries.empty()) throw PackError(app_dir, "holds no files; there is nothing to pack");

  // Sorting here makes the conflict reported below independent of the listing order. The names are
  // then copied in the same order, so an index into names is also an index into entries.
  std::sort(entries.begin(), entries.end(),
            [](const ArchiveEntry &a, const ArchiveEntry &b) { return a.name < b.name; });
  std::vector<std::u16string> names;
  for (const ArchiveEntry &e : entries) names.push_back(e.name);
  for (const auto &[first, second] : find_case_conflicts(names)) {
    throw PackError(entries[second].source_path,
                    "differs from \"" + utf16_to_utf8(entries[first].name) +
                        "\" only in case; Windows takes the two names for one file");
  }

  const size_t widest_directory = widest_target_directory_units(kTargetTemplate, kAssumedTempFolderUnits);
  for (const ArchiveEntry &e : entries) {
    // This can only be a warning, since the length of the temporary folder on the user's machine
    // is an assumption.
    if (entry_path_may_be_too_long(e.name.size(), widest_directory)) {
      warnings.push_back(e.source_path + ": its unpacked path may pass " + std::to_string(kMaxTargetPathUnits) +
           " characters under a temporary folder of " + std::to_string(kAssumedTempFolderUnits) + " characters");
    }
  }

  auto dll_problem = [](const ArchiveEntry &e) { return main_dll_problem(FileSource(e.source_path)); };
  size_t main_index;
  if (main_name) {
    std::string spelled = *main_name;
    // Archive names use backslashes, so either separator is accepted on the command line. The
    // comparison below is exact, case included.
    std::replace(spelled.begin(), spelled.end(), '/', '\\');
    const auto wanted = utf8_to_utf16(spelled);
    if (!wanted) throw PackError("--main " + *main_name, "is not valid UTF-8");
    if (auto problem = entry_name_problem(*wanted)) throw PackError("--main " + *main_name, "the name " + *problem);
    auto found = std::find_if(entries.begin(), entries.end(),
                              [&](const ArchiveEntry &e) { return e.name == *wanted; });
    if (found == entries.end()) {
      throw PackError(join(app_dir, *main_name), "the main DLL is not there");
    }
    // For a DLL named by the user the problem is reported, while in the automatic choice it merely
    // rules the file out.
    if (auto problem = dll_problem(*found)) throw PackError(found->source_path, *problem);
    main_index = static_cast<size_t>(found - entries.begin());
  } else {
    main_index = choose_main_entry(entries, app_dir, dll_problem);
  }
  std::sort(warnings.begin(), warnings.end());  // the file system's listing order is no order
  // Choosing the main DLL was the last step that could refuse the folder.
  for (const std::string &line : warnings) warn(line);
  return order_archive_entries(std::move(entries), main_index);
}

}  // namespace pack
