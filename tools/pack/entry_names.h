// The rules an archive entry name must meet before zelbar-pack puts it into a payload.
// The launcher uses names unchanged (no conversion, no check), so whatever Windows
// would refuse or misread has to be caught here, on the packer's machine, rather than as an
// unpack failure on the machines of the application's users.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace pack {

// The launcher's entry name buffer holds 1024 units including the terminating zero.
constexpr size_t kMaxEntryNameUnits = 1023;
// A WidePath holds 4095 units plus the terminating zero (Overview, Shared types).
constexpr size_t kMaxTargetPathUnits = 4095;
// The temporary folder length the long-path warning assumes.
constexpr size_t kAssumedTempFolderUnits = 120;

// The reason an archive name (relative, components separated by "\") is refused, or nothing
// when Windows can create the file under that name below any folder:
// empty; longer than 1023 units; a drive ("C:..."); a leading "\" separator; a "/"; an empty,
// "." or ".." component; a character Windows refuses in file names (< > : " | ? * and the
// controls U+0001..U+001F); a component ending in "." or " "; a reserved device name (CON, PRN,
// AUX, NUL, COM1-9, LPT1-9, CONIN$, CONOUT$) with or without an extension, in any case.
std::optional<std::string> entry_name_problem(const std::u16string &name);

// The name as Windows compares file names: each UTF-16 unit mapped to upper case on its own,
// without normalisation (the NTFS up-case table works the same way; units outside the Basic
// Multilingual Plane and unpaired surrogates stay as they are).
std::u16string fold_name_case(const std::u16string &name);

// Pairs of names that Windows would take for the same file or folder: two equal names without
// regard to case, or a file whose name equals a folder that another name passes through
// ("Data" beside "data\x.txt"). Each pair is (index of the earlier name, index of the later).
std::vector<std::pair<size_t, size_t>> find_case_conflicts(const std::vector<std::u16string> &names);

// The longest the launcher's target directory can be when the temporary folder is
// `temp_units` long: the expansion of `target_template` with the widest value of each key
// ({PID} ten digits, {TIME_US} six, {RANDOM} eleven, folder keys `temp_units`). Keys whose
// width is not bounded ({PROGRAM} and friends) count as `temp_units` too.
size_t widest_target_directory_units(const std::u16string &target_template, size_t temp_units);

// True when an entry of `name_units` units could pass the 4095 units of a WidePath below that
// target directory (target directory, "\", name).
bool entry_path_may_be_too_long(size_t name_units, size_t target_directory_units);

}  // namespace pack
