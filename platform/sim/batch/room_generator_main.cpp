// Writes seeded rooms as maps the room reader takes, for trying the
// start-pose finder on rooms nobody drew by hand.
//
//   room_generator FOLDER [--seed FIRST] [--rooms N]
//
// Writes room-S.yaml and room-S.pgm for the seeds FIRST to FIRST + N - 1
// (1 and 1 by default) and prints one line per room: its YAML file and what
// the room is. The same seed always writes the same bytes.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "platform/sim/batch/room_generator.h"
#include "platform/room/number_words.h"

namespace {

constexpr const char *kUsage = "usage: room_generator FOLDER [--seed FIRST] [--rooms N]\n";

[[noreturn]] void refuse(const std::string &problem) {
  std::fprintf(stderr, "room_generator: %s\n%s", problem.c_str(), kUsage);
  std::exit(2);
}

long whole(const char *text, long min, long max, const std::string &what) {
  long v = 0;
  if (!sim::scenario::whole_number(text, min, max, false, &v)) {
    refuse(what + " is " + sim::scenario::quoted(text) + ", expected a whole number from " + std::to_string(min) +
           " to " + std::to_string(max));
  }
  return v;
}

}  // namespace

int main(int argc, char **argv) {
  std::string folder;
  long first = 1;
  long rooms = 1;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "-h" || a == "--help") {
      std::printf("%s", kUsage);
      return 0;
    }
    if (a == "--seed" || a == "--rooms") {
      if (i + 1 >= argc) {
        refuse(a + " needs 1 value");
      }
      if (a == "--seed") {
        first = whole(argv[++i], 0, 1000000000, a);
      } else {
        rooms = whole(argv[++i], 1, 10000, a);
      }
    } else if (!a.empty() && a[0] == '-') {
      refuse("unknown argument \"" + a + "\"");
    } else if (!folder.empty()) {
      refuse("a second folder \"" + a + "\"");
    } else {
      folder = a;
    }
  }
  if (folder.empty()) {
    refuse("no folder given");
  }
  std::error_code error;
  std::filesystem::create_directories(folder, error);
  for (long k = 0; k < rooms; ++k) {
    const std::uint64_t seed = static_cast<std::uint64_t>(first + k);
    const sim::batch::generated_room room = sim::batch::generate_room(seed);
    const std::string name = "room-" + std::to_string(seed);
    if (const std::string problem = sim::batch::write_generated_room(room, folder, name); !problem.empty()) {
      std::fprintf(stderr, "room_generator: %s\n", problem.c_str());
      return 1;
    }
    std::printf("%s/%s.yaml  # %s\n", folder.c_str(), name.c_str(), room.description.c_str());
  }
  return 0;
}
