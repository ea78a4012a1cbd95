// Fuzzes the record reader (platform/replay/record_file.cpp, read_record)
// and the MCAP conversion behind it (platform/record/mcap/convert.cpp).
//
// Input: a record's bytes, written to run.rec in a scratch folder on a
// tmpfs. Inputs may be as large as -max_len allows (tests/fuzz/run.sh gives
// 1 MiB), so that a value nested 100,000 deep reaches the reader.
//
// Checked: a record read has its entries numbered by line in order after
// the header, and ends with its end unless it is cut (then cut_line is its
// last entry's line, or 1); a record refused says why with the record's
// path first. A record read converts: the writer reports success, and the
// file begins and ends with MCAP's magic.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/record/mcap/convert.h"
#include "platform/replay/record_file.h"
#include "tests/fuzz/invariant.h"
#include "tests/fuzz/scratch.h"

namespace {

std::string folder;
std::string record_path;

void remove_folder() {
  std::remove(record_path.c_str());
  rmdir(folder.c_str());
}

constexpr char kMagic[] = "\x89MCAP0\r\n";
constexpr std::size_t kMagicSize = sizeof kMagic - 1;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  folder = make_scratch_folder("fuzz_record");
  record_path = folder + "/run.rec";
  std::atexit(remove_folder);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  write_file(record_path, data, size);
  replay::record_file record;
  const std::string refused = replay::read_record(record_path, "", &record);
  if (!refused.empty()) {
    check(refused.rfind(record_path + ":", 0) == 0, "a refusal that does not name the record first: " + refused);
    return 0;
  }
  int line = 1;
  for (const replay::entry &e : record.entries) {
    check(e.line > line, "entries out of the file's order");
    line = e.line;
  }
  const bool ends = !record.entries.empty() &&
                    (record.entries.back().call == "end" || record.entries.back().call == "stopped");
  check(ends != record.cut, "a record read neither ended nor cut, or both");
  if (record.cut) {
    check(record.cut_line == (record.entries.empty() ? 1 : record.entries.back().line), "the cut at another line");
    check(replay::cut_warning(record).rfind(record_path + ":", 0) == 0, "a cut said without the record's path");
  }

  char *bytes = nullptr;
  std::size_t length = 0;
  std::FILE *out = open_memstream(&bytes, &length);
  check(out != nullptr, "no memory stream");
  record_mcap::outcome done;
  const bool written = record_mcap::convert(record, record_mcap::room{}, out, &done);
  std::fclose(out);
  check(written, "a record read that did not convert");
  check(length >= 2 * kMagicSize && std::memcmp(bytes, kMagic, kMagicSize) == 0 &&
            std::memcmp(bytes + length - kMagicSize, kMagic, kMagicSize) == 0,
        "an MCAP file without its magic at both ends");
  std::free(bytes);
  return 0;
}
