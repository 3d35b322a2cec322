// Replay of the fuzz target without libFuzzer: every file named on the command line, or found in
// a folder named there, is walked once. With --outcomes each file's outcome is printed as
// "<outcome> <FNV-1a of the first file's bytes, 16 hex digits> <file>"; --target-length N sets the target directory's length in units.
// A broken check ends the process with SIGABRT and names the file.
#include <dirent.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>

#include <algorithm>
#include <string>
#include <vector>

#include "payload_walk.h"

static std::vector<unsigned char> read_file(const std::string &path) {
  std::vector<unsigned char> bytes;
  FILE *file = fopen(path.c_str(), "rb");
  if (file == nullptr) {
    perror(path.c_str());
    exit(2);
  }
  unsigned char buffer[65536];
  size_t n;
  while ((n = fread(buffer, 1, sizeof buffer, file)) > 0) bytes.insert(bytes.end(), buffer, buffer + n);
  fclose(file);
  return bytes;
}

static void collect(const std::string &path, std::vector<std::string> *files) {
  struct stat info;
  if (stat(path.c_str(), &info) != 0) {
    perror(path.c_str());
    exit(2);
  }
  if (!S_ISDIR(info.st_mode)) {
    files->push_back(path);
    return;
  }
  DIR *dir = opendir(path.c_str());
  std::vector<std::string> names;
  while (dirent *entry = readdir(dir)) {
    if (entry->d_name[0] != '.') names.push_back(entry->d_name);
  }
  closedir(dir);
  std::sort(names.begin(), names.end());
  for (const std::string &name : names) collect(path + "/" + name, files);
}

int main(int argc, char **argv) {
  bool print = false;
  std::vector<std::string> files;
  for (int i = 1; i < argc; ++i) {
    if (strcmp(argv[i], "--outcomes") == 0) {
      print = true;
    } else if (strcmp(argv[i], "--target-length") == 0 && i + 1 < argc) {
      set_walk_target_length(strtoul(argv[++i], nullptr, 10));
    } else {
      collect(argv[i], &files);
    }
  }
  if (files.empty()) {
    fprintf(stderr, "usage: %s [--outcomes] [--target-length N] FILE-OR-FOLDER...\n", argv[0]);
    return 2;
  }
  for (const std::string &file : files) {
    std::vector<unsigned char> bytes = read_file(file);
    set_walk_label(file.c_str());
    WalkOutcome outcome = walk_payload(bytes.data(), bytes.size());
    if (print) printf("%s %016llx %s\n", walk_outcome_name(outcome), static_cast<unsigned long long>(walk_first_file_hash()), file.c_str());
  }
  if (!print) printf("%zu inputs replayed\n", files.size());
  return 0;
}
