/*
 * Keeps one pose for the whole program: turns change the heading, straight moves are projected
 * along it, and a measured wall distance overwrites one coordinate, discarding the drift gathered
 * on that axis. The state is plain doubles without a lock, so calls from several threads need
 * ordering outside.
 */
#include "behaviour/position.h"

#include <cmath>
#include <limits>

namespace {

constexpr double kField = 400.0;
constexpr double kSplit = 200.0;
constexpr double kFullTurn = 360.0;

double x = 0.0;
double y = 0.0;
double dir = 0.0;

}  // namespace

void position_set_coord(double new_x, double new_y, double new_dir) {
  x = new_x;
  y = new_y;
  dir = new_dir;
}

void position_straight(double d) {
  const double theta = dir * M_PI / 180.0;
  double s = 0.0;
  double c = 0.0;
  sincos(theta, &s, &c);
  x = x + c * d;
  y = y + s * d;
}

double position_rotate(double a) {
  double h = a + dir;
  // From 350 a turn of 20 gives 370, stored as 10; from 10 a turn of -20 gives -10, stored as 350.
  if (h >= kFullTurn) {
    h -= kFullTurn;
  }
  dir = h;
  if (h < 0.0) {
    h += kFullTurn;
    dir = h;
  }
  return dir;
}

double position_correct(double d) {
  // The quarter the heading lies in names the wall ahead. A heading outside
  // 0 ... 360 falls in the first test.
  if (dir >= 315.0 || dir < 45.0) {
    dir = 0.0;
    x = kField - d;
    return x;
  }
  if (dir >= 45.0 && dir < 135.0) {
    dir = 90.0;
    // With heading 100 and d 120, the heading becomes 90 and y 280, while x keeps its estimate.
    y = kField - d;
    return y;
  }
  if (dir >= 135.0 && dir < 225.0) {
    dir = 180.0;
    x = d;
    return x;
  }
  if (dir >= 225.0 && dir < 315.0) {
    dir = 270.0;
    y = d;
    return y;
  }
  return std::numeric_limits<double>::quiet_NaN();  // the heading is not a number
}

void position_get_coord(double *out_x, double *out_y, double *out_dir) {
  *out_x = x;
  *out_y = y;
  *out_dir = dir;
}

char position_get_area() {
  if (x <= kSplit && y <= kSplit) {
    return 'A';
  }
  if (x > kSplit && y <= kSplit) {
    return 'B';
  }
  if (x > kSplit && y > kSplit) {
    return 'C';
  }
  if (x <= kSplit && y > kSplit) {
    return 'D';
  }
  return '?';
}
