// record_to_mcap: a record of a run (ROBOT_RECORD, sim or robot) written out
// as an MCAP file for Foxglove.
//
//   record_to_mcap RECORD OUT.mcap [--map MAP.yaml X Y H]
//
// With a map (the room's YAML, and the robot's start pose in its frame: cm,
// cm, degrees, as a scenario's start line) the pose is shown on the map;
// without one, in the start frame. A record that cannot be used is refused
// with the replay's message and status 2; anything else that fails gives
// status 1. A record cut off without its end (its run died) is converted up
// to its last whole entry, with a warning and an /events message saying so. The file is written beside OUT.mcap under another name and
// renamed into place only once it is whole.
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/record/mcap/convert.h"
#include "platform/replay/record_file.h"
#include "platform/robot/description.h"
#include "platform/room/geometry.h"
#include "platform/room/map.h"

namespace {

constexpr const char *kUsage =
    "usage: record_to_mcap RECORD OUT.mcap [--map MAP.yaml X Y H]\n"
    "  X, Y: the robot's start in the map's frame, in cm; H: its heading in degrees\n";

[[noreturn]] void fail(int status, const std::string &message) {
  std::fprintf(stderr, "record_to_mcap: %s\n", message.c_str());
  std::exit(status);
}

double number(const char *text, const char *what) {
  char *end = nullptr;
  errno = 0;
  const double value = std::strtod(text, &end);
  if (end == text || *end != '\0' || errno != 0 || !std::isfinite(value)) {
    fail(1, std::string(what) + " of the start pose is \"" + text + "\", expected a number (X, Y in cm, H in degrees)");
  }
  return value;
}

// A start that no run can have had is refused, as the sim refuses it: its
// centre in a wall or off the map. One where the robot's disc, at the sim's
// usual radius, overlaps a wall is converted with a warning: a run with a
// smaller robot may have started there.
void check_start(const record_mcap::room &where, const char *map_path) {
  const double gap = sim::world::clearance(where.map, {where.start.x_cm, where.start.y_cm},
                                           robot::kDiscRadiusCm + 1);
  char pose[96];
  std::snprintf(pose, sizeof pose, "the start pose (%.1f, %.1f)", where.start.x_cm, where.start.y_cm);
  if (gap <= 0) {
    fail(1, std::string(pose) + " is inside a wall or off the map of " + map_path +
                ": give the start the run had (X Y in cm in the map's frame, as a scenario's start line)");
  }
  if (gap < robot::kDiscRadiusCm) {
    std::fprintf(stderr,
                 "record_to_mcap: warning: %s puts the robot's disc (radius %.1f cm) into a wall of %s; the pose "
                 "is drawn from there\n",
                 pose, robot::kDiscRadiusCm, map_path);
  }
}

}  // namespace

int main(int argc, char **argv) {
  if (argc != 3 && !(argc == 8 && std::strcmp(argv[3], "--map") == 0)) {
    std::fputs(kUsage, stderr);
    return 1;
  }
  const std::string record_path = argv[1];
  const std::string out_path = argv[2];

  record_mcap::room where;
  if (argc == 8) {
    const std::string error = sim::world::load_map(argv[4], &where.map);
    if (!error.empty()) {
      fail(1, error);
    }
    where.given = true;
    where.start = {number(argv[5], "X"), number(argv[6], "Y"), number(argv[7], "H")};
    check_start(where, argv[4]);
  }

  replay::record_file record;
  const std::string refused = replay::read_record(record_path, "", &record);
  if (!refused.empty()) {
    fail(2, refused);
  }
  if (record.cut) {
    std::fprintf(stderr, "record_to_mcap: warning: %s\n", replay::cut_warning(record).c_str());
  }

  // Beside the final name, so that the rename stays on one file system.
  std::string temp = out_path + ".XXXXXX";
  const int fd = mkstemp(temp.data());
  if (fd < 0) {
    fail(1, "cannot write beside " + out_path + " (" + std::strerror(errno) + ")");
  }
  // The file holds the record's photographs: it is no more readable than
  // the record (0640 where the record's mode cannot be read), and the umask
  // narrows it as it narrows any new file (mkstemp made it 0600).
  struct stat record_stat {};
  const mode_t record_mode = stat(record_path.c_str(), &record_stat) == 0 ? record_stat.st_mode & 0666 : 0640;
  const mode_t mask = umask(0);
  umask(mask);
  fchmod(fd, record_mode & ~mask);
  std::FILE *out = fdopen(fd, "wb");
  record_mcap::outcome done;
  const bool written = out != nullptr && record_mcap::convert(record, where, out, &done);
  const bool closed = out != nullptr && std::fclose(out) == 0;
  if (!written || !closed || std::rename(temp.c_str(), out_path.c_str()) != 0) {
    const int why = errno;
    unlink(temp.c_str());
    fail(1, "cannot write " + out_path + " (" + std::strerror(why) + ")");
  }

  std::printf("record_to_mcap: %s: %zu entries, %zu channels, %zu messages, written to %s\n", record_path.c_str(),
              record.entries.size(), done.channels, done.messages, out_path.c_str());
  for (const auto &[call, count] : done.left_out) {
    std::printf("record_to_mcap: left out %zu entries of %s, a call this tool does not know\n", count, call.c_str());
  }
  if (done.photographs_left_out > 0) {
    std::printf("record_to_mcap: left out %zu photographs that are neither JPEG nor PNG\n", done.photographs_left_out);
  }
  return 0;
}
