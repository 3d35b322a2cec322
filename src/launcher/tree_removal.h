// Removal of a directory tree that the shell's deletion cannot be trusted with. The shell's
// FO_DELETE works on paths of fewer than MAX_PATH units; Wine's, given a tree that holds a
// longer path, deletes the contents of the process's current directory instead and leaves the
// tree. The extraction writes paths of up to 4095 units, and an application may create deeper
// ones, so the clean-up looks before it hands a tree to the shell.
#pragma once

// True when `root` or anything below it has a path of MAX_PATH units or more.
bool tree_has_long_path(const wchar_t *root);

// Deletes everything below `root` and `root` itself that can be deleted, through "\\?\" paths
// that know no MAX_PATH limit. Files in use stay, with their directories; nothing is reported.
// Links to directories are removed as links, never followed.
void remove_tree_by_long_paths(const wchar_t *root);
