// Runs many patrols in a room, each with its own seed: the scheduler's seed,
// and seeded placements of a few boxes and of a person who comes, walks and
// goes, on free floor. Prints one line per run in the order of the seeds
// (how it ended, and the sim's summary), so that two batches compare byte
// for byte, and the totals: how many completed the course, the bumps, the
// moves the guard held or shortened and the closest approach to a wall
// across the runs.
//
//   patrol_batch [-n RUNS] [-j JOBS] [--seed FIRST] [--room FILE.yaml X Y H]
//                [--area X0 Y0 X1 Y1] [--boxes N] [--end SECONDS]
//                [--patrol PROGRAM] [--outside] [--keep] [-h|--help]
//
// By default the runs are on the bundled floor (rooms/floor.yaml), starting
// at 150 60 heading 90, with three boxes placed anywhere on it (a box that
// falls on a wall changes nothing) and the person's place and walk on free
// floor, clear of walls and boxes. The room and the start are checked once,
// before any run.
//
// The runs go side by side, JOBS at a time (default: twice the processors
// the tool may run on), each in a folder of its own laid out as on the
// robot; --keep keeps them, and says where. The runs' outside commands
// (notices, photographs) are seen by the sim and not run
// (ROBOT_SIM_OUTSIDE=off), which gives the same runs at half the cost;
// --outside runs them, as stand-ins that do nothing, and ROBOT_SIM_OUTSIDE
// set by the caller is passed on as it is. The patrol built beside the tool
// is linked into it, and each run is a child forked from the tool; another
// --patrol PROGRAM is started per run. The status is 0 when every run ended
// as a patrol ends (0, or 4 for a failsafe's end), 1 when a run did not
// (another exit status, or a signal), 2 for bad arguments or a room that
// will not do. The totals count the runs by what ended them.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include <unistd.h>

#include "platform/sim/batch/patrol_runs.h"
#include "platform/robot/description.h"
#include "platform/room/geometry.h"
#include "platform/room/map.h"

namespace {

namespace fs = std::filesystem;
namespace world = sim::world;
using sim::batch::cause_of;
using sim::batch::collect;
using sim::batch::outcome;
using sim::batch::patrol_ran;
using sim::batch::start_run;

// The robot's radius in the runs (the sim's default), and how far apart the
// person's walk is looked at for walls, cm.
constexpr double kRobotRadiusCm = robot::kDiscRadiusCm;
constexpr double kWalkStepCm = 5;

// Draws of a place for the boxes and the person, in all, before the area
// counts as leaving no place away from the start.
constexpr int kMostDraws = 100000;

struct settings {
  int runs = 100;
  int jobs = static_cast<int>(std::min(256L, sim::batch::default_jobs()));
  std::uint64_t first_seed = 1;
  std::string room = ROBOT_BATCH_ROOMS "/floor.yaml";
  double start_x = 150;
  double start_y = 60;
  double start_h = 90;
  // Where boxes and the person may be placed, cm.
  double area_x0 = 20;
  double area_y0 = 20;
  double area_x1 = 1180;
  double area_y1 = 780;
  int boxes = 3;
  int end_s = 900;
  std::string patrol = ROBOT_BATCH_PATROL;
  bool outside = false;
  bool keep = false;
};

constexpr char kUsage[] =
    "usage: patrol_batch [-n RUNS] [-j JOBS] [--seed FIRST] [--room FILE.yaml X Y H]\n"
    "                    [--area X0 Y0 X1 Y1] [--boxes N] [--end SECONDS] [--patrol PROGRAM] [--outside]\n"
    "                    [--keep] [-h|--help]\n";

[[noreturn]] void usage(const std::string &problem) {
  std::fprintf(stderr, "patrol_batch: %s\n%s", problem.c_str(), kUsage);
  std::exit(2);
}

[[noreturn]] void refuse(const std::string &problem) {
  std::fprintf(stderr, "patrol_batch: %s\n", problem.c_str());
  std::exit(2);
}

long long whole(const char *text, long long min, long long max, const char *what) {
  char *end = nullptr;
  const long long v = std::strtoll(text, &end, 10);
  if (end == text || *end != '\0' || v < min || v > max) {
    usage(std::string(what) + " is \"" + text + "\", expected " + std::to_string(min) + " to " + std::to_string(max));
  }
  return v;
}

double decimal(const char *text, const char *what) {
  char *end = nullptr;
  const double v = std::strtod(text, &end);
  if (end == text || *end != '\0' || !std::isfinite(v)) {
    usage(std::string(what) + " is \"" + text + "\", expected a number");
  }
  return v;
}

settings read_settings(int argc, char **argv) {
  settings s;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    const auto value = [&](int n) {
      if (i + n >= argc) {
        usage(a + " needs " + std::to_string(n) + " value(s)");
      }
      return argv[++i];
    };
    if (a == "-h" || a == "--help") {
      std::fputs(kUsage, stdout);
      std::exit(0);
    } else if (a == "-n") {
      s.runs = static_cast<int>(whole(value(1), 1, 1000000, "-n"));
    } else if (a == "-j") {
      s.jobs = static_cast<int>(whole(value(1), 1, 256, "-j"));
    } else if (a == "--seed") {
      s.first_seed = static_cast<std::uint64_t>(whole(value(1), 0, 1LL << 40, "--seed"));
    } else if (a == "--room") {
      s.room = value(1);
      s.start_x = decimal(value(1), "X");
      s.start_y = decimal(value(1), "Y");
      s.start_h = decimal(value(1), "H");
    } else if (a == "--area") {
      s.area_x0 = decimal(value(1), "X0");
      s.area_y0 = decimal(value(1), "Y0");
      s.area_x1 = decimal(value(1), "X1");
      s.area_y1 = decimal(value(1), "Y1");
      if (!(s.area_x0 < s.area_x1 && s.area_y0 < s.area_y1)) {
        usage("--area needs X0 < X1 and Y0 < Y1");
      }
    } else if (a == "--boxes") {
      s.boxes = static_cast<int>(whole(value(1), 0, 50, "--boxes"));
    } else if (a == "--end") {
      s.end_s = static_cast<int>(whole(value(1), 1, 86400, "--end"));
    } else if (a == "--patrol") {
      s.patrol = value(1);
    } else if (a == "--outside") {
      s.outside = true;
    } else if (a == "--keep") {
      s.keep = true;
    } else {
      usage("unknown argument \"" + a + "\"");
    }
  }
  s.room = fs::absolute(s.room).string();
  return s;
}

// The room of the runs, read and checked once: the map, and the start pose
// clear of its walls.
world::occupancy_map room_of(const settings &s) {
  world::occupancy_map map;
  const std::string problem = world::load_map(s.room, &map);
  if (!problem.empty()) {
    refuse("--room: " + problem);
  }
  int cx = 0;
  int cy = 0;
  world::cell_of(map, s.start_x, s.start_y, &cx, &cy);
  if (cx < 0 || cy < 0 || cx >= map.width || cy >= map.height) {
    char text[200];
    std::snprintf(text, sizeof text, "--room: the start pose (%.1f, %.1f) is off the map of %s", s.start_x,
                  s.start_y, s.room.c_str());
    refuse(text);
  }
  if (world::clearance(map, {s.start_x, s.start_y}, kRobotRadiusCm + 1) < kRobotRadiusCm) {
    char text[200];
    std::snprintf(text, sizeof text,
                  "--room: the start pose (%.1f, %.1f) puts the robot's disc (radius %.1f cm) into a wall of %s",
                  s.start_x, s.start_y, kRobotRadiusCm, s.room.c_str());
    refuse(text);
  }
  return map;
}

// Whether a person's disc is clear of every wall and box all the way from
// one place to the other (or at the one place).
bool free_walk(const world::occupancy_map &m, double x0, double y0, double x1, double y1) {
  const double length = std::hypot(x1 - x0, y1 - y0);
  for (double along = 0;; along = std::min(along + kWalkStepCm, length)) {
    const double f = length > 0 ? along / length : 0;
    if (world::clearance(m, {x0 + (x1 - x0) * f, y0 + (y1 - y0) * f}, world::kPersonRadiusCm) <
        world::kPersonRadiusCm) {
      return false;
    }
    if (along >= length) {
      return true;
    }
  }
}

// The scenario of one run: the room, the start, the boxes and the person,
// placed by the run's seed away from the start, the person's place and walk
// on free floor.
std::string scenario_for(const settings &s, const world::occupancy_map &room, std::uint64_t seed) {
  std::mt19937_64 draw(seed);
  std::uniform_real_distribution<double> along_x(s.area_x0, s.area_x1);
  std::uniform_real_distribution<double> along_y(s.area_y0, s.area_y1);
  std::uniform_real_distribution<double> size(20, 60);
  std::uniform_real_distribution<double> when(10, 90);
  std::ostringstream text;
  text << "0 map " << s.room << "\n0 start " << s.start_x << " " << s.start_y << " " << s.start_h << "\n"
       << "0 channel 6 0 0 1000\n0 batt 780\n";  // nothing over, the battery full
  // An area with no place far enough from the start, or no free floor,
  // would draw for ever.
  int draws = 0;
  const auto far_from_start = [&s, &draws](double x, double y, double margin) {
    if (++draws > kMostDraws) {
      usage("--area leaves no place far enough from the start, on free floor, for the boxes and the person");
    }
    return std::hypot(x - s.start_x, y - s.start_y) > margin;
  };
  world::occupancy_map with_boxes = room;
  for (int i = 0; i < s.boxes;) {
    const double x = std::round(along_x(draw));
    const double y = std::round(along_y(draw));
    const double w = std::round(size(draw));
    const double h = std::round(size(draw));
    if (far_from_start(x + w / 2, y + h / 2, 60 + std::max(w, h))) {
      text << "0 box " << x << " " << y << " " << w << " " << h << "\n";
      world::add_box_walls(&with_boxes, x, y, w, h);  // as the sim makes it
      ++i;
    }
  }
  const double appear = std::round(when(draw));
  double px = 0;
  double py = 0;
  double wx = 0;
  double wy = 0;
  do {
    px = std::round(along_x(draw));
    py = std::round(along_y(draw));
    wx = std::round(along_x(draw));
    wy = std::round(along_y(draw));
  } while (!far_from_start(px, py, 80) || !free_walk(with_boxes, px, py, wx, wy));
  text << appear << " person visitor appear " << px << " " << py << "\n"
       << appear << " person visitor walk " << wx << " " << wy << " 60\n"
       << appear + 25 << " person visitor leave\n"
       << s.end_s << " end\n";
  return text.str();
}

// A run's folder below the batch's, as on the robot, with outside commands
// that do nothing.
fs::path lay_out(const settings &s, const world::occupancy_map &room, const fs::path &batch, int run,
                 std::uint64_t seed) {
  const std::string scenario = scenario_for(s, room, seed);  // first: it may refuse the settings
  return sim::batch::lay_out_run(batch, run, seed, scenario);
}

void print_run(const outcome &o) {
  std::printf("run %d seed %llu: %s | %s\n", o.run, static_cast<unsigned long long>(o.seed), o.ending.c_str(),
              o.summary.c_str());
  std::fflush(stdout);
}

void print_totals(const std::vector<outcome> &all) {
  std::map<std::string, int> endings;
  std::vector<double> bumps;
  std::vector<double> holds;
  std::vector<double> shortened;
  std::vector<double> closest;
  for (const outcome &o : all) {
    ++endings[cause_of(o.ending)];
    if (o.bumps >= 0) {  // a run without a summary has no figures
      bumps.push_back(o.bumps);
      holds.push_back(std::max(o.holds, 0));
      shortened.push_back(std::max(o.shortened, 0));
      closest.push_back(o.closest_cm);
    }
  }
  std::printf("totals: %zu runs\n", all.size());
  for (const auto &[ending, count] : endings) {
    std::printf("  %5d  %s\n", count, ending.c_str());
  }
  const auto range = [](const char *what, std::vector<double> v, const char *unit) {
    if (v.empty()) {
      return;
    }
    std::sort(v.begin(), v.end());
    const std::size_t n = v.size();
    const double median = n % 2 == 1 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
    std::printf("  %s: min %.1f%s, median %.1f%s, max %.1f%s\n", what, v.front(), unit, median, unit, v.back(), unit);
  };
  range("bumps", bumps, "");
  std::printf("  runs with a bump: %ld\n", static_cast<long>(std::count_if(bumps.begin(), bumps.end(),
                                                                           [](double b) { return b > 0; })));
  range("held moves", holds, "");
  range("shortened moves", shortened, "");
  range("closest approach to a wall", closest, " cm");
  std::map<int, int> histogram;
  for (const double b : bumps) {
    ++histogram[static_cast<int>(b)];
  }
  std::printf("  bumps per run:");
  for (const auto &[n, count] : histogram) {
    std::printf(" %d: %d runs;", n, count);
  }
  std::printf("\n");
}

}  // namespace

int main(int argc, char **argv) {
  const settings s = read_settings(argc, argv);
  if (access(s.patrol.c_str(), X_OK) != 0) {
    usage("no patrol program at " + s.patrol + " (build it, or give --patrol)");
  }
  const world::occupancy_map room = room_of(s);
  scenario_for(s, room, s.first_seed);  // an area that leaves no place is refused before anything is made
  if (!s.outside && std::getenv("ROBOT_SIM_OUTSIDE") == nullptr) {
    setenv("ROBOT_SIM_OUTSIDE", "off", 1);
  }
  const fs::path batch = sim::batch::make_batch_folder("patrol_batch");
  if (s.keep) {
    // On standard error: the folder's name differs from batch to batch.
    std::fprintf(stderr, "patrol_batch: each run's folder is kept in %s (run-N-seed-S: scenario, out, trace)\n",
                 batch.c_str());
  }
  std::vector<fs::path> roots(static_cast<std::size_t>(s.runs));
  std::vector<outcome> done;
  std::map<int, outcome> waiting;  // finished before a run of a lower seed
  int printed = 0;
  const auto seed_of = [&s](long run) { return s.first_seed + static_cast<std::uint64_t>(run); };
  sim::batch::run_side_by_side(
      s.runs, s.jobs,
      [&](long run) {
        const fs::path &root = roots[static_cast<std::size_t>(run)] =
            lay_out(s, room, batch, static_cast<int>(run), seed_of(run));
        return start_run(s.patrol, root, seed_of(run));
      },
      [&](long run, int status) {
        const outcome o =
            collect(roots[static_cast<std::size_t>(run)], static_cast<int>(run), seed_of(run), status, s.keep);
        done.push_back(o);
        waiting[o.run] = o;
        for (auto first = waiting.begin(); first != waiting.end() && first->first == printed; first = waiting.begin()) {
          print_run(first->second);
          waiting.erase(first);
          ++printed;
        }
      });
  if (!s.keep) {
    std::error_code ignored;
    fs::remove_all(batch, ignored);
  }
  print_totals(done);
  // A patrol ends with status 0, or 4 when a failsafe ended it; any other
  // status is a run that went wrong, and the batch says so in its own.
  const bool all_ran = std::all_of(done.begin(), done.end(), [](const outcome &o) { return patrol_ran(o.status); });
  return all_ran ? 0 : 1;
}
