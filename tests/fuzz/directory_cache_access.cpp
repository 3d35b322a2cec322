// The directory cache keeps its paths for the life of the process, as the launcher needs; a fuzz
// process walks many blobs and must start each one with an empty cache, or one input's folders
// would decide another's outcome. The cache's source is compiled into this file so that its
// state can be emptied without a test-only door in the launcher.
#include "payload/directory_cache.cpp"

void reset_directory_cache() {
  for (size_t i = 0; i < cached_count; ++i) rt_free(cached_directories[i]);
  cached_count = 0;
}
