// Finds, on a room's map, the start poses from which the patrol's course
// completes. The course knows no map (its legs end on what the rangers
// read), so whether it completes depends on where the robot starts and which
// way it faces, the one thing an owner can choose. This tries the start
// poses over the map's free space, a few runs each, checks the most
// promising again on runs of their own, and says which to use, or plainly
// that none completes reliably.
//
//   patrol_start_finder MAP.yaml [--box X Y W H]... [--area X0 Y0 X1 Y1]
//                       [--grid CM] [--heading-step DEG] [--seeds N] [--seed FIRST]
//                       [--jitter CM DEG] [--end SECONDS] [--best N] [--check POSES]
//                       [--check-runs N] [--widen RUNS] [--pose X Y H] [-j JOBS]
//                       [--picture FILE.svg] [--patrol PROGRAM] [--each]
//
// The screen: places on a square grid (every 25 cm by default) where the
// robot's disc fits in free space, with the jitter to spare, at headings
// every 90 degrees by default, each pose run with the scheduler's seeds
// FIRST to FIRST + N - 1, each run from a start moved by a jitter drawn from
// its seed (5 cm and 5 degrees by default: an owner never puts the robot
// down exactly), as the batch tool runs patrols: a process each, in a
// scratch folder as on the robot, its outside commands seen by the sim and
// not run (ROBOT_SIM_OUTSIDE=off), no person in the room.
//
// The check: a screen of 5 runs cannot tell a pose that completes every time
// from one that did by luck, so the most promising poses are run again on
// seeds (and so jitters) that no screen uses, and the answer ranks them on
// those runs alone. A pose holds when the lower end of the Wilson score
// interval of its check runs, at 95 % confidence, is at least 85 %.
//
// Widening: when no checked pose holds, the search tries the headings
// between the screen's, then the places between the grid's, within a budget
// counted in runs (so that the same input gives the same answer on any
// machine), before it says that nothing holds.
//
// Every argument and the map are checked before the first run (status 2
// with a message naming what is wrong). Standard output has the answer, its
// first line the verdict, in a fixed order, so the same settings give the
// same bytes; standard error the progress and the time taken. The status is
// 0 when every run ended as a patrol ends (whether or not a pose holds), 1
// when one did not (the sim refusing its scenario, a crash), 2 for bad
// input.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/sim/batch/patrol_runs.h"
#include "platform/sim/batch/start_picture.h"
#include "platform/sim/batch/start_poses.h"
#include "platform/robot/description.h"
#include "platform/room/geometry.h"
#include "platform/room/map.h"
#include "platform/room/number_words.h"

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
  long check_poses = 5;  // the most promising poses of each screen, run again
  long check_runs = 60;  // on this many seeds that no screen uses
  long widen = -1;       // the widening's budget in runs; -1: three times the screen's
  bool pose_given = false;  // one pose only: its runs, no check, no widening
  pose only;
  long jobs = 1;
  std::string picture;
  std::string patrol = ROBOT_BATCH_PATROL;
  bool each = false;
};

constexpr const char *kUsage =
    "usage: patrol_start_finder MAP.yaml [--box X Y W H]... [--area X0 Y0 X1 Y1] [--grid CM]\n"
    "                           [--heading-step DEG] [--seeds N] [--seed FIRST] [--jitter CM DEG]\n"
    "                           [--end SECONDS] [--best N] [--check POSES] [--check-runs N] [--widen RUNS]\n"
    "                           [--pose X Y H] [-j JOBS] [--picture FILE.svg] [--patrol PROGRAM] [--each]\n";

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
      "Tries the patrol from start poses over the map's free space, runs the most promising\n"
      "again on seeds of their own, and prints the best, each as a scenario's start line with\n"
      "its figures; the first line says whether any holds. A pose holds when the lower end of\n"
      "the Wilson score interval of its check runs (95 %% confidence) is at least 85 %%.\n"
      "When none holds, the search widens to the headings and places in between.\n"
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
      "  --check POSES       the most promising poses of each screen to check, 0 to 100 (5)\n"
      "  --check-runs N      runs per checked pose, on seeds after the screen's, 1 to 1000 (60)\n"
      "  --widen RUNS        the most runs to spend widening when no pose holds, 0 to 10000000\n"
      "                      (three times the screen's runs, and two stages' checks)\n"
      "  --pose X Y H        runs this one pose only (its runs and figures; no check, no widening)\n"
      "  -j JOBS             runs side by side (twice the processors this may use)\n"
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

settings read_settings(int argc, char **argv) {
  settings s;
  // Twice the processors, as the batch tool: a processor would sit idle while
  // the parent collects one run and lays out the next.
  s.jobs = std::min(256L, sim::batch::default_jobs());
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
    } else if (a == "--check") {
      s.check_poses = whole(value(1), 0, 100, "--check");
    } else if (a == "--check-runs") {
      s.check_runs = whole(value(1), 1, 1000, "--check-runs");
    } else if (a == "--widen") {
      s.widen = whole(value(1), 0, 10000000, "--widen");
    } else if (a == "--pose") {
      values(3);
      s.only.x_cm = decimal(value(1), -1e6, 1e6, "--pose X");
      s.only.y_cm = decimal(value(1), -1e6, 1e6, "--pose Y");
      s.only.heading_deg = decimal(value(1), 0, 359.9, "--pose H");
      s.pose_given = true;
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

// Runs every pose's runs on the seeds first to first + seeds - 1, jobs at a
// time; the outcomes in run order (pose by pose). what names the runs in
// the progress lines.
std::vector<outcome> run_poses(const settings &s, const fs::path &batch, const std::string &map_path,
                               const std::vector<pose_tried> &poses, long first, long seeds, const char *what) {
  static long folders = 0;  // every run's folder its own name, across the calls
  const long total = static_cast<long>(poses.size()) * seeds;
  std::vector<outcome> all(static_cast<std::size_t>(total));
  if (total == 0) {
    return all;
  }
  std::vector<fs::path> roots(static_cast<std::size_t>(total));
  std::fprintf(stderr, "%s: %s\n", kTool, what);
  progress shown(total);
  shown.done(0);
  long finished = 0;
  const auto seed_of = [&](long run) { return static_cast<std::uint64_t>(first + run % seeds); };
  run_side_by_side(
      total, s.jobs,
      [&](long run) {
        const pose_tried &p = poses[static_cast<std::size_t>(run / seeds)];
        const std::uint64_t seed = seed_of(run);
        const fs::path &root = roots[static_cast<std::size_t>(run)] =
            lay_out_run(batch, static_cast<int>(folders++), seed, scenario_for(s, map_path, run_start(s, p.at, seed)));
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

std::string percent_at_least(const pose_result &r) {
  // Whole percent, rounded down: the bound is a floor.
  return std::to_string(static_cast<int>(std::floor(100 * wilson_lower(r.completed, r.runs, kConfidenceZ) + 1e-9))) +
         " %";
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

// One stage of the search: poses at some places and headings, screened on
// the screen's seeds, and the most promising of them checked.
struct stage {
  std::string what;  // how the answer names it
  std::vector<place> places;
  std::vector<double> headings;  // degrees
  bool between = false;          // the places between the grid's
  std::vector<pose_tried> poses;
  std::vector<pose_result> results;
  long checked_from = 0;  // its checked poses: search.checked[checked_from, checked_to)
  long checked_to = 0;
};

struct checked_pose {
  std::size_t stage = 0;
  std::size_t index = 0;  // into the stage's poses and results
  pose_result check;
};

struct search {
  std::vector<stage> stages;
  std::vector<checked_pose> checked;
  std::map<std::string, int> endings;  // every run's, by cause
  long runs = 0;
  long failures = 0;
};

// Runs that did not end as a patrol ends are said on standard error, the
// first few whole: one cause (a patrol program that is not one) may spoil
// every run.
constexpr long kFailuresShown = 10;

// Counts each pose's runs into its figures, and into the search's.
std::vector<pose_result> tally(const settings &s, search *all, const std::vector<pose_tried> &poses,
                               const std::vector<outcome> &outcomes, long seeds, std::string *each) {
  std::vector<pose_result> results(poses.size());
  for (std::size_t i = 0; i < poses.size(); ++i) {
    results[i].place = poses[i].place;
    results[i].heading = poses[i].heading;
    for (long k = 0; k < seeds; ++k) {
      const outcome &o = outcomes[i * static_cast<std::size_t>(seeds) + static_cast<std::size_t>(k)];
      const std::string start = start_line(run_start(s, poses[i].at, o.seed));
      if (!sim::batch::patrol_ran(o.status) && ++all->failures <= kFailuresShown) {
        std::fprintf(stderr, "%s: the run from %s with seed %llu did not end as a patrol ends: %s | %s\n", kTool,
                     start.c_str(), static_cast<unsigned long long>(o.seed), o.ending.c_str(), o.summary.c_str());
      }
      count_run(&results[i], cause_of(o.ending), o.bumps, o.holds, time_of(o), distance_of(o));
      if (s.each) {
        *each += start + " seed " + std::to_string(o.seed) + ": " + o.ending + " | " + o.summary + "\n";
      }
    }
    for (const auto &[cause, n] : results[i].endings) {
      all->endings[cause] += n;
    }
  }
  all->runs += static_cast<long>(outcomes.size());
  return results;
}

std::vector<std::pair<std::string, int>> endings_by_count(const std::map<std::string, int> &count) {
  std::vector<std::pair<std::string, int>> out(count.begin(), count.end());
  std::stable_sort(out.begin(), out.end(), [](const auto &a, const auto &b) { return a.second > b.second; });
  return out;
}

std::string headings_text(const std::vector<double> &headings) {
  std::string out;
  for (std::size_t k = 0; k < headings.size(); ++k) {
    out += (k == 0 ? "" : k + 1 == headings.size() ? " and " : ", ") + decimal_text(headings[k]);
  }
  return out + " degrees";
}

// Screens the stage's poses (all of them, or the first `most`), then checks
// its most promising. Appends the stage's lines to the answer.
void run_stage(const settings &s, const fs::path &batch, const std::string &map_path, search *all, stage *st,
               std::size_t most, std::string *answer, std::string *each) {
  for (std::size_t i = 0; i < st->places.size(); ++i) {
    for (std::size_t h = 0; h < st->headings.size(); ++h) {
      st->poses.push_back({static_cast<int>(i), static_cast<int>(h), {st->places[i].x_cm, st->places[i].y_cm, st->headings[h]}});
    }
  }
  const std::size_t whole_stage = st->poses.size();
  if (st->poses.size() > most) {
    st->poses.resize(most);
  }
  const std::vector<outcome> screened =
      run_poses(s, batch, map_path, st->poses, s.first_seed, s.seeds, ("screening " + st->what).c_str());
  st->results = tally(s, all, st->poses, screened, s.seeds, each);
  count_round(&st->results, st->places);
  const bool first = all->stages.empty();
  const long some = std::count_if(st->results.begin(), st->results.end(), [](const pose_result &r) { return r.completed > 0; });
  const long every = std::count_if(st->results.begin(), st->results.end(),
                                   [](const pose_result &r) { return r.completed == r.runs; });
  if (!first) {
    *answer += "widened to " + st->what + ": " + plural(static_cast<long>(st->poses.size()), "pose", "poses") +
               (st->poses.size() < whole_stage ? " (of " + std::to_string(whole_stage) + ", as many as the budget leaves)" : "") +
               ", " + plural(static_cast<long>(screened.size()), "run", "runs") + "\n";
  } else {
    *answer += "how the runs ended:\n";
    for (const auto &[cause, n] : endings_by_count(all->endings)) {
      char line[512];
      std::snprintf(line, sizeof line, "  %6d  %s\n", n, cause.c_str());
      *answer += line;
    }
  }
  *answer += "the course completes from " + std::to_string(some) + " of the " + std::to_string(st->results.size()) +
             " poses (in all " + plural(s.seeds, "run", "runs") + " from " + std::to_string(every) + ")\n";

  // The most promising: the best of the screen, as long as a run completed.
  std::vector<std::size_t> order(st->results.size());
  for (std::size_t i = 0; i < order.size(); ++i) {
    order[i] = i;
  }
  std::sort(order.begin(), order.end(), [&](std::size_t x, std::size_t y) { return better(st->results[x], st->results[y]); });
  std::vector<pose_tried> to_check;
  std::vector<std::size_t> which;
  for (std::size_t k = 0; k < order.size() && static_cast<long>(to_check.size()) < s.check_poses; ++k) {
    if (st->results[order[k]].completed > 0) {
      to_check.push_back(st->poses[order[k]]);
      which.push_back(order[k]);
    }
  }
  st->checked_from = static_cast<long>(all->checked.size());
  if (all->failures > 0 || to_check.empty()) {
    st->checked_to = st->checked_from;
    if (all->failures == 0 && s.check_poses > 0) {
      *answer += "checked: none, no pose completed a run\n";
    }
    return;
  }
  // Seeds after the screen's, so that no check run repeats a screen run's
  // seed or jitter.
  const long first_check = s.first_seed + s.seeds;
  const std::vector<outcome> checks =
      run_poses(s, batch, map_path, to_check, first_check, s.check_runs, ("checking " + st->what).c_str());
  const std::vector<pose_result> results = tally(s, all, to_check, checks, s.check_runs, each);
  long held = 0;
  for (std::size_t k = 0; k < results.size(); ++k) {
    all->checked.push_back({all->stages.size(), which[k], results[k]});
    held += holds(results[k]) ? 1 : 0;
  }
  st->checked_to = static_cast<long>(all->checked.size());
  *answer += "checked: the " + plural(static_cast<long>(to_check.size()), "most promising pose", "most promising poses") +
             ", " + std::to_string(s.check_runs) + " runs each (seeds " + std::to_string(first_check) + " to " +
             std::to_string(first_check + s.check_runs - 1) + "): " + std::to_string(held) +
             (held == 1 ? " holds\n" : " hold\n");
}

// The picture goes to a file beside its name and is renamed into place
// once whole, so that a search stopped half way leaves no picture that
// looks whole (or empty) under the name. A signal that ends the search
// removes the part written so far.
char g_picture_part[4096] = {0};

extern "C" void remove_picture_part(int signal) {
  if (g_picture_part[0] != 0) {
    unlink(g_picture_part);
  }
  std::signal(signal, SIG_DFL);
  std::raise(signal);
}

std::FILE *open_picture_part(const std::string &picture) {
  std::string part = picture + ".XXXXXX";
  if (part.size() >= sizeof g_picture_part) {
    errno = ENAMETOOLONG;
    return nullptr;
  }
  const int fd = mkstemp(part.data());
  if (fd < 0) {
    return nullptr;
  }
  std::memcpy(g_picture_part, part.c_str(), part.size() + 1);
  for (const int signal : {SIGTERM, SIGINT, SIGHUP}) {
    std::signal(signal, remove_picture_part);
  }
  const mode_t mask = umask(0);  // a new file's usual mode, which mkstemp narrows to 0600
  umask(mask);
  fchmod(fd, 0666 & ~mask);
  return fdopen(fd, "wb");
}

bool finish_picture(std::FILE *part, const std::string &doc, const std::string &picture) {
  const bool written = std::fwrite(doc.data(), 1, doc.size(), part) == doc.size();
  const bool closed = std::fclose(part) == 0;
  const bool renamed = written && closed && std::rename(g_picture_part, picture.c_str()) == 0;
  if (!renamed) {
    unlink(g_picture_part);
  }
  g_picture_part[0] = 0;
  return renamed;
}

// One pose only, on its seeds: its runs' ends and its figures.
int run_one_pose(const settings &s, const fs::path &batch, const std::string &map_path) {
  search all;
  std::string each;
  const std::vector<pose_tried> poses = {{0, 0, s.only}};
  const std::vector<outcome> outcomes = run_poses(s, batch, map_path, poses, s.first_seed, s.seeds, "running the pose");
  const std::vector<pose_result> results = tally(s, &all, poses, outcomes, s.seeds, &each);
  const std::string seeds = s.seeds == 1 ? "seed " + std::to_string(s.first_seed)
                                          : "seeds " + std::to_string(s.first_seed) + " to " +
                                                std::to_string(s.first_seed + s.seeds - 1);
  std::printf("%s: %s, %s: the pose %s, %s (%s, jitter %s cm and %s degrees, to %ld s)\n", kTool, s.map.c_str(),
              s.boxes.empty() ? "no boxes" : plural(static_cast<long>(s.boxes.size()), "box", "boxes").c_str(),
              start_line(s.only).substr(2).c_str(), plural(s.seeds, "run", "runs").c_str(), seeds.c_str(),
              decimal_text(s.jit.cm).c_str(), decimal_text(s.jit.deg).c_str(), s.end_s);
  std::printf("%s", each.c_str());
  std::printf("how the runs ended:\n");
  for (const auto &[cause, n] : endings_by_count(all.endings)) {
    std::printf("  %6d  %s\n", n, cause.c_str());
  }
  std::printf("%s  # %s; at least %s (Wilson, %d %% confidence)\n", start_line(s.only).c_str(),
              figures_of(results[0]).c_str(), percent_at_least(results[0]).c_str(), kConfidencePercent);
  return all.failures == 0 ? 0 : 1;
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
  if (s.pose_given && sim::world::clearance(map, {s.only.x_cm, s.only.y_cm}, fit_cm + 1) < fit_cm) {
    refuse_input("--pose " + start_line(s.only).substr(8) + ": the robot's disc (radius " + decimal_text(kRadiusCm) +
                 " cm, " + decimal_text(fit_cm) + " cm with the jitter) does not fit there in the map's free space");
  }
  const long headings = 360 / s.heading_step;
  // No more places than can be run: a fine grid on a large map would
  // otherwise fill memory before it is refused.
  const std::size_t most_places = static_cast<std::size_t>(kMostRuns / (headings * s.seeds));
  std::vector<place> places;
  if (!s.pose_given) {
    places = free_places(map, s.within, static_cast<double>(s.grid_cm), fit_cm, most_places + 1);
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
  }
  const long total = static_cast<long>(places.size()) * headings * s.seeds;
  // The picture's file is made now, so that one that cannot be written is
  // said before the runs, not after them.
  std::FILE *picture = nullptr;
  if (!s.picture.empty() && !s.pose_given && (picture = open_picture_part(s.picture)) == nullptr) {
    refuse_input("cannot write the picture " + s.picture + ": " + std::strerror(errno));
  }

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
  if (s.pose_given) {
    return run_one_pose(s, batch, map_path);
  }

  const std::string seeds = s.seeds == 1 ? "seed " + std::to_string(s.first_seed)
                                          : "seeds " + std::to_string(s.first_seed) + " to " +
                                                std::to_string(s.first_seed + s.seeds - 1);
  char header[2048];
  std::snprintf(header, sizeof header,
                "%s: %s, %s: %s on a %ld cm grid, %s (every %ld degrees), %s each (%s, jitter %s cm and %s degrees, "
                "to %ld s): %s\n",
                kTool, s.map.c_str(),
                s.boxes.empty() ? "no boxes" : plural(static_cast<long>(s.boxes.size()), "box", "boxes").c_str(),
                plural(static_cast<long>(places.size()), "place", "places").c_str(), s.grid_cm,
                plural(headings, "heading", "headings").c_str(), s.heading_step, plural(s.seeds, "run", "runs").c_str(),
                seeds.c_str(), decimal_text(s.jit.cm).c_str(), decimal_text(s.jit.deg).c_str(), s.end_s,
                plural(total, "run", "runs").c_str());
  std::string answer = header;
  std::string each;
  search all;

  stage grid;
  grid.what = "the grid's places";
  grid.places = places;
  for (long h = 0; h < headings; ++h) {
    grid.headings.push_back(static_cast<double>(h * s.heading_step));
  }
  run_stage(s, batch, map_path, &all, &grid, grid.places.size() * grid.headings.size(), &answer, &each);
  all.stages.push_back(std::move(grid));

  const auto any_holds = [&all] {
    return std::any_of(all.checked.begin(), all.checked.end(), [](const checked_pose &c) { return holds(c.check); });
  };
  // Widening, when nothing holds: the headings between the screen's at the
  // same places, then the places between the grid's at every heading tried,
  // each stage cut to what the budget leaves (its checks included).
  // By default three times the screen's runs, and the checks of the two
  // stages: on the 6 x 4 m hall about 25,000 runs in all, under 2 minutes
  // on 2 processors.
  const long budget = s.widen >= 0 ? s.widen : 3 * total + 2 * s.check_poses * s.check_runs;
  long finest_step = s.heading_step;
  long between_places = 0;
  if (!any_holds() && all.failures == 0 && budget > 0) {
    answer += "none holds: widening, within a budget of " + plural(budget, "run", "runs") +
              (s.widen >= 0 ? "" : " (three times the screen's, and two stages' checks)") + "\n";
    const long spent_before = all.runs;
    const long check_cost = s.check_poses * s.check_runs;
    const auto left_for = [&](std::size_t per_place) -> std::size_t {
      const long left = budget - (all.runs - spent_before) - check_cost;
      return left <= 0 ? 0 : static_cast<std::size_t>(left / s.seeds) / std::max<std::size_t>(per_place, 1) * per_place;
    };
    const long half = s.heading_step / 2;
    std::vector<double> every_heading;
    for (long h = 0; h < headings; ++h) {
      every_heading.push_back(static_cast<double>(h * s.heading_step));
    }
    if (s.heading_step % 2 == 0) {
      stage turned;
      turned.what = "the headings in between at the same places";
      turned.places = places;
      for (long h = 0; h < headings; ++h) {
        turned.headings.push_back(static_cast<double>(h * s.heading_step + half));
        every_heading.push_back(static_cast<double>(h * s.heading_step + half));
      }
      std::sort(every_heading.begin(), every_heading.end());
      turned.what = "the headings in between (" + headings_text(turned.headings) + ") at the same places";
      const std::size_t room = left_for(turned.headings.size());
      if (room > 0) {
        run_stage(s, batch, map_path, &all, &turned, room, &answer, &each);
        finest_step = half;
        all.stages.push_back(std::move(turned));
      }
    }
    if (!any_holds() && all.failures == 0) {
      stage between;
      between.between = true;
      between.places = free_places(map, s.within, static_cast<double>(s.grid_cm), fit_cm, most_places,
                                   static_cast<double>(s.grid_cm) / 2);
      between.headings = every_heading;
      between.what = "the places between the grid's, every " + std::to_string(finest_step) + " degrees";
      const std::size_t room = left_for(between.headings.size());
      if (room > 0 && !between.places.empty()) {
        run_stage(s, batch, map_path, &all, &between, room, &answer, &each);
        between_places = static_cast<long>((between.poses.size() + between.headings.size() - 1) / between.headings.size());
        all.stages.push_back(std::move(between));
      }
    }
    if (all.stages.size() == 1) {
      answer += "the budget leaves no runs to widen with\n";
    }
  }

  // The checked poses, ranked on their check runs alone.
  std::vector<std::size_t> ranked(all.checked.size());
  for (std::size_t i = 0; i < ranked.size(); ++i) {
    ranked[i] = i;
  }
  std::stable_sort(ranked.begin(), ranked.end(), [&](std::size_t x, std::size_t y) {
    pose_result a = all.checked[x].check;
    pose_result b = all.checked[y].check;
    a.place = b.place = 0;  // between equals, the one checked first
    a.heading = b.heading = 0;
    return better(a, b);
  });
  const auto pose_of = [&all](const checked_pose &c) -> const pose_tried & { return all.stages[c.stage].poses[c.index]; };
  const auto screen_of = [&all](const checked_pose &c) -> const pose_result & {
    return all.stages[c.stage].results[c.index];
  };
  const auto line_of = [&](const checked_pose &c) {
    const pose_result &screen = screen_of(c);
    std::string text = start_line(pose_of(c).at) + "  # checked: " + figures_of(c.check) + ", at least " +
                       percent_at_least(c.check) + "; screened: " + std::to_string(screen.completed) + " of " +
                       std::to_string(screen.runs);
    if (screen.round_runs > 0) {
      text += ", round it (a place off) " + std::to_string(screen.round_completed) + " of " +
              std::to_string(screen.round_runs);
    }
    return text + "\n";
  };
  const bool held = any_holds();
  const auto endings = endings_by_count(all.endings);
  long poses_tried = 0;
  for (const stage &st : all.stages) {
    poses_tried += static_cast<long>(st.poses.size());
  }
  std::string verdict;
  std::string tail;
  const std::string wilson = "the lower end of the Wilson score interval at " + std::to_string(kConfidencePercent) +
                             " % confidence";
  if (held) {
    const checked_pose &top = all.checked[ranked.front()];
    verdict = "start the patrol at " + start_line(pose_of(top).at) + ": the course completed in " +
              std::to_string(top.check.completed) + " of " + std::to_string(top.check.runs) +
              " check runs on seeds the screen did not use, at least " + percent_at_least(top.check) + " by " + wilson +
              "\n";
    tail += "the best start poses, checked, each a scenario's start line:\n";
    long shown = 0;
    for (const std::size_t i : ranked) {
      if (holds(all.checked[i].check) && shown < s.best) {
        tail += line_of(all.checked[i]);
        ++shown;
      }
    }
    std::string others;
    for (const std::size_t i : ranked) {
      if (!holds(all.checked[i].check) && shown < s.best) {
        others += line_of(all.checked[i]);
        ++shown;
      }
    }
    if (!others.empty()) {
      tail += "checked, but not holding:\n" + others;
    }
  } else {
    const std::string places_text = plural(static_cast<long>(places.size()), "place", "places") + " on a " + std::to_string(s.grid_cm) +
                                    " cm grid" +
                                    (between_places > 0 ? " and " + std::to_string(between_places) + " between them" : "");
    verdict = "no start pose completes the course reliably in this room at these settings: the runs ended most often "
              "with \"" + endings.front().first + "\" (" + std::to_string(endings.front().second) + " of " +
              std::to_string(all.runs) + " runs); tried " + plural(poses_tried, "pose", "poses") + " (" + places_text +
              ", every " + std::to_string(finest_step) + " degrees, " + plural(s.seeds, "run", "runs") + " each)";
    if (all.checked.empty()) {
      verdict += ", and none completed a run to check\n";
    } else {
      const checked_pose &top = all.checked[ranked.front()];
      verdict += " and checked the " + plural(static_cast<long>(all.checked.size()), "most promising", "most promising") +
                 " on " + std::to_string(s.check_runs) + " runs each: the best, " + start_line(pose_of(top).at).substr(2) +
                 ", completed " + std::to_string(top.check.completed) + " of " + std::to_string(top.check.runs) +
                 " (at least " + percent_at_least(top.check) + "; a pose holds from " +
                 std::to_string(static_cast<int>(kHoldsAtLeast * 100)) + " %)\n";
      tail += "the poses checked, none of which holds, each a scenario's start line:\n";
      for (std::size_t k = 0; k < ranked.size() && static_cast<long>(k) < s.best; ++k) {
        tail += line_of(all.checked[ranked[k]]);
      }
    }
  }
  answer += "in all: " + plural(all.runs, "run", "runs") + "\n";
  std::printf("%s%s%s%s", verdict.c_str(), answer.c_str(), tail.c_str(), each.c_str());
  std::fflush(stdout);

  if (picture != nullptr) {
    start_picture p;
    p.map = map;
    p.grid_cm = static_cast<double>(s.grid_cm);
    p.radius_cm = kRadiusCm;
    p.runs_per_pose = static_cast<int>(s.seeds);
    // Each place with its best heading, over the stages that tried it.
    std::map<std::pair<double, double>, const pose_result *> best_at;
    std::map<std::pair<double, double>, std::pair<double, bool>> heading_at;
    std::vector<std::pair<double, double>> place_order;
    for (const stage &st : all.stages) {
      for (const pose_result &r : st.results) {
        const place &pl = st.places[static_cast<std::size_t>(r.place)];
        const std::pair<double, double> key{pl.x_cm, pl.y_cm};
        const auto it = best_at.find(key);
        if (it == best_at.end()) {
          place_order.push_back(key);
        }
        if (it == best_at.end() || better(r, *it->second)) {
          best_at[key] = &r;
          heading_at[key] = {st.headings[static_cast<std::size_t>(r.heading)], st.between};
        }
      }
    }
    for (const auto &key : place_order) {
      const pose_result &r = *best_at[key];
      p.cells.push_back({key.first, key.second, heading_at[key].first, r.completed, r.runs, heading_at[key].second});
    }
    for (const std::size_t i : ranked) {
      const checked_pose &c = all.checked[i];
      p.checked.push_back({pose_of(c).at, c.check.completed, c.check.runs, holds(c.check)});
    }
    // The patrol drawn beside: from the pose recommended, else from the best
    // checked, else from the best screened.
    pose shown_pose = poses_tried > 0 ? all.stages.front().poses.front().at : pose{};
    if (!all.checked.empty()) {
      shown_pose = pose_of(all.checked[ranked.front()]).at;
    } else {
      const stage &g = all.stages.front();
      const auto best_screen = std::min_element(g.results.begin(), g.results.end(),
                                                [](const pose_result &a, const pose_result &b) { return better(a, b); });
      shown_pose = g.poses[static_cast<std::size_t>(best_screen - g.results.begin())].at;
    }
    p.has_best = held;
    p.best = shown_pose;
    p.title = "Where to start the patrol: " + s.map;
    p.figures = plural(poses_tried, "pose", "poses") + " tried (" + plural(static_cast<long>(places.size()), "place", "places") +
                " on a " + std::to_string(s.grid_cm) + " cm grid" +
                (between_places > 0 ? " and " + std::to_string(between_places) + " between" : "") + ", every " +
                std::to_string(finest_step) + " degrees), " + plural(s.seeds, "run", "runs") + " each, jitter " +
                decimal_text(s.jit.cm) + " cm, " + decimal_text(s.jit.deg) + " degrees; " +
                std::to_string(all.checked.size()) + " checked on " + std::to_string(s.check_runs) + " runs: " +
                (held ? "the best, " + start_line(shown_pose).substr(2) + ", in " +
                            std::to_string(all.checked[ranked.front()].check.completed) + " of " +
                            std::to_string(all.checked[ranked.front()].check.runs) + ", at least " +
                            percent_at_least(all.checked[ranked.front()].check)
                      : std::string("no start pose completes the course reliably"));
    std::string ending;
    p.patrol_svg = patrol_picture(s, batch, map_path, shown_pose, &ending);
    const std::string why = ending.rfind("patrol ended: ", 0) == 0 ? ending.substr(14) : ending;
    p.patrol_caption =
        std::string(held ? "The patrol from the best pose, "
                         : all.checked.empty() ? "No start pose holds; the patrol from the best screened, "
                                               : "No start pose holds; the patrol from the best checked, ") +
        start_line(shown_pose).substr(2) + " (seed " + std::to_string(s.first_seed) + ", no jitter): " + why;
    if (!finish_picture(picture, start_picture_svg(p), s.picture)) {
      std::fprintf(stderr, "%s: cannot write the picture %s\n", kTool, s.picture.c_str());
      return 1;
    }
    std::fprintf(stderr, "%s: the picture is %s\n", kTool, s.picture.c_str());
  }
  if (all.failures > kFailuresShown) {
    std::fprintf(stderr, "%s: %ld runs in all did not end as a patrol ends\n", kTool, all.failures);
  }
  return all.failures == 0 ? 0 : 1;
}
