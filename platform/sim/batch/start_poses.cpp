#include "platform/sim/batch/start_poses.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <tuple>

#include "platform/room/geometry.h"

namespace sim::batch {

const char *const kCourseComplete = "patrol ended: the course is complete";
const char *const kCompleteStanding = "(the course is complete, but under 1 m driven: held where it stood)";

void paint_box(world::occupancy_map *map, const area &box) {
  for (int cy = 0; cy < map->height; ++cy) {
    for (int cx = 0; cx < map->width; ++cx) {
      double x = 0;
      double y = 0;
      world::centre_of(*map, cx, cy, &x, &y);
      if (x >= box.x0 && x <= box.x1 && y >= box.y0 && y <= box.y1) {
        map->wall[static_cast<std::size_t>(cy) * static_cast<std::size_t>(map->width) + static_cast<std::size_t>(cx)] =
            1;
      }
    }
  }
}

area extent_of(const world::occupancy_map &map) {
  const double c = std::cos(world::rad(map.origin_yaw_deg));
  const double s = std::sin(world::rad(map.origin_yaw_deg));
  area e{1e300, 1e300, -1e300, -1e300};
  for (const auto &[i, j] : {std::pair<int, int>{0, 0}, {map.width, 0}, {0, map.height}, {map.width, map.height}}) {
    const double lx = i * map.resolution_cm;
    const double ly = j * map.resolution_cm;
    const double x = map.origin_x_cm + c * lx - s * ly;
    const double y = map.origin_y_cm + s * lx + c * ly;
    e = {std::min(e.x0, x), std::min(e.y0, y), std::max(e.x1, x), std::max(e.y1, y)};
  }
  return e;
}

std::vector<place> free_places(const world::occupancy_map &map, const area &within, double step_cm,
                               double fit_radius_cm, std::size_t most, double offset_cm) {
  std::vector<place> out;
  const area e = extent_of(map);
  const area a{std::max(e.x0, within.x0), std::max(e.y0, within.y0), std::min(e.x1, within.x1),
               std::min(e.y1, within.y1)};
  const int row0 = static_cast<int>(std::ceil((a.y0 - offset_cm) / step_cm));
  const int row1 = static_cast<int>(std::floor((a.y1 - offset_cm) / step_cm));
  const int column0 = static_cast<int>(std::ceil((a.x0 - offset_cm) / step_cm));
  const int column1 = static_cast<int>(std::floor((a.x1 - offset_cm) / step_cm));
  for (int row = row0; row <= row1 && out.size() < most; ++row) {
    for (int column = column0; column <= column1 && out.size() < most; ++column) {
      const place p{column, row, column * step_cm + offset_cm, row * step_cm + offset_cm};
      // As the sim's start: the disc's clearance from the nearest wall.
      if (world::clearance(map, {p.x_cm, p.y_cm}, fit_radius_cm + 1) >= fit_radius_cm) {
        out.push_back(p);
      }
    }
  }
  return out;
}

namespace {

// SplitMix64: a small mixer whose output is the same on every platform, as
// the standard library's distributions are not.
std::uint64_t mix(std::uint64_t x) {
  x += 0x9e3779b97f4a7c15ULL;
  x = (x ^ (x >> 30)) * 0xbf58476d1ce4e5b9ULL;
  x = (x ^ (x >> 27)) * 0x94d049bb133111ebULL;
  return x ^ (x >> 31);
}

// A tenth of a cm or a degree, as the scenario's start line is written.
double tenth(double v) { return std::round(v * 10) / 10; }

}  // namespace

world::pose jittered(const world::pose &tried, std::uint64_t seed, const jitter &j) {
  if (j.cm <= 0 && j.deg <= 0) {
    return tried;
  }
  std::uint64_t h = mix(seed);
  for (const double v : {tried.x_cm, tried.y_cm, tried.heading_deg}) {
    h = mix(h ^ static_cast<std::uint64_t>(std::llround(v * 10)));
  }
  const auto uniform = [&h] {
    h = mix(h);
    return static_cast<double>(h >> 11) * 0x1.0p-53;  // [0, 1)
  };
  // Uniform over the disc: the radius as the root of a uniform draw.
  const double r = j.cm * std::sqrt(uniform());
  const double a = 2 * world::kPi * uniform();
  const double turn = j.deg * (2 * uniform() - 1);
  return {tenth(tried.x_cm + r * std::cos(a)), tenth(tried.y_cm + r * std::sin(a)), tenth(tried.heading_deg + turn)};
}

void count_run(pose_result *r, const std::string &cause, int bumps, int holds, double time_s, double distance_cm) {
  ++r->runs;
  const bool complete = cause == kCourseComplete && distance_cm >= kLeastCourseCm;
  ++r->endings[cause == kCourseComplete && !complete ? kCompleteStanding : cause];
  r->bumps += std::max(bumps, 0);
  r->holds += std::max(holds, 0);
  if (complete) {
    ++r->completed;
    r->course_s.push_back(time_s);
  }
}

void count_round(std::vector<pose_result> *results, const std::vector<place> &places) {
  std::map<std::tuple<int, int, int>, const pose_result *> at;  // (column, row, heading)
  for (const pose_result &r : *results) {
    at[{places[static_cast<std::size_t>(r.place)].column, places[static_cast<std::size_t>(r.place)].row, r.heading}] =
        &r;
  }
  for (pose_result &r : *results) {
    const place &p = places[static_cast<std::size_t>(r.place)];
    r.round_runs = 0;
    r.round_completed = 0;
    for (int dy = -1; dy <= 1; ++dy) {
      for (int dx = -1; dx <= 1; ++dx) {
        const auto it = at.find({p.column + dx, p.row + dy, r.heading});
        if ((dx != 0 || dy != 0) && it != at.end()) {
          r.round_runs += it->second->runs;
          r.round_completed += it->second->completed;
        }
      }
    }
  }
}

double median_course_s(const pose_result &r) {
  if (r.course_s.empty()) {
    return 0;
  }
  std::vector<double> v = r.course_s;
  std::sort(v.begin(), v.end());
  const std::size_t n = v.size();
  return n % 2 == 1 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

namespace {

// a / b against c / d, without dividing: -1, 0 or 1. An empty count (no
// runs round a place in a corner) counts as none completed.
int compare_shares(int a, int b, int c, int d) {
  const long long left = static_cast<long long>(a) * std::max(d, 1);
  const long long right = static_cast<long long>(c) * std::max(b, 1);
  return left < right ? -1 : left > right ? 1 : 0;
}

}  // namespace

bool better(const pose_result &a, const pose_result &b) {
  if (const int c = compare_shares(a.completed, a.runs, b.completed, b.runs); c != 0) {
    return c > 0;
  }
  if (const int c = compare_shares(a.round_completed, a.round_runs, b.round_completed, b.round_runs); c != 0) {
    return c > 0;
  }
  if (a.bumps != b.bumps) {
    return a.bumps < b.bumps;
  }
  if (a.holds != b.holds) {
    return a.holds < b.holds;
  }
  const double ta = median_course_s(a);
  const double tb = median_course_s(b);
  if (ta != tb) {
    return ta < tb;
  }
  return std::tie(a.place, a.heading) < std::tie(b.place, b.heading);
}

double wilson_lower(int completed, int runs, double z) {
  if (runs <= 0) {
    return 0;
  }
  const double n = runs;
  const double p = static_cast<double>(std::clamp(completed, 0, runs)) / n;
  const double z2 = z * z;
  const double centre = p + z2 / (2 * n);
  const double spread = z * std::sqrt(p * (1 - p) / n + z2 / (4 * n * n));
  return std::max(0.0, (centre - spread) / (1 + z2 / n));
}

bool holds(const pose_result &checked) {
  return wilson_lower(checked.completed, checked.runs, kConfidenceZ) >= kHoldsAtLeast;
}

std::string minutes_and_seconds(double s) {
  const long whole = std::lround(s);
  return whole < 60 ? std::to_string(whole) + " s"
                    : std::to_string(whole / 60) + " min " + std::to_string(whole % 60) + " s";
}

std::string decimal_text(double v) {
  char text[64];
  const double t = std::round(v * 10) / 10;
  if (t == std::round(t)) {
    std::snprintf(text, sizeof text, "%.0f", t == 0 ? 0.0 : t);
  } else {
    std::snprintf(text, sizeof text, "%.1f", t);
  }
  return text;
}

}  // namespace sim::batch
