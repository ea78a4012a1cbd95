// Finds, on a room's map, the start poses from which the patrol's course
// completes. The course knows no map (its legs end on what the rangers
// read), so whether it completes depends on where the robot starts and which
// way it faces, the one thing an owner can choose. This tries the start
// poses over the map's free space, a few runs each, and says which to use.
//
//   patrol_start_finder MAP.yaml [--box X Y W H]... [--area X0 Y0 X1 Y1]
//                       [--grid CM] [--heading-step DEG] [--seeds N] [--seed FIRST]
//                       [--jitter CM DEG] [--end SECONDS] [--best N] [-j JOBS]
//                       [--picture FILE.svg] [--patrol PROGRAM] [--each]
//
// The places lie on a square grid (every 25 cm by default) where the robot's
// disc fits in free space, with the jitter to spare; the headings every 90
// degrees by default. Each pose is run with the scheduler's seeds FIRST to
// FIRST + N - 1, each run from a start moved by a jitter drawn from its seed
// (5 cm and 5 degrees by default: an owner never puts the robot down
// exactly), as the batch tool runs patrols: a process each, in a scratch
// folder as on the robot, its outside commands seen by the sim and not run
// (ROBOT_SIM_OUTSIDE=off), no person in the room. Every argument and the map are checked before the first run (status
// 2 with a message naming what is wrong). Standard output has the answer, in
// a fixed order, so the same settings give the same bytes; standard error
// the progress and the time taken. The status is 0 when every run ended as
// a patrol ends (whether or not any completed the course), 1 when one did
// not (the sim refusing its scenario, a crash), 2 for bad input.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <sched.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/sim/batch/patrol_runs.h"
#include "platform/sim/batch/start_picture.h"
#include "platform/sim/batch/start_poses.h"
#include "platform/robot/description.h"
#include "platform/room/number_words.h"
#include "platform/room/map.h"

namespace {

namespace fs = std::filesystem;
using namespace sim::batch;
using sim::world::pose;

constexpr const char *kTool = "patrol_start_finder";
constexpr double kRadiusCm = robot::kDiscRadiusCm;  // the robot's, as the sim has it unless a scenario says otherwise
constexpr long kMostRuns = 1000000;

struct box_line {
  double x, y, w, h;
};

struct settings {
  std::string map;  // as given, for the messages
  std::vector<box_line> boxes;
  area within{-1e6, -1e6, 1e6, 1e6};
  bool area_given = false;
  long grid_cm = 25;
  long heading_step = 90;
  long seeds = 5;
  long first_seed = 1;
  jitter jit{5, 5};
  long end_s = 960;
  long best = 5;
  long jobs = 1;
  std::string picture;
  std::string patrol = ROBOT_BATCH_PATROL;
  bool each = false;
};

constexpr const char *kUsage =
    "usage: patrol_start_finder MAP.yaml [--box X Y W H]... [--area X0 Y0 X1 Y1] [--grid CM]\n"
    "                           [--heading-step DEG] [--seeds N] [--seed FIRST] [--jitter CM DEG]\n"
    "                           [--end SECONDS] [--best N] [-j JOBS] [--picture FILE.svg] [--patrol PROGRAM]\n"
    "                           [--each]\n";

[[noreturn]] void refuse(const std::string &problem) {
  std::fprintf(stderr, "%s: %s\n%s", kTool, problem.c_str(), kUsage);
  std::exit(2);
}

[[noreturn]] void refuse_input(const std::string &problem) {
  std::fprintf(stderr, "%s: %s\n", kTool, problem.c_str());
  std::exit(2);
}

void help() {
  std::printf(
      "%s"
      "\n"
      "Tries the patrol from start poses over the map's free space and prints the best,\n"
      "each as a scenario's start line with its figures.\n"
      "\n"
      "  MAP.yaml            the room's map (a YAML file beside its image, as a scenario's map line)\n"
      "  --box X Y W H       furniture the map does not show: its lower-left corner and size, cm (again for more)\n"
      "  --area X0 Y0 X1 Y1  try start places within this rectangle only, cm (default: the whole map)\n"
      "  --grid CM           the places' spacing, 5 to 500 cm (25)\n"
      "  --heading-step DEG  a heading every DEG degrees, a whole divisor of 360 (90)\n"
      "  --seeds N           runs per pose, 1 to 1000, each with its own seed (5)\n"
      "  --seed FIRST        the first run's seed, 0 to 1000000000 (1)\n"
      "  --jitter CM DEG     each run starts within CM cm and DEG degrees of its pose (5 5)\n"
      "  --end SECONDS       each run's scenario ends at this simulated time, 60 to 86400 (960)\n"
      "  --best N            how many of the best poses to print, 1 to 100 (5)\n"
      "  -j JOBS             runs side by side (the processors this may use)\n"
      "  --picture FILE.svg  draws the places, the best pose, and a patrol from it\n"
      "  --patrol PROGRAM    the patrol built for the sim (the one built beside this tool)\n"
      "  --each              prints every run too: its start, seed, how it ended and the sim's summary\n",
      kUsage);
  std::exit(0);
}

long whole(const char *text, long min, long max, const std::string &what) {
  long v = 0;
  if (!sim::scenario::whole_number(text, min, max, false, &v)) {
    refuse(what + " is " + sim::scenario::quoted(text) + ", expected a whole number from " + std::to_string(min) +
           " to " + std::to_string(max));
  }
  return v;
}

double decimal(const char *text, double min, double max, const std::string &what) {
  double v = 0;
  if (!sim::scenario::decimal_number(text, min, max, &v)) {
    refuse(what + " is " + sim::scenario::quoted(text) + ", expected a decimal number from " + decimal_text(min) +
           " to " + decimal_text(max));
  }
  return v;
}

long processors() {
  cpu_set_t set;
  CPU_ZERO(&set);
  return sched_getaffinity(0, sizeof set, &set) == 0 ? std::max(1, CPU_COUNT(&set)) : 1;
}

settings read_settings(int argc, char **argv) {
  settings s;
  s.jobs = processors();
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    const auto value = [&](int n) {
      if (i + n >= argc) {
        refuse(a + " needs " + std::to_string(n) + (n == 1 ? " value" : " values"));
      }
      return argv[++i];
    };
    const auto values = [&](int n) {
      if (i + n >= argc) {
        refuse(a + " needs " + std::to_string(n) + " values");
      }
    };
    if (a == "-h" || a == "--help") {
      help();
    } else if (a == "--box") {
      values(4);
      box_line b{};
      b.x = decimal(value(1), -1e6, 1e6, "--box X");
      b.y = decimal(value(1), -1e6, 1e6, "--box Y");
      b.w = decimal(value(1), 1, 1e6, "--box W");
      b.h = decimal(value(1), 1, 1e6, "--box H");
      s.boxes.push_back(b);
    } else if (a == "--area") {
      values(4);
      s.within.x0 = decimal(value(1), -1e6, 1e6, "--area X0");
      s.within.y0 = decimal(value(1), -1e6, 1e6, "--area Y0");
      s.within.x1 = decimal(value(1), -1e6, 1e6, "--area X1");
      s.within.y1 = decimal(value(1), -1e6, 1e6, "--area Y1");
      if (!(s.within.x0 < s.within.x1 && s.within.y0 < s.within.y1)) {
        refuse("--area needs X0 < X1 and Y0 < Y1");
      }
      s.area_given = true;
    } else if (a == "--grid") {
      s.grid_cm = whole(value(1), 5, 500, "--grid");
    } else if (a == "--heading-step") {
      s.heading_step = whole(value(1), 1, 360, "--heading-step");
      if (360 % s.heading_step != 0) {
        refuse("--heading-step is \"" + std::to_string(s.heading_step) + "\", expected a whole divisor of 360");
      }
    } else if (a == "--seeds") {
      s.seeds = whole(value(1), 1, 1000, "--seeds");
    } else if (a == "--seed") {
      s.first_seed = whole(value(1), 0, 1000000000, "--seed");
    } else if (a == "--jitter") {
      values(2);
      s.jit.cm = decimal(value(1), 0, 100, "--jitter CM");
      s.jit.deg = decimal(value(1), 0, 180, "--jitter DEG");
    } else if (a == "--end") {
      s.end_s = whole(value(1), 60, 86400, "--end");
    } else if (a == "--best") {
      s.best = whole(value(1), 1, 100, "--best");
    } else if (a == "-j") {
      s.jobs = whole(value(1), 1, 256, "-j");
    } else if (a == "--picture") {
      s.picture = value(1);
    } else if (a == "--patrol") {
      s.patrol = value(1);
    } else if (a == "--each") {
      s.each = true;
    } else if (!a.empty() && a[0] == '-') {
      refuse("unknown argument \"" + a + "\"");
    } else if (!s.map.empty()) {
      refuse("a second map \"" + a + "\" (the first is \"" + s.map + "\")");
    } else {
      s.map = a;
    }
  }
  if (s.map.empty()) {
    refuse("no map given (the room's YAML file)");
  }
  return s;
}

// One pose tried: a place of the grid and a heading.
struct pose_tried {
  int place;
  int heading;
  pose at;
};

std::string start_line(const pose &p) {
  return "0 start " + decimal_text(p.x_cm) + " " + decimal_text(p.y_cm) + " " + decimal_text(p.heading_deg);
}

std::string scenario_for(const settings &s, const std::string &map_path, const pose &start) {
  std::ostringstream text;
  text << "0 map " << map_path << "\n" << start_line(start) << "\n";
  for (const box_line &b : s.boxes) {
    text << "0 box " << decimal_text(b.x) << " " << decimal_text(b.y) << " " << decimal_text(b.w) << " "
         << decimal_text(b.h) << "\n";
  }
  text << "0 channel 6 0 0 1000\n0 batt 780\n"  // nothing over, the battery full
       << s.end_s << " end\n";
  return text.str();
}

// A run's start: its pose jittered, its heading kept within the scenario's
// range.
pose run_start(const settings &s, const pose &tried, std::uint64_t seed) {
  pose p = jittered(tried, seed, s.jit);
  if (p.heading_deg >= 360) {
    p.heading_deg -= 360;
  }
  return p;
}

// Progress on standard error: a bar redrawn on a terminal, else a line at
// each tenth, with the time left at the pace so far.
class progress {
 public:
  explicit progress(long total) : total_(total), tty_(isatty(STDERR_FILENO) == 1), began_(clock::now()) {}

  void done(long n) {
    const double elapsed = seconds();
    if (tty_) {
      if (n < total_ && elapsed - drawn_at_ < 0.2) {
        return;
      }
      drawn_at_ = elapsed;
      constexpr int kWidth = 30;
      const int filled = static_cast<int>(kWidth * n / total_);
      std::fprintf(stderr, "\r%s: [%s%s] %ld of %ld runs, %s   ", kTool, std::string(filled, '#').c_str(),
                   std::string(kWidth - filled, '.').c_str(), n, total_, left(n, elapsed).c_str());
      if (n == total_) {
        std::fprintf(stderr, "\n");
      }
      return;
    }
    while (n * 10 >= next_tenth_ * total_ && next_tenth_ <= 10) {
      std::fprintf(stderr, "%s: %ld of %ld runs (%ld %%), %s\n", kTool, n, total_, next_tenth_ * 10,
                   left(n, elapsed).c_str());
      ++next_tenth_;
    }
  }

  double seconds() const { return std::chrono::duration<double>(clock::now() - began_).count(); }

 private:
  using clock = std::chrono::steady_clock;
  std::string left(long n, double elapsed) const {
    if (n >= total_) {
      return "done in " + minutes_and_seconds(elapsed);
    }
    if (n == 0) {
      return "the time left not known yet";
    }
    return "about " + minutes_and_seconds(elapsed * static_cast<double>(total_ - n) / static_cast<double>(n)) + " left";
  }
  long total_;
  bool tty_;
  clock::time_point began_;
  double drawn_at_ = -1;
  long next_tenth_ = 1;
};

// Runs every pose's runs, jobs at a time; the outcomes in run order.
std::vector<outcome> run_all(const settings &s, const fs::path &batch, const std::string &map_path,
                             const std::vector<pose_tried> &poses) {
  const long total = static_cast<long>(poses.size()) * s.seeds;
  std::vector<outcome> all(static_cast<std::size_t>(total));
  std::vector<fs::path> roots(static_cast<std::size_t>(total));
  progress shown(total);
  shown.done(0);
  long finished = 0;
  const auto seed_of = [&s](long run) { return static_cast<std::uint64_t>(s.first_seed + run % s.seeds); };
  run_side_by_side(
      total, s.jobs,
      [&](long run) {
        const pose_tried &p = poses[static_cast<std::size_t>(run / s.seeds)];
        const std::uint64_t seed = seed_of(run);
        const fs::path &root = roots[static_cast<std::size_t>(run)] =
            lay_out_run(batch, static_cast<int>(run), seed, scenario_for(s, map_path, run_start(s, p.at, seed)));
        return start_run(s.patrol, root, seed);
      },
      [&](long run, int status) {
        all[static_cast<std::size_t>(run)] =
            collect(roots[static_cast<std::size_t>(run)], static_cast<int>(run), seed_of(run), status, false);
        shown.done(++finished);
      });
  const double took = shown.seconds();
  std::fprintf(stderr, "%s: %ld runs in %.1f s, %.1f runs a second, %ld side by side\n", kTool, total, took,
               took > 0 ? static_cast<double>(total) / took : 0.0, s.jobs);
  return all;
}

// Figures of the sim's summary line that the batch's outcome does not read.
double time_of(const outcome &o) {
  const std::size_t at = o.summary.rfind(", time ");
  return at == std::string::npos ? 0 : std::atof(o.summary.c_str() + at + 7);
}
double distance_of(const outcome &o) {
  return o.summary.rfind("distance ", 0) == 0 ? std::atof(o.summary.c_str() + 9) : 0;
}

std::string figures_of(const pose_result &r) {
  std::string text = "the course completes in " + std::to_string(r.completed) + " of " + std::to_string(r.runs) +
                     " runs, " + std::to_string(r.bumps) + (r.bumps == 1 ? " bump, " : " bumps, ") +
                     std::to_string(r.holds) + (r.holds == 1 ? " held move, " : " held moves, ") +
                     minutes_and_seconds(median_course_s(r));
  if (r.round_runs > 0) {
    text += "; round it (a place off) " + std::to_string(r.round_completed) + " of " + std::to_string(r.round_runs) +
            " runs";
  }
  return text;
}

// The causes of the runs' ends, the most common first.
std::vector<std::pair<std::string, int>> endings_of(const std::vector<pose_result> &results) {
  std::map<std::string, int> count;
  for (const pose_result &r : results) {
    for (const auto &[cause, n] : r.endings) {
      count[cause] += n;
    }
  }
  std::vector<std::pair<std::string, int>> out(count.begin(), count.end());
  std::stable_sort(out.begin(), out.end(), [](const auto &a, const auto &b) { return a.second > b.second; });
  return out;
}

// The patrol from the best pose, run once more with its picture drawn.
std::string patrol_picture(const settings &s, const fs::path &batch, const std::string &map_path, const pose &at,
                           std::string *ending) {
  const std::uint64_t seed = static_cast<std::uint64_t>(s.first_seed);
  const fs::path root = lay_out_run(batch, -1, seed, scenario_for(s, map_path, at));
  const std::string svg = (root / "patrol.svg").string();
  const pid_t pid = start_run(s.patrol, root, seed, svg);
  int status = 0;
  waitpid(pid, &status, 0);
  std::ifstream in(svg, std::ios::binary);
  std::ostringstream doc;
  doc << in.rdbuf();
  *ending = collect(root, 0, seed, WIFEXITED(status) ? WEXITSTATUS(status) : -1, false).ending;
  return doc.str();
}

std::string plural(long n, const char *one, const char *many) {
  return std::to_string(n) + " " + (n == 1 ? one : many);
}

}  // namespace

int main(int argc, char **argv) {
  const settings s = read_settings(argc, argv);
  if (access(s.patrol.c_str(), X_OK) != 0) {
    refuse_input("no patrol program at " + s.patrol + " (build it, or give --patrol)");
  }
  sim::world::occupancy_map map;
  if (const std::string error = sim::world::load_map(s.map, &map); !error.empty()) {
    refuse_input(error);
  }
  // Each run's scenario names the map in a map line, one word that no '#'
  // may cut short.
  const std::string map_path = fs::absolute(s.map).string();
  if (map_path.find_first_of(" \t\n\v\f\r#") != std::string::npos) {
    refuse_input(s.map + ": a scenario's map line cannot name a path with a space or a '#' in it (" + map_path +
                 "): put the map where its path has none");
  }
  for (const box_line &b : s.boxes) {
    paint_box(&map, {b.x, b.y, b.x + b.w, b.y + b.h});
  }
  const double fit_cm = kRadiusCm + s.jit.cm + (s.jit.cm > 0 ? 0.1 : 0);
  const long headings = 360 / s.heading_step;
  // No more places than can be run: a fine grid on a large map would
  // otherwise fill memory before it is refused.
  const std::size_t most_places = static_cast<std::size_t>(kMostRuns / (headings * s.seeds));
  const std::vector<place> places =
      free_places(map, s.within, static_cast<double>(s.grid_cm), fit_cm, most_places + 1);
  if (places.empty()) {
    refuse_input(s.map + ": the robot's disc (radius " + decimal_text(kRadiusCm) + " cm, " + decimal_text(fit_cm) +
                 " cm with the jitter) fits nowhere in the map's free space" +
                 (s.boxes.empty() ? "" : " beside the boxes") + " on a " + std::to_string(s.grid_cm) + " cm grid" +
                 (s.area_given ? " within the area" : ""));
  }
  if (places.size() > most_places) {
    refuse_input("more than " + std::to_string(kMostRuns) + " runs (more than " + std::to_string(most_places) +
                 " places, " + std::to_string(headings) + " headings, " + std::to_string(s.seeds) +
                 " seeds): give a coarser --grid, fewer headings or seeds, or an --area");
  }
  const long total = static_cast<long>(places.size()) * headings * s.seeds;
  // The picture's file is opened now, so that one that cannot be written
  // is said before the runs, not after them.
  std::FILE *picture = nullptr;
  if (!s.picture.empty() && (picture = std::fopen(s.picture.c_str(), "wb")) == nullptr) {
    refuse_input("cannot write the picture " + s.picture + ": " + std::strerror(errno));
  }
  std::vector<pose_tried> poses;
  for (std::size_t i = 0; i < places.size(); ++i) {
    for (long h = 0; h < headings; ++h) {
      poses.push_back({static_cast<int>(i), static_cast<int>(h),
                       {places[i].x_cm, places[i].y_cm, static_cast<double>(h * s.heading_step)}});
    }
  }

  const std::string seeds = s.seeds == 1 ? "seed " + std::to_string(s.first_seed)
                                          : "seeds " + std::to_string(s.first_seed) + " to " +
                                                std::to_string(s.first_seed + s.seeds - 1);
  std::printf("%s: %s, %s: %s on a %ld cm grid, %s (every %ld degrees), %s each (%s, jitter %s cm and %s degrees, "
              "to %ld s): %s\n",
              kTool, s.map.c_str(),
              s.boxes.empty() ? "no boxes" : plural(static_cast<long>(s.boxes.size()), "box", "boxes").c_str(),
              plural(static_cast<long>(places.size()), "place", "places").c_str(), s.grid_cm,
              plural(headings, "heading", "headings").c_str(), s.heading_step, plural(s.seeds, "run", "runs").c_str(),
              seeds.c_str(), decimal_text(s.jit.cm).c_str(), decimal_text(s.jit.deg).c_str(), s.end_s,
              plural(total, "run", "runs").c_str());
  std::fflush(stdout);

  // The runs' outside commands (notices, photographs) are seen by the sim
  // but not run: starting their processes would cost more than the patrol.
  setenv("ROBOT_SIM_OUTSIDE", "off", 1);
  const fs::path batch = sim::batch::make_batch_folder(kTool);
  // Each run's folder goes when it is collected; the batch's on any return.
  const struct removed_at_return {
    fs::path folder;
    ~removed_at_return() {
      std::error_code ignored;
      fs::remove_all(folder, ignored);
    }
  } batch_folder{batch};
  const std::vector<outcome> outcomes = run_all(s, batch, map_path, poses);

  std::vector<pose_result> results(poses.size());
  // Runs that did not end as a patrol ends are said on standard error, the
  // first few whole: one cause (a patrol program that is not one) may spoil
  // every run.
  constexpr long kFailuresShown = 10;
  long failures = 0;
  for (std::size_t i = 0; i < poses.size(); ++i) {
    results[i].place = poses[i].place;
    results[i].heading = poses[i].heading;
    for (long k = 0; k < s.seeds; ++k) {
      const outcome &o = outcomes[i * static_cast<std::size_t>(s.seeds) + static_cast<std::size_t>(k)];
      if (!sim::batch::patrol_ran(o.status) && ++failures <= kFailuresShown) {
        std::fprintf(stderr, "%s: the run from %s with seed %llu did not end as a patrol ends: %s | %s\n", kTool,
                     start_line(run_start(s, poses[i].at, o.seed)).c_str(), static_cast<unsigned long long>(o.seed),
                     o.ending.c_str(), o.summary.c_str());
      }
      count_run(&results[i], cause_of(o.ending), o.bumps, o.holds, time_of(o), distance_of(o));
      if (s.each) {
        std::printf("%s seed %llu: %s | %s\n", start_line(run_start(s, poses[i].at, o.seed)).c_str(),
                    static_cast<unsigned long long>(o.seed), o.ending.c_str(), o.summary.c_str());
      }
    }
  }
  count_round(&results, places);

  std::printf("how the runs ended:\n");
  const auto endings = endings_of(results);
  for (const auto &[cause, n] : endings) {
    std::printf("  %6d  %s\n", n, cause.c_str());
  }
  std::vector<std::size_t> order(results.size());
  for (std::size_t i = 0; i < order.size(); ++i) {
    order[i] = i;
  }
  std::sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return better(results[a], results[b]); });
  const long some = std::count_if(results.begin(), results.end(), [](const pose_result &r) { return r.completed > 0; });
  const long every = std::count_if(results.begin(), results.end(),
                                   [](const pose_result &r) { return r.completed == r.runs; });
  const pose_result &top = results[order.front()];
  if (some == 0) {
    std::printf("no start pose completes the course: the runs ended most often with \"%s\" (%d of %ld runs)\n",
                endings.front().first.c_str(), endings.front().second, total);
  } else {
    std::printf("the course completes from %ld of the %zu poses (in all %s from %ld)\n", some, results.size(),
                plural(s.seeds, "run", "runs").c_str(), every);
    std::printf("the best start poses, each a scenario's start line:\n");
    for (long k = 0; k < std::min(s.best, some); ++k) {
      const std::size_t i = order[static_cast<std::size_t>(k)];
      std::printf("%s  # %s\n", start_line(poses[i].at).c_str(), figures_of(results[i]).c_str());
    }
  }
  std::fflush(stdout);

  if (picture != nullptr) {
    start_picture p;
    p.map = map;
    p.grid_cm = static_cast<double>(s.grid_cm);
    p.radius_cm = kRadiusCm;
    p.runs_per_pose = static_cast<int>(s.seeds);
    // Each place with its best heading.
    std::vector<const pose_result *> best_of(places.size(), nullptr);
    for (const pose_result &r : results) {
      const pose_result *&b = best_of[static_cast<std::size_t>(r.place)];
      if (b == nullptr || better(r, *b)) {
        b = &r;
      }
    }
    for (std::size_t i = 0; i < places.size(); ++i) {
      p.cells.push_back({places[i].x_cm, places[i].y_cm,
                         static_cast<double>(best_of[i]->heading * s.heading_step), best_of[i]->completed,
                         best_of[i]->runs});
    }
    const pose &best = poses[order.front()].at;
    p.has_best = some > 0;
    p.best = best;
    p.title = "Where to start the patrol: " + s.map;
    p.figures = plural(static_cast<long>(places.size()), "place", "places") + " on a " + std::to_string(s.grid_cm) +
                " cm grid, " + plural(headings, "heading", "headings") + ", " + std::to_string(s.seeds) +
                " runs each (jitter " + decimal_text(s.jit.cm) + " cm, " + decimal_text(s.jit.deg) + " degrees): " +
                (some > 0 ? "the course completes from " + std::to_string(some) + " poses; the best, " +
                                start_line(best).substr(2) + ", in " + std::to_string(top.completed) + " of " +
                                std::to_string(top.runs)
                          : std::string("no pose completes the course"));
    std::string ending;
    p.patrol_svg = patrol_picture(s, batch, map_path, best, &ending);
    const std::string why = ending.rfind("patrol ended: ", 0) == 0 ? ending.substr(14) : ending;
    // With no pose that completes, the first in the ranking is the one
    // with the fewest bumps and held moves.
    p.patrol_caption =
        std::string(some > 0 ? "The patrol from the best pose, " : "No pose completes; the patrol from ") +
        start_line(best).substr(2) + " (seed " + std::to_string(s.first_seed) + ", no jitter): " + why;
    const std::string doc = start_picture_svg(p);
    const bool written = std::fwrite(doc.data(), 1, doc.size(), picture) == doc.size();
    if (std::fclose(picture) != 0 || !written) {
      std::fprintf(stderr, "%s: cannot write the picture %s\n", kTool, s.picture.c_str());
      return 1;
    }
    std::fprintf(stderr, "%s: the picture is %s\n", kTool, s.picture.c_str());
  }
  if (failures > kFailuresShown) {
    std::fprintf(stderr, "%s: %ld runs in all did not end as a patrol ends\n", kTool, failures);
  }
  return failures == 0 ? 0 : 1;
}
