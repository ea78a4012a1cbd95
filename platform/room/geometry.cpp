#include "platform/room/geometry.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace sim::world {
namespace {

constexpr double kNone = std::numeric_limits<double>::infinity();


// A point in the map's own axes, placed as cell_of places it.
point in_map_axes(const occupancy_map &m, point p) {
  point local{};
  local_of(m, p.x_cm, p.y_cm, &local.x_cm, &local.y_cm);
  return local;
}

// The cell index of a local coordinate, kept within one cell outside the
// map on either side: every cell out there is a wall, and the nearest of
// them is the one beside the map.
int cell_near_map(double local_cm, double resolution_cm, int cells) {
  return std::clamp(cell_index(local_cm / resolution_cm), -1, cells);
}

// A direction of the map's frame in the map's own axes.
double local_deg(const occupancy_map &m, double deg) { return deg - m.origin_yaw_deg; }

}  // namespace

double ray_to_wall(const occupancy_map &map, point from, double deg, double max_cm) {
  // Amanatides and Woo: walk the cells the ray crosses, nearest first.
  const point o = in_map_axes(map, from);
  const double r = map.resolution_cm;
  const double dx = std::cos(rad(local_deg(map, deg)));
  const double dy = std::sin(rad(local_deg(map, deg)));
  int cx = cell_index(o.x_cm / r);
  int cy = cell_index(o.y_cm / r);
  if (map.is_wall(cx, cy)) {
    return 0;
  }
  const int step_x = dx > 0 ? 1 : -1;
  const int step_y = dy > 0 ? 1 : -1;
  const double next_x = (cx + (dx > 0 ? 1 : 0)) * r;
  const double next_y = (cy + (dy > 0 ? 1 : 0)) * r;
  double t_x = std::abs(dx) < 1e-12 ? kNone : (next_x - o.x_cm) / dx;
  double t_y = std::abs(dy) < 1e-12 ? kNone : (next_y - o.y_cm) / dy;
  const double dt_x = std::abs(dx) < 1e-12 ? kNone : r / std::abs(dx);
  const double dt_y = std::abs(dy) < 1e-12 ? kNone : r / std::abs(dy);
  for (;;) {
    double t = 0;
    if (t_x < t_y) {
      t = t_x;
      t_x += dt_x;
      cx += step_x;
    } else {
      t = t_y;
      t_y += dt_y;
      cy += step_y;
    }
    if (t > max_cm) {
      return kNone;
    }
    if (map.is_wall(cx, cy)) {
      return t;
    }
  }
}

double ray_to_people(const std::vector<point> &people, point from, double deg, double max_cm) {
  const double dx = std::cos(rad(deg));
  const double dy = std::sin(rad(deg));
  double nearest = kNone;
  for (const point &p : people) {
    // |from + t d - p| = R, the smaller root at or ahead of the start.
    const double fx = from.x_cm - p.x_cm;
    const double fy = from.y_cm - p.y_cm;
    const double b = fx * dx + fy * dy;
    const double c = fx * fx + fy * fy - kPersonRadiusCm * kPersonRadiusCm;
    const double disc = b * b - c;
    if (disc < 0) {
      continue;
    }
    const double root = std::sqrt(disc);
    double t = -b - root;
    if (t < 0) {
      t = c <= 0 ? 0 : -b + root;  // starting inside a person: an echo at once
    }
    if (t >= 0 && t <= max_cm) {
      nearest = std::min(nearest, t);
    }
  }
  return nearest;
}

int ranger_reading(const occupancy_map &map, const std::vector<point> &people, const pose &robot, double radius_cm,
                   double mount_deg) {
  const double facing = robot.heading_deg + mount_deg;
  const point at{robot.x_cm + radius_cm * std::cos(rad(facing)), robot.y_cm + radius_cm * std::sin(rad(facing))};
  double nearest = kNone;
  for (int i = 0; i < kRangerRays; ++i) {
    const double deg = facing - kRangerBeamDeg / 2 + kRangerBeamDeg * i / (kRangerRays - 1);
    nearest = std::min({nearest, ray_to_wall(map, at, deg, kRangerReachCm), ray_to_people(people, at, deg, kRangerReachCm)});
  }
  if (!(nearest <= kRangerReachCm)) {
    return 0;
  }
  return static_cast<int>(std::lround(std::max(nearest, kRangerNearestCm)));
}

double clearance(const occupancy_map &map, point p, double limit_cm) {
  const point o = in_map_axes(map, p);
  const double r = map.resolution_cm;
  int cx = 0;
  int cy = 0;
  cell_of(map, p.x_cm, p.y_cm, &cx, &cy);
  if (map.is_wall(cx, cy)) {
    return 0;
  }
  const int x0 = cell_near_map(o.x_cm - limit_cm, r, map.width);
  const int x1 = cell_near_map(o.x_cm + limit_cm, r, map.width);
  const int y0 = cell_near_map(o.y_cm - limit_cm, r, map.height);
  const int y1 = cell_near_map(o.y_cm + limit_cm, r, map.height);
  double best2 = limit_cm * limit_cm;
  for (int cy = y0; cy <= y1; ++cy) {
    const double dy = std::max({cy * r - o.y_cm, 0.0, o.y_cm - (cy + 1) * r});
    if (dy * dy >= best2) {
      continue;
    }
    for (int cx = x0; cx <= x1; ++cx) {
      if (!map.is_wall(cx, cy)) {
        continue;
      }
      const double dx = std::max({cx * r - o.x_cm, 0.0, o.x_cm - (cx + 1) * r});
      best2 = std::min(best2, dx * dx + dy * dy);
    }
  }
  return std::sqrt(best2);
}

namespace {

// The part of the ray o + t u (t >= 0) inside the open box, as [enter, leave];
// empty (enter > leave) when it misses. Slab by slab; a ray that runs along a
// side is not inside.
void ray_in_box(point o, point u, double x0, double x1, double y0, double y1, double *enter, double *leave) {
  double lo = -kNone;
  double hi = kNone;
  const double from[2] = {o.x_cm, o.y_cm};
  const double along[2] = {u.x_cm, u.y_cm};
  const double mins[2] = {x0, y0};
  const double maxs[2] = {x1, y1};
  for (int k = 0; k < 2; ++k) {
    if (std::abs(along[k]) < 1e-12) {
      if (from[k] <= mins[k] || from[k] >= maxs[k]) {
        *enter = 1;
        *leave = 0;
        return;
      }
      continue;
    }
    double a = (mins[k] - from[k]) / along[k];
    double b = (maxs[k] - from[k]) / along[k];
    if (a > b) {
      std::swap(a, b);
    }
    lo = std::max(lo, a);
    hi = std::min(hi, b);
  }
  *enter = lo;
  *leave = hi;
}

// The same for the open disc of radius r round c.
void ray_in_disc(point o, point u, point c, double r, double *enter, double *leave) {
  const double fx = o.x_cm - c.x_cm;
  const double fy = o.y_cm - c.y_cm;
  const double b = fx * u.x_cm + fy * u.y_cm;
  const double disc = b * b - (fx * fx + fy * fy - r * r);
  if (disc <= 0) {
    *enter = 1;
    *leave = 0;
    return;
  }
  const double root = std::sqrt(disc);
  *enter = -b - root;
  *leave = -b + root;
}

// How far the centre of a disc of radius r can go from o along u before the
// disc enters the square [x0, x1] x [y0, y1]: the first time the ray enters
// the square grown by r (a rounded rectangle: two boxes and four corner
// discs), kNone when it never does. Grown a hair less than r, so that a disc
// sliding along a wall it touches goes on sliding.
double entry_into_cell(point o, point u, double x0, double x1, double y0, double y1, double r) {
  constexpr double kHair = 1e-6;
  const double g = r - kHair;
  double first = kNone;
  const auto consider = [&first](double enter, double leave) {
    if (leave > std::max(enter, 0.0) + 1e-9) {
      first = std::min(first, std::max(enter, 0.0));
    }
  };
  double enter = 0;
  double leave = 0;
  ray_in_box(o, u, x0 - g, x1 + g, y0, y1, &enter, &leave);
  consider(enter, leave);
  ray_in_box(o, u, x0, x1, y0 - g, y1 + g, &enter, &leave);
  consider(enter, leave);
  for (const point corner : {point{x0, y0}, point{x1, y0}, point{x0, y1}, point{x1, y1}}) {
    ray_in_disc(o, u, corner, g, &enter, &leave);
    consider(enter, leave);
  }
  return first;
}

}  // namespace

double free_travel(const occupancy_map &map, const pose &robot, double radius_cm, double distance_cm, bool backwards,
                   double *closest_cm) {
  const point start{robot.x_cm, robot.y_cm};
  const double start_gap = clearance(map, start, radius_cm + distance_cm + 1) - radius_cm;
  double free = distance_cm;
  if (start_gap < distance_cm) {
    // Only the wall cells near the path can stop it: those in the box round
    // the path grown by the radius. Each is tried exactly.
    const double deg = local_deg(map, robot.heading_deg + (backwards ? 180 : 0));
    const point u{std::cos(rad(deg)), std::sin(rad(deg))};
    const point o = in_map_axes(map, start);
    const point e{o.x_cm + distance_cm * u.x_cm, o.y_cm + distance_cm * u.y_cm};
    const double r = map.resolution_cm;
    // Past one cell beyond the map, a cell outside it stops the disc no
    // sooner than the one beside the map.
    const int x0 = cell_near_map(std::min(o.x_cm, e.x_cm) - radius_cm - r, r, map.width);
    const int x1 = cell_near_map(std::max(o.x_cm, e.x_cm) + radius_cm + r, r, map.width);
    const int y0 = cell_near_map(std::min(o.y_cm, e.y_cm) - radius_cm - r, r, map.height);
    const int y1 = cell_near_map(std::max(o.y_cm, e.y_cm) + radius_cm + r, r, map.height);
    for (int cy = y0; cy <= y1; ++cy) {
      for (int cx = x0; cx <= x1; ++cx) {
        if (map.is_wall(cx, cy)) {
          free = std::min(free, entry_into_cell(o, u, cx * r, (cx + 1) * r, cy * r, (cy + 1) * r, radius_cm));
        }
      }
    }
  }
  if (closest_cm != nullptr) {
    closest_along(map, robot, radius_cm, free, backwards, closest_cm);
  }
  return free;
}

void closest_along(const occupancy_map &map, const pose &robot, double radius_cm, double distance_cm, bool backwards,
                   double *closest_cm) {
  // The clearance changes no faster than the disc moves. Each look reaches
  // only as far as the least clearance so far, so that a run which has come
  // near a wall pays little for the figure.
  const double deg = robot.heading_deg + (backwards ? 180 : 0);
  const point u{std::cos(rad(deg)), std::sin(rad(deg))};
  const double way = std::max(0.0, distance_cm);
  double least = std::max(0.0, std::min(*closest_cm, kClosestLookCm));
  for (double along = 0;; along = std::min(along + 1, way)) {
    const point at{robot.x_cm + along * u.x_cm, robot.y_cm + along * u.y_cm};
    least = std::max(0.0, std::min(least, clearance(map, at, radius_cm + least) - radius_cm));
    if (along >= way) {
      break;
    }
  }
  *closest_cm = least;
}

bool sensor_sees(const occupancy_map &map, const pose &robot, double sensor_deg, point person) {
  const double dx = person.x_cm - robot.x_cm;
  const double dy = person.y_cm - robot.y_cm;
  const double distance = std::hypot(dx, dy);
  if (distance > kSensorReachCm) {
    return false;
  }
  if (distance > 1e-9) {
    const double towards = std::atan2(dy, dx) * 180 / kPi;
    double off = std::remainder(towards - (robot.heading_deg + sensor_deg), 360.0);
    if (std::abs(off) > kSensorConeDeg / 2) {
      return false;
    }
    return !(ray_to_wall(map, {robot.x_cm, robot.y_cm}, towards, distance) <= distance);
  }
  return true;
}

}  // namespace sim::world
