/*
 * Judges archive names as Windows paths and reports what it finds instead of throwing, which
 * leaves the caller to choose between an error and a warning. entry_name_problem looks at one
 * name, component by component; find_case_conflicts compares all names with each other after
 * folding their case. The last two functions belong together: the directory width that the first
 * computes is what the second adds a name's length to.
 */
#include "entry_names.h"

#include <clocale>
#include <cwctype>
#include <locale.h>
#include <map>

namespace pack {

namespace {

bool is_ascii_letter(char16_t c) { return (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z'); }

char16_t ascii_upper(char16_t c) { return (c >= u'a' && c <= u'z') ? c - 32 : c; }

// `word` has to be in capitals, because only `text` is folded. The size test at the end refuses
// longer texts: "CONSOLE" does not match "CON".
bool equals_ascii_ignoring_case(const std::u16string &text, const char *word) {
  size_t i = 0;
  for (; word[i] != 0; ++i) {
    if (i >= text.size() || ascii_upper(text[i]) != static_cast<char16_t>(word[i])) return false;
  }
  return i == text.size();
}

// Windows takes a device name for the device whatever extension follows it, and it ignores
// spaces before that extension: "nul", "Nul.txt" and "COM1 .log" all name a device.
bool is_reserved_device_name(const std::u16string &component) {
  // Cuts at the first dot, not the last, so "nul.tar.gz" leaves "nul". Without a dot, find gives
  // npos and the whole component stays.
  std::u16string base = component.substr(0, component.find(u'.'));
  while (!base.empty() && base.back() == u' ') base.pop_back();
  static const char *const kDevices[] = {"CON", "PRN", "AUX", "NUL", "CONIN$", "CONOUT$"};
  for (const char *device : kDevices) {
    if (equals_ascii_ignoring_case(base, device)) return true;
  }
  // The exact size lets "COM10" through as an ordinary name.
  if (base.size() == 4 && base[3] >= u'1' && base[3] <= u'9') {
    const std::u16string stem = base.substr(0, 3);
    if (equals_ascii_ignoring_case(stem, "COM") || equals_ascii_ignoring_case(stem, "LPT")) return true;
  }
  return false;
}

std::optional<std::string> component_problem(const std::u16string &component) {
  // Comes first because back() below must not be called on an empty string.
  if (component.empty()) return "has an empty component (two separators in a row or one at the end)";
  if (component == u"." || component == u"..") return "has a \"" + std::string(component.size(), '.') + "\" component";
  for (char16_t c : component) {
    if (c < 0x20) return "holds a control character, which Windows refuses in file names";
    switch (c) {
      case u'<': case u'>': case u':': case u'"': case u'|': case u'?': case u'*':
        return std::string("holds '") + static_cast<char>(c) + "', which Windows refuses in file names";
      default:
        break;
    }
  }
  if (component.back() == u'.' || component.back() == u' ') {
    return "has a component ending in a dot or a space, which Windows drops from file names";
  }
  if (is_reserved_device_name(component)) return "uses a reserved device name of Windows";
  return std::nullopt;
}

}  // namespace

std::optional<std::string> entry_name_problem(const std::u16string &name) {
  if (name.empty()) return "is empty";
  if (name.size() > kMaxEntryNameUnits) {
    return "is " + std::to_string(name.size()) + " UTF-16 units long; the launcher takes at most " +
           std::to_string(kMaxEntryNameUnits);
  }
  // This test and the next only give a clearer reason: component_problem would refuse the ":" and
  // the empty first component anyway. It does not look for "/", so the test for that one cannot be
  // dropped.
  if (name.size() >= 2 && is_ascii_letter(name[0]) && name[1] == u':') return "starts with a drive";
  if (name[0] == u'\\') return "starts with a separator; names are relative to the target folder";
  if (name.find(u'/') != std::u16string::npos) return "holds a '/'; archive names separate folders with '\\'";
  size_t start = 0;
  for (;;) {
    // A separator at the end is caught too: for "a\" start becomes 2, the name's size, and substr
    // yields an empty component.
    const size_t end = name.find(u'\\', start);
    const std::u16string component = name.substr(start, end == std::u16string::npos ? std::u16string::npos : end - start);
    if (auto problem = component_problem(component)) return problem;
    if (end == std::u16string::npos) break;
    start = end + 1;
  }
  return std::nullopt;
}

std::u16string fold_name_case(const std::u16string &name) {
  // The C.UTF-8 locale carries glibc's full Unicode case tables whatever the user's locale is.
  static const locale_t unicode_locale = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(0));
  std::u16string out = name;
  for (char16_t &c : out) {
    // ASCII is folded by hand, so it works even when newlocale fails and returns zero; other units
    // then stay as they are.
    if (c < 0x80) {
      c = ascii_upper(c);
    } else if ((c < 0xD800 || c > 0xDFFF) && unicode_locale != static_cast<locale_t>(0)) {
      const wint_t upper = towupper_l(static_cast<wint_t>(c), unicode_locale);
      if (upper <= 0xFFFF) c = static_cast<char16_t>(upper);
    }
  }
  return out;
}

// One pass checks each name both as a file against earlier folders and through its folders against
// earlier files. "Data" and "data\x.txt" therefore give (0, 1) in either order.
std::vector<std::pair<size_t, size_t>> find_case_conflicts(const std::vector<std::u16string> &names) {
  std::vector<std::pair<size_t, size_t>> conflicts;
  std::map<std::u16string, size_t> files;    // folded file name -> index
  std::map<std::u16string, size_t> folders;  // folded folder name -> index of the first name below it
  for (size_t i = 0; i < names.size(); ++i) {
    const std::u16string folded = fold_name_case(names[i]);
    // emplace keeps the first index, so three equal names give (0, 1) and (0, 2). A repeated name
    // needs no folder entries, as its equal has already made them.
    auto [file, added] = files.emplace(folded, i);
    if (!added) {
      conflicts.emplace_back(file->second, i);
      continue;
    }
    auto folder = folders.find(folded);
    if (folder != folders.end()) conflicts.emplace_back(folder->second, i);
    for (size_t cut = folded.find(u'\\'); cut != std::u16string::npos; cut = folded.find(u'\\', cut + 1)) {
      const std::u16string prefix = folded.substr(0, cut);
      folders.emplace(prefix, i);
      auto clash = files.find(prefix);
      if (clash != files.end()) conflicts.emplace_back(clash->second, i);
    }
  }
  return conflicts;
}

// With temp_units 120, "{TEMP}\app_{PID}" comes to 120 + 5 + 10 = 135.
size_t widest_target_directory_units(const std::u16string &target_template, size_t temp_units) {
  size_t units = 0;
  size_t i = 0;
  while (i < target_template.size()) {
    if (target_template[i] != u'{') {
      ++units, ++i;
      continue;
    }
    const size_t close = target_template.find(u'}', i);
    if (close == std::u16string::npos) break;  // an open key adds nothing, as in the launcher
    std::u16string key = target_template.substr(i + 1, close - i - 1);
    for (char16_t &c : key) c = ascii_upper(c);
    if (key == u"PID") {
      units += 10;  // a DWORD in decimal
    } else if (key == u"TIME_US") {
      units += 6;
    } else if (key == u"RANDOM") {
      units += 11;
    } else if (key == u"TIME") {
      units += 19;  // a signed 64-bit count
    } else {
      units += temp_units;
    }
    i = close + 1;
  }
  return units;
}

// The 1 is the separator. A 1023-unit name below a directory of 3071 units makes exactly 4095 and
// still fits; 3072 is too long.
bool entry_path_may_be_too_long(size_t name_units, size_t target_directory_units) {
  return target_directory_units + 1 + name_units > kMaxTargetPathUnits;
}

}  // namespace pack
