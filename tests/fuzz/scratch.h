// A scratch folder for a fuzz target's files, on a tmpfs where there is one,
// and the files in it.
#ifndef ROBOT_TESTS_FUZZ_SCRATCH_H
#define ROBOT_TESTS_FUZZ_SCRATCH_H

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

// A new folder NAME.XXXXXX below ROBOT_FUZZ_TMPDIR (which tests/fuzz/run.sh
// sets, and removes with all in it, so that a target that crashed leaves
// nothing behind), else /dev/shm, else TMPDIR, else /tmp. Ends the process
// when it cannot be made.
inline std::string make_scratch_folder(const std::string &name) {
  const char *chosen = std::getenv("ROBOT_FUZZ_TMPDIR");
  const char *tmp = std::getenv("TMPDIR");
  const std::string base = chosen != nullptr             ? chosen
                           : access("/dev/shm", W_OK) == 0 ? "/dev/shm"
                           : tmp != nullptr                ? tmp
                                                           : "/tmp";
  std::string path = base + "/" + name + ".XXXXXX";
  if (mkdtemp(path.data()) == nullptr) {
    std::perror(path.c_str());
    std::exit(1);
  }
  return path;
}

// Writes size bytes to path, in full; ends the process when it cannot.
inline void write_file(const std::string &path, const void *data, std::size_t size) {
  std::FILE *f = std::fopen(path.c_str(), "wb");
  if (f == nullptr || (size > 0 && std::fwrite(data, 1, size, f) != size) || std::fclose(f) != 0) {
    std::perror(path.c_str());
    std::exit(1);
  }
}

#endif
