// The picture of a run as one SVG document. World coordinates (cm, y up)
// are drawn inside one flipped group, so north is up; every piece of text is
// placed outside it at coordinates computed here, so no text is mirrored.
// Text and marks are sized for the picture's width, and what happened many
// times at one place is drawn once there with its count.
// Numbers are written with std::to_chars, which ignores the locale, so the
// same log always gives the same bytes.
#include "platform/room/picture.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "platform/room/geometry.h"

namespace sim::world {

// A number with a fixed count of decimals, never "-0.0", never "nan".
std::string svg_number(double v, int decimals) {
  if (!std::isfinite(v)) {
    v = 0;
  }
  v = std::clamp(v, -1e9, 1e9);
  char buf[48];
  const auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, decimals);
  std::string s(buf, r.ptr);
  if (s[0] == '-' && s.find_first_not_of("-0.") == std::string::npos) {
    s.erase(0, 1);
  }
  return s;
}

// Text for XML: the five special characters escaped, control characters
// and bytes that are not well-formed UTF-8 replaced by '?', since either
// would make the document unreadable.
std::string xml_text(const std::string &s) {
  std::string out;
  const auto byte = [&](std::size_t i) { return static_cast<std::uint8_t>(s[i]); };
  for (std::size_t i = 0; i < s.size();) {
    const std::uint8_t b = byte(i);
    if (b < 0x80) {
      switch (b) {
        case '&':
          out += "&amp;";
          break;
        case '<':
          out += "&lt;";
          break;
        case '>':
          out += "&gt;";
          break;
        case '"':
          out += "&quot;";
          break;
        case '\'':
          out += "&apos;";
          break;
        default:
          out += (b < 0x20 || b == 0x7f) ? '?' : static_cast<char>(b);
      }
      ++i;
      continue;
    }
    std::size_t len = b >= 0xf0 && b <= 0xf4 ? 4 : b >= 0xe0 ? 3 : b >= 0xc2 && b <= 0xdf ? 2 : 0;
    if (b >= 0xf5) {
      len = 0;
    }
    bool ok = len > 0 && i + len <= s.size();
    for (std::size_t k = 1; ok && k < len; ++k) {
      ok = (byte(i + k) & 0xc0) == 0x80;
    }
    // No overlong forms, no surrogates, nothing above U+10FFFF.
    if (ok && len == 3) {
      const std::uint8_t c = byte(i + 1);
      ok = !(b == 0xe0 && c < 0xa0) && !(b == 0xed && c >= 0xa0);
    } else if (ok && len == 4) {
      const std::uint8_t c = byte(i + 1);
      ok = !(b == 0xf0 && c < 0x90) && !(b == 0xf4 && c >= 0x90);
    }
    if (ok) {
      out.append(s, i, len);
      i += len;
    } else {
      out += '?';
      ++i;
    }
  }
  return out;
}

namespace {


// The palette. The four activities are from Okabe and Ito's set, which
// stays distinct with the common colour-vision deficiencies.
constexpr const char *kPage = "#ffffff";
constexpr const char *kFree = "#f4f1ea";
constexpr const char *kWall = "#3b3f4a";
constexpr const char *kGrid = "#d5d0c5";
constexpr const char *kFrame = "#9a968e";
constexpr const char *kPatrol = "#0072b2";
constexpr const char *kAvoidance = "#e69f00";
constexpr const char *kWarning = "#cc79a7";
constexpr const char *kStopped = "#7f7f7f";
constexpr const char *kStart = "#009e73";
constexpr const char *kStartEdge = "#005a41";
constexpr const char *kEnd = "#222222";
constexpr const char *kPhoto = "#f0e442";
constexpr const char *kBump = "#e41a1c";
constexpr const char *kHeld = "#d55e00";  // Okabe and Ito's vermillion, on an octagon
constexpr const char *kPerson = "#8c510a";
constexpr const char *kCone = "#56b4e9";
constexpr const char *kText = "#222222";

// Sizes in px on the page at the smallest, whatever the scale of the map;
// text and marks grow with a larger map (kDesignMapPx).
using page::kAxisRoom;
using page::kBelowRoom;
using page::kGridCm;
using page::kLegendGap;
using page::kLegendRow;
using page::kPad;
using page::kTitleRoom;
constexpr double kLegendWidth = 250;
constexpr int kLegendRows = 16;
constexpr double kMaxPxPerCm = 2;  // a 4 m room is 800 px wide
constexpr double kMaxMapWidthPx = 2200;
constexpr double kMaxMapHeightPx = 1600;
// Text and marks are sized for a map of up to this many px across (or two
// thirds of it high); on a larger map they grow with it, so that they keep
// their size against the map once the picture is shrunk to fit a screen, up
// to kMaxGrowth times, which keeps the page within 3000 px across.
constexpr double kDesignMapPx = 1000;
constexpr double kMaxGrowth = 2.2;
// A front ranger that read this near was why the robot avoided (the watch
// loop's reach for an obstacle); its beam is drawn out to what it read.
constexpr int kObstacleReachCm = 50;
// The marks' half sizes, px at the smallest: a photo stop's diamond and a
// bump's cross, and the octagon of a held move, larger so that it shows
// round the others.
constexpr double kMarkPx = 8;
constexpr double kHeldMarkPx = 12;

double round_to(double v, double step) { return std::round(v / step) * step; }


struct extent {
  double min_x = 0, min_y = 0, max_x = 0, max_y = 0;
  bool any = false;
  void add(double x, double y, double margin = 0) {
    if (!std::isfinite(x) || !std::isfinite(y)) {
      return;
    }
    x = std::clamp(x, -1e7, 1e7);
    y = std::clamp(y, -1e7, 1e7);
    if (!any) {
      min_x = max_x = x;
      min_y = max_y = y;
      any = true;
    }
    min_x = std::min(min_x, x - margin);
    max_x = std::max(max_x, x + margin);
    min_y = std::min(min_y, y - margin);
    max_y = std::max(max_y, y + margin);
  }
};

// The corner (cx, cy) of the grid (cells, may be the far edge) in the map's
// frame: scaled by the cell size, turned by the origin's yaw, moved to it.
void cell_corner(const occupancy_map &m, double cx, double cy, double *x, double *y) {
  const double a = m.origin_yaw_deg * kPi / 180;
  const double lx = cx * m.resolution_cm;
  const double ly = cy * m.resolution_cm;
  *x = m.origin_x_cm + lx * std::cos(a) - ly * std::sin(a);
  *y = m.origin_y_cm + lx * std::sin(a) + ly * std::cos(a);
}

bool has_cells(const occupancy_map &m) { return m.width > 0 && m.height > 0 && m.resolution_cm > 0; }

// What the picture covers: the whole map and everything the log placed,
// the robot's disc included; a metre square round the origin when empty.
extent world_extent(const occupancy_map &m, const run_log &log, double radius) {
  extent e;
  if (has_cells(m)) {
    for (const auto &[cx, cy] : {std::pair<int, int>{0, 0}, {m.width, 0}, {0, m.height}, {m.width, m.height}}) {
      double x = 0, y = 0;
      cell_corner(m, cx, cy, &x, &y);
      e.add(x, y);
    }
  }
  e.add(log.start.x_cm, log.start.y_cm, radius);
  e.add(log.end.x_cm, log.end.y_cm, radius);
  for (const auto &p : log.path) {
    e.add(p.at.x_cm, p.at.y_cm, radius);
  }
  for (const auto &s : log.photo_stops) {
    e.add(s.at.x_cm, s.at.y_cm, radius);
  }
  for (const auto &d : log.detections) {
    e.add(d.robot.x_cm, d.robot.y_cm, radius);
    e.add(d.person_x_cm, d.person_y_cm);
  }
  for (const auto &a : log.avoidances) {
    e.add(a.robot.x_cm, a.robot.y_cm, radius);
  }
  for (const auto &b : log.bumps) {
    e.add(b.robot.x_cm, b.robot.y_cm, radius);
  }
  for (const auto &h : log.holds) {
    e.add(h.robot.x_cm, h.robot.y_cm, radius);
  }
  for (const auto &p : log.people) {
    for (const auto &[x, y] : p.points) {
      e.add(x, y);
    }
  }
  if (!e.any) {
    e.add(0, 0);
  }
  // At least a metre each way, so an empty or one-point picture has a room.
  for (auto [lo, hi] : {std::pair<double *, double *>{&e.min_x, &e.max_x}, {&e.min_y, &e.max_y}}) {
    if (*hi - *lo < kGridCm) {
      const double mid = (*hi + *lo) / 2;
      *lo = mid - kGridCm / 2;
      *hi = mid + kGridCm / 2;
    }
    *lo = std::floor(*lo * 10) / 10;
    *hi = std::ceil(*hi * 10) / 10;
  }
  return e;
}

using layout = page_layout;

// title_px: how wide the title is at the smallest size.
layout make_layout(const extent &e, double title_px) {
  return lay_out_page({e.min_x, e.min_y, e.max_x, e.max_y}, title_px, kLegendRows, kLegendWidth);
}

// Whether the metre grid shows at all: not once a metre is a few pixels
// (a floor of more than half a kilometre), which also bounds its lines.
bool grid_shows(const layout &l) { return kGridCm * l.scale >= 4; }

// The step between labelled grid lines, in grid lines, so labels keep apart.
int label_step(const layout &l) { return std::max(1, static_cast<int>(std::ceil(30 * l.u / (kGridCm * l.scale)))); }

// A document under construction.
class svg {
 public:
  explicit svg(const layout &l) : l_(l) {}
  std::string &out() { return out_; }

  // World point, cm, with one decimal (a millimetre).
  std::string pt(double x, double y) const { return svg_number(x, 1) + "," + svg_number(y, 1); }
  // A page size in px as a world size, cm.
  std::string w(double px) const { return svg_number(l_.cm(px), 2); }

  void polyline(const std::vector<std::pair<double, double>> &pts, const char *colour, double width_px,
                const std::string &extra = "") {
    out_ += "<polyline points=\"";
    std::string last;
    for (const auto &[x, y] : pts) {
      const std::string p = pt(x, y);
      if (p == last) {
        continue;
      }
      if (!last.empty()) {
        out_ += ' ';
      }
      out_ += p;
      last = p;
    }
    out_ += "\" fill=\"none\" stroke=\"" + std::string(colour) + "\" stroke-width=\"" + w(width_px) +
            "\" stroke-linejoin=\"round\" stroke-linecap=\"round\"" + extra + "/>\n";
  }

  void circle(double x, double y, double r_cm, const std::string &paint) {
    out_ += "<circle cx=\"" + svg_number(x, 1) + "\" cy=\"" + svg_number(y, 1) + "\" r=\"" + svg_number(r_cm, 2) + "\" " + paint + "/>\n";
  }

  // A wedge from (ax, ay): radius r, centred on centre_deg, open_deg wide.
  void wedge(double ax, double ay, double centre_deg, double open_deg, double r, const std::string &paint) {
    open_deg = std::clamp(open_deg, 1.0, 360.0);
    if (open_deg >= 359.9) {
      circle(ax, ay, r, paint);
      return;
    }
    const double a1 = (centre_deg - open_deg / 2) * kPi / 180;
    const double a2 = (centre_deg + open_deg / 2) * kPi / 180;
    const std::string rr = svg_number(r, 1);
    // Counter-clockwise from a1 to a2 in the world's y-up frame: the
    // positive-angle sweep of SVG's user space.
    out_ += "<path d=\"M" + pt(ax, ay) + " L" + pt(ax + r * std::cos(a1), ay + r * std::sin(a1)) + " A" + rr + "," +
            rr + " 0 " + (open_deg > 180 ? "1" : "0") + ",1 " + pt(ax + r * std::cos(a2), ay + r * std::sin(a2)) +
            " Z\" " + paint + "/>\n";
  }

  // Text at a page position, px, on a white halo so that it reads over
  // lines and walls alike.
  void text(double x, double y, const std::string &s, double size_px, const char *anchor = "start", bool bold = false,
            const char *colour = kText) {
    const std::string attrs = "x=\"" + svg_number(x, 1) + "\" y=\"" + svg_number(y, 1) + "\" font-size=\"" + svg_number(size_px, 1) +
                              "\" text-anchor=\"" + anchor + "\"" + (bold ? " font-weight=\"bold\"" : "");
    const std::string body = xml_text(s);
    out_ += "<text " + attrs + " fill=\"none\" stroke=\"" + kPage + "\" stroke-width=\"" + svg_number(size_px / 4, 1) +
            "\" stroke-linejoin=\"round\">" + body + "</text>\n";
    out_ += "<text " + attrs + " fill=\"" + colour + "\">" + body + "</text>\n";
  }

  // A count on a rounded tag centred at a page position, px.
  void badge(double cx, double cy, const std::string &s, double size_px, const char *paper, const char *ink) {
    out_ += badge_markup(cx, cy, s, size_px, paper, ink);
  }
  static std::string badge_markup(double cx, double cy, const std::string &s, double size_px, const char *paper,
                                  const char *ink) {
    const double w = badge_width(s, size_px);
    const double h = 1.3 * size_px;
    return "<rect x=\"" + svg_number(cx - w / 2, 1) + "\" y=\"" + svg_number(cy - h / 2, 1) + "\" width=\"" + svg_number(w, 1) +
            "\" height=\"" + svg_number(h, 1) + "\" rx=\"" + svg_number(h / 3, 1) + "\" fill=\"" + paper + "\" stroke=\"" + kPage +
            "\" stroke-width=\"" + svg_number(size_px / 8, 1) + "\"/>\n" +
           "<text x=\"" + svg_number(cx, 1) + "\" y=\"" + svg_number(cy + 0.36 * size_px, 1) + "\" font-size=\"" + svg_number(size_px, 1) +
            "\" text-anchor=\"middle\" font-weight=\"bold\" fill=\"" + ink + "\">" + xml_text(s) + "</text>\n";
  }

  // About 0.62 em a character, and a little room each side.
  static double badge_width(const std::string &s, double size_px) {
    const auto chars =
        std::count_if(s.begin(), s.end(), [](char c) { return (static_cast<std::uint8_t>(c) & 0xc0) != 0x80; });
    return (0.62 * static_cast<double>(chars) + 0.6) * size_px;
  }

 private:
  const layout &l_;
  std::string out_;
};

std::string fill(const char *colour, double opacity = 1) {
  return "fill=\"" + std::string(colour) + "\"" + (opacity < 1 ? " fill-opacity=\"" + svg_number(opacity, 2) + "\"" : "");
}

std::string stroke(const char *colour, const std::string &width, const std::string &extra = "") {
  return "stroke=\"" + std::string(colour) + "\" stroke-width=\"" + width + "\"" + extra;
}

// The walls as one path of rectangles in cell units: runs of wall along a
// row, grown upwards while the rows above have the same run. One path, so
// no seams show between neighbouring rectangles.
std::string wall_path(const occupancy_map &m) {
  const std::size_t cells = static_cast<std::size_t>(m.width) * static_cast<std::size_t>(m.height);
  const auto wall = [&](int cx, int cy) {
    const std::size_t i =
        static_cast<std::size_t>(cy) * static_cast<std::size_t>(m.width) + static_cast<std::size_t>(cx);
    return i >= cells || i >= m.wall.size() || m.wall[i] != 0;
  };
  std::string d;
  const auto emit = [&](int x0, int x1, int y0, int y1) {
    d += "M" + std::to_string(x0) + " " + std::to_string(y0) + "h" + std::to_string(x1 - x0) + "v" +
         std::to_string(y1 - y0) + "h" + std::to_string(x0 - x1) + "z";
  };
  std::map<std::pair<int, int>, int> open;  // run [x0, x1) -> the row it began in
  for (int cy = 0; cy <= m.height; ++cy) {
    std::map<std::pair<int, int>, int> next;
    for (int cx = 0; cy < m.height && cx < m.width;) {
      if (!wall(cx, cy)) {
        ++cx;
        continue;
      }
      const int x0 = cx;
      while (cx < m.width && wall(cx, cy)) {
        ++cx;
      }
      const auto run = std::make_pair(x0, cx);
      const auto it = open.find(run);
      next[run] = it != open.end() ? it->second : cy;
      if (it != open.end()) {
        open.erase(it);
      }
    }
    for (const auto &[run, y0] : open) {
      emit(run.first, run.second, y0, cy);
    }
    open = std::move(next);
  }
  return d;
}

const char *colour_of(activity a) {
  switch (a) {
    case activity::patrol:
      return kPatrol;
    case activity::avoidance:
      return kAvoidance;
    case activity::warning:
      return kWarning;
    case activity::stopped:
      return kStopped;
  }
  return kStopped;
}

// The robot's disc with an arrow along its heading that starts off the
// centre, so the disc's own colour shows there.
void robot_disc(svg &s, const layout &l, const pose &p, double r, const std::string &paint, const char *arrow) {
  s.circle(p.x_cm, p.y_cm, r, paint);
  const double a = p.heading_deg * kPi / 180;
  const double ux = std::cos(a), uy = std::sin(a);
  const auto at = [&](double along, double across) {
    return s.pt(p.x_cm + along * ux - across * uy, p.y_cm + along * uy + across * ux);
  };
  const double head = std::max(0.45 * r, l.cm(7));
  s.out() += "<path d=\"M" + at(0.4 * r, 0) + " L" + at(1.5 * r, 0) + "\" fill=\"none\" " +
             stroke(arrow, s.w(2.5), " stroke-linecap=\"round\"") + "/>\n";
  s.out() += "<path d=\"M" + at(1.5 * r + head, 0) + " L" + at(1.5 * r, head / 2) + " L" + at(1.5 * r, -head / 2) +
             " Z\" " + fill(arrow) + "/>\n";
}

std::string diamond(const svg &s, double x, double y, double d) {
  return "M" + s.pt(x, y + d) + " L" + s.pt(x + d, y) + " L" + s.pt(x, y - d) + " L" + s.pt(x - d, y) + " Z";
}

std::string cross(const svg &s, double x, double y, double d) {
  return "M" + s.pt(x - d, y - d) + " L" + s.pt(x + d, y + d) + " M" + s.pt(x - d, y + d) + " L" + s.pt(x + d, y - d);
}

// A stop sign's octagon of circumradius d round (x, y), and the bar across it.
std::string octagon(const svg &s, double x, double y, double d) {
  std::string p;
  for (int k = 0; k < 8; ++k) {
    const double a = (22.5 + 45 * k) * kPi / 180;
    p += (k == 0 ? "M" : " L") + s.pt(x + d * std::cos(a), y + d * std::sin(a));
  }
  return p + " Z";
}

std::string bar(const svg &s, double x, double y, double d) {
  const double hw = 0.58 * d, hh = 0.17 * d;
  return "M" + s.pt(x - hw, y - hh) + " L" + s.pt(x + hw, y - hh) + " L" + s.pt(x + hw, y + hh) + " L" +
         s.pt(x - hw, y + hh) + " Z";
}

// Marks gathered by place, in the order they happened: each joins the
// nearest place kept so far within `within` cm of it, or begins a new place.
// A place is drawn as its first mark, with the count of all of them.
struct place {
  std::size_t first;                 // the mark it is drawn as
  std::vector<std::size_t> members;  // every mark there, in order, the first too
  int count() const { return static_cast<int>(members.size()); }
};

std::vector<place> places_of(const std::vector<const pose *> &marks, double within) {
  std::vector<place> kept;
  for (std::size_t i = 0; i < marks.size(); ++i) {
    place *nearest = nullptr;
    double best = within;
    for (place &p : kept) {
      const double d = std::hypot(marks[i]->x_cm - marks[p.first]->x_cm, marks[i]->y_cm - marks[p.first]->y_cm);
      if (d <= best) {
        best = d;
        nearest = &p;
      }
    }
    if (nearest != nullptr) {
      nearest->members.push_back(i);
    } else {
      kept.push_back({i, {i}});
    }
  }
  return kept;
}

template <class Mark>
std::vector<const pose *> poses_of(const std::vector<Mark> &marks, pose Mark::*at) {
  std::vector<const pose *> out;
  for (const Mark &m : marks) {
    out.push_back(&(m.*at));
  }
  return out;
}

// Avoidances, held moves and photo stops within the robot's diameter of
// one already drawn are at the same place: one fan or mark, with a count.
double place_within(double radius) { return 2 * radius; }

// What a presence sensor can see of its cone: the cone cut at the first wall
// along each ray from the robot's centre, the line of sight by which the
// sensor itself decides. Rays a degree apart, and halfway between two more
// rays while the end of the one between leaves the straight line between
// theirs by more than tol_cm (the corner of a wall, the edge of a doorway),
// down to a thirty-second of a degree. Where the sight reaches the cone's
// end, the outline follows its arc.
std::string visible_cone(const svg &s, const occupancy_map &m, const pose &robot, double centre_deg, double open_deg,
                         double reach_cm, double tol_cm) {
  struct ray_end {
    double deg;
    double cm;
    double x, y;
  };
  const point from{robot.x_cm, robot.y_cm};
  const auto cast = [&](double deg) {
    const double cm = std::min(ray_to_wall(m, from, deg, reach_cm), reach_cm);
    const double a = deg * kPi / 180;
    return ray_end{deg, cm, from.x_cm + cm * std::cos(a), from.y_cm + cm * std::sin(a)};
  };
  std::vector<ray_end> ends;
  const auto refine = [&](const auto &self, const ray_end &a, const ray_end &b, int depth) -> void {
    if (depth >= 5) {
      return;
    }
    const ray_end mid = cast((a.deg + b.deg) / 2);
    const double dx = b.x - a.x, dy = b.y - a.y;
    const double len = std::hypot(dx, dy);
    const double off = len > 1e-9 ? std::abs((mid.x - a.x) * dy - (mid.y - a.y) * dx) / len
                                  : std::hypot(mid.x - a.x, mid.y - a.y);
    if (off <= tol_cm) {
      return;
    }
    self(self, a, mid, depth + 1);
    ends.push_back(mid);
    self(self, mid, b, depth + 1);
  };
  const int n = std::max(1, static_cast<int>(std::ceil(open_deg)));
  const double first = centre_deg - open_deg / 2;
  ends.push_back(cast(first));
  for (int i = 1; i <= n; ++i) {
    const ray_end next = cast(first + open_deg * i / n);
    const ray_end prev = ends.back();
    refine(refine, prev, next, 0);
    ends.push_back(next);
  }
  const auto at_reach = [&](const ray_end &e) { return e.cm >= reach_cm - 1e-9; };
  const std::string r = svg_number(reach_cm, 1);
  std::string d = "M" + s.pt(from.x_cm, from.y_cm) + " L" + s.pt(ends[0].x, ends[0].y);
  std::size_t arc_from = 0;
  for (std::size_t i = 1; i < ends.size(); ++i) {
    const bool arc = at_reach(ends[i - 1]) && at_reach(ends[i]);
    if (arc && i + 1 < ends.size() && at_reach(ends[i + 1])) {
      continue;  // one arc for the whole run at the cone's end
    }
    if (arc) {
      d += " A" + r + "," + r + " 0 " + (ends[i].deg - ends[arc_from].deg > 180 ? "1" : "0") + ",1 " +
           s.pt(ends[i].x, ends[i].y);
    } else {
      d += " L" + s.pt(ends[i].x, ends[i].y);
    }
    arc_from = i;
  }
  return d + " Z";
}

void draw_path(svg &s, const layout &l, const std::vector<path_point> &path) {
  // Segment i runs from point i to point i + 1 in point i's activity; runs
  // of one activity make one polyline. A run that goes nowhere (stopped, or
  // turning on the spot) shows as a dot, drawn over the lines. Under it all,
  // a pale casing keeps the path apart from the fans and cones beneath.
  std::vector<std::pair<double, double>> all;
  for (const path_point &p : path) {
    all.emplace_back(p.at.x_cm, p.at.y_cm);
  }
  if (all.size() > 1) {
    s.polyline(all, kPage, 6, " stroke-opacity=\"0.85\"");
  }
  std::vector<std::pair<const char *, std::pair<double, double>>> dots;
  for (std::size_t k = 0; k < path.size();) {
    std::size_t j = k;
    while (j + 1 < path.size() && path[j + 1].doing == path[k].doing) {
      ++j;
    }
    const std::size_t last = std::min(j + 1, path.size() - 1);
    std::vector<std::pair<double, double>> pts;
    for (std::size_t i = k; i <= last; ++i) {
      pts.emplace_back(path[i].at.x_cm, path[i].at.y_cm);
    }
    const char *colour = colour_of(path[k].doing);
    const std::string first = s.pt(pts.front().first, pts.front().second);
    const bool still =
        std::all_of(pts.begin(), pts.end(), [&](const auto &p) { return s.pt(p.first, p.second) == first; });
    if (still) {
      dots.push_back({colour, pts.front()});
    } else {
      s.polyline(pts, colour, 3);
    }
    k = j + 1;
  }
  for (const auto &[colour, p] : dots) {
    s.circle(p.first, p.second, l.cm(3.5), fill(colour));
  }
}

// One fan a place: the robot's disc and its front rangers' beams as they
// read when it first avoided there. A beam that read an obstacle goes out
// to it; one that read farther, or nothing, is a short dashed stub.
void draw_avoidances(svg &s, const layout &l, const run_log &log, double radius) {
  std::string &o = s.out();
  o += "<g id=\"avoidances\">\n";
  for (const place &p : places_of(poses_of(log.avoidances, &avoidance::robot), place_within(radius))) {
    const avoidance &a = log.avoidances[p.first];
    s.circle(a.robot.x_cm, a.robot.y_cm, radius, "fill=\"none\" " + stroke(kAvoidance, s.w(1.5)));
    for (const auto &ray : a.fan) {
      const double deg = a.robot.heading_deg + ray.mount_deg;
      const double ax = a.robot.x_cm + radius * std::cos(deg * kPi / 180);
      const double ay = a.robot.y_cm + radius * std::sin(deg * kPi / 180);
      if (ray.reading_cm > 0 && ray.reading_cm <= kObstacleReachCm) {
        s.wedge(ax, ay, deg, a.cone_deg, ray.reading_cm, fill(kAvoidance, 0.3) + " " + stroke(kAvoidance, s.w(1)));
      } else {
        s.wedge(ax, ay, deg, a.cone_deg, l.cm(16),
                "fill=\"none\" " + stroke(kAvoidance, s.w(1), " stroke-dasharray=\"" + s.w(3) + "," + s.w(2) + "\""));
      }
    }
  }
  o += "</g>\n";
}

void draw_world(svg &s, const layout &l, const occupancy_map &m, const run_log &log, double radius) {
  const page_area &e = l.world;
  std::string &o = s.out();
  o += "<g id=\"world\" transform=\"translate(" + svg_number(l.left, 1) + "," + svg_number(l.top + l.map_h, 1) + ") scale(" +
       svg_number(l.scale, 6) + "," + svg_number(-l.scale, 6) + ") translate(" + svg_number(-e.min_x, 1) + "," + svg_number(-e.min_y, 1) + ")\">\n";
  o += "<clipPath id=\"extent\"><rect x=\"" + svg_number(e.min_x, 1) + "\" y=\"" + svg_number(e.min_y, 1) + "\" width=\"" +
       svg_number(e.max_x - e.min_x, 1) + "\" height=\"" + svg_number(e.max_y - e.min_y, 1) + "\"/></clipPath>\n";
  o += "<g clip-path=\"url(#extent)\">\n";

  const std::string cells = "<g transform=\"translate(" + svg_number(m.origin_x_cm, 1) + "," + svg_number(m.origin_y_cm, 1) +
                            ") rotate(" + svg_number(m.origin_yaw_deg, 2) + ") scale(" + svg_number(m.resolution_cm, 3) + ")\">";
  if (has_cells(m)) {
    o += cells + "<rect width=\"" + std::to_string(m.width) + "\" height=\"" + std::to_string(m.height) + "\" " +
         fill(kFree) + "/></g>\n";
  }

  // The metre grid, in the map's frame.
  if (grid_shows(l)) {
    std::string grid;
    for (long k = static_cast<long>(std::ceil(e.min_x / kGridCm)); k * kGridCm <= e.max_x; ++k) {
      grid += "M" + s.pt(k * kGridCm, e.min_y) + " V" + svg_number(e.max_y, 1);
    }
    for (long k = static_cast<long>(std::ceil(e.min_y / kGridCm)); k * kGridCm <= e.max_y; ++k) {
      grid += "M" + s.pt(e.min_x, k * kGridCm) + " H" + svg_number(e.max_x, 1);
    }
    o += "<path d=\"" + grid + "\" fill=\"none\" " + stroke(kGrid, s.w(1)) + "/>\n";
  }

  // The cones and fans go under the walls and the path, so that both stay
  // in plain sight over them.
  o += "<g id=\"cones\">\n";
  const std::string cone_paint = fill(kCone, 0.1) + " " + stroke(kCone, s.w(1), " stroke-opacity=\"0.7\"");
  for (const auto &d : log.detections) {
    const double centre = d.robot.heading_deg + d.sensor_deg;
    // Cut by the walls where the pose is on the map's scale; a wild one is
    // drawn whole, as the wedge writes every number within bounds.
    const bool on_map = std::abs(d.robot.x_cm) < 1e6 && std::abs(d.robot.y_cm) < 1e6 && std::isfinite(centre);
    if (has_cells(m) && on_map) {
      o += "<path d=\"" +
           visible_cone(s, m, d.robot, centre, std::clamp(d.cone_deg, 1.0, 359.0), std::clamp(d.range_cm, 1.0, 1e5),
                        std::max(l.cm(1.5), m.resolution_cm)) +
           "\" " + cone_paint + " stroke-linejoin=\"round\"/>\n";
    } else {
      s.wedge(d.robot.x_cm, d.robot.y_cm, centre, d.cone_deg, d.range_cm, cone_paint);
    }
  }
  o += "</g>\n";

  draw_avoidances(s, l, log, radius);

  if (has_cells(m)) {
    o += cells + "<path d=\"" + wall_path(m) + "\" " + fill(kWall) + "/></g>\n";
  }

  for (const auto &p : log.people) {
    if (p.points.size() > 1) {
      s.polyline(p.points, kPerson, 2, " stroke-dasharray=\"" + s.w(7) + "," + s.w(4) + "\"");
    }
  }

  draw_path(s, l, log.path);

  robot_disc(s, l, log.start, radius, fill(kStart) + " " + stroke(kStartEdge, s.w(1.5)), kStartEdge);
  robot_disc(s, l, log.end, radius, fill(kPage, 0.55) + " " + stroke(kEnd, s.w(2)), kEnd);

  // The marks of what happened at a place, the larger under the smaller so
  // that all show where they meet: a held move's octagon, a bump's cross
  // over it, a photo stop's diamond on top, so that its number is its own.
  o += "<g id=\"holds\">\n";
  for (const place &p : places_of(poses_of(log.holds, &guarded_move::robot), place_within(radius))) {
    const pose &at = log.holds[p.first].robot;
    o += "<path d=\"" + octagon(s, at.x_cm, at.y_cm, l.cm(kHeldMarkPx)) + "\" " + fill(kHeld) + " " +
         stroke(kPage, s.w(1.5)) + "/>\n";
    o += "<path d=\"" + bar(s, at.x_cm, at.y_cm, l.cm(kHeldMarkPx)) + "\" " + fill(kPage) + "/>\n";
  }
  o += "</g>\n<g id=\"bumps\">\n";
  for (const auto &b : log.bumps) {
    const std::string d = cross(s, b.robot.x_cm, b.robot.y_cm, l.cm(kMarkPx));
    o += "<path d=\"" + d + "\" fill=\"none\" " + stroke(kPage, s.w(6), " stroke-linecap=\"round\"") + "/>\n";
    o += "<path d=\"" + d + "\" fill=\"none\" " + stroke(kBump, s.w(3.5), " stroke-linecap=\"round\"") + "/>\n";
  }
  o += "</g>\n<g id=\"photo-stops\">\n";
  for (const place &p : places_of(poses_of(log.photo_stops, &photo_stop::at), place_within(radius))) {
    const pose &at = log.photo_stops[p.first].at;
    o += "<path d=\"" + diamond(s, at.x_cm, at.y_cm, l.cm(kMarkPx)) + "\" " + fill(kPhoto) + " " +
         stroke(kText, s.w(1.2)) + "/>\n";
  }
  o += "</g>\n";

  // People over the photo stops: someone standing where the robot later
  // stops for a photograph stays in sight.
  for (const auto &p : log.people) {
    if (!p.points.empty()) {
      s.circle(p.points.front().first, p.points.front().second, l.cm(4),
               "fill=\"" + std::string(kPage) + "\" " + stroke(kPerson, s.w(2)));
      s.circle(p.points.back().first, p.points.back().second, l.cm(3.5), fill(kPerson));
    }
  }
  for (const auto &d : log.detections) {
    s.circle(d.person_x_cm, d.person_y_cm, l.cm(5), fill(kPerson) + " " + stroke(kPage, s.w(1.5)));
  }

  o += "</g>\n</g>\n";
}

void draw_axes_and_scale(svg &s, const layout &l) {
  const page_area &e = l.world;
  const double u = l.u;
  std::string &o = s.out();
  o += "<rect x=\"" + svg_number(l.left, 1) + "\" y=\"" + svg_number(l.top, 1) + "\" width=\"" + svg_number(l.map_w, 1) + "\" height=\"" +
       svg_number(l.map_h, 1) + "\" fill=\"none\" " + stroke(kFrame, svg_number(u, 2)) + "/>\n";
  if (grid_shows(l)) {
    const int step = label_step(l);
    for (long k = static_cast<long>(std::ceil(e.min_x / kGridCm)); k * kGridCm <= e.max_x; ++k) {
      if (k % step == 0) {
        s.text(l.x(k * kGridCm), l.top + l.map_h + 15 * u, std::to_string(k), 11 * u, "middle");
      }
    }
    for (long k = static_cast<long>(std::ceil(e.min_y / kGridCm)); k * kGridCm <= e.max_y; ++k) {
      if (k % step == 0) {
        s.text(l.left - 6 * u, l.y(k * kGridCm) + 4 * u, std::to_string(k), 11 * u, "end");
      }
    }
  }
  // The scale bar: one metre, with end ticks.
  const double x0 = l.left;
  const double x1 = l.left + kGridCm * l.scale;
  const double y = l.top + l.map_h + 42 * u;
  o += "<path d=\"M" + svg_number(x0, 1) + "," + svg_number(y - 5 * u, 1) + " V" + svg_number(y, 1) + " H" + svg_number(x1, 1) + " V" +
       svg_number(y - 5 * u, 1) + "\" fill=\"none\" " + stroke(kText, svg_number(2 * u, 2)) + "/>\n";
  s.text((x0 + x1) / 2, y - 8 * u, "1 m", 12 * u, "middle");
  if (grid_shows(l)) {
    s.text(x1 + 10 * u, y + u, "grid lines every metre, numbered in metres", 11 * u);
  }
}

// Where the labels go: each beside what it names, in the first of eight
// directions round the one it prefers that covers least of the marks and
// the labels placed before it. Page px, y down.
class label_room {
 public:
  struct box {
    double x0, y0, x1, y1;
  };

  void block(double cx, double cy, double half_w, double half_h) {
    taken_.push_back({cx - half_w, cy - half_h, cx + half_w, cy + half_h});
  }

  // The centre of a w x h label beside the square of half side gap round
  // (x, y); preferred_deg turns from east towards south.
  std::pair<double, double> place(double x, double y, double gap, double w, double h, double preferred_deg) {
    std::pair<double, double> best{x, y};
    box best_box{};
    double least = -1;
    for (const int k : {0, 1, -1, 2, -2, 3, -3, 4}) {
      const double a = (preferred_deg + 45 * k) * kPi / 180;
      const double dx = std::cos(a), dy = std::sin(a);
      // Out along the direction until the label clears the square of half
      // side gap round the point, on one axis or the other.
      const double push = std::min(std::abs(dx) > 1e-9 ? (gap + w / 2) / std::abs(dx) : 1e9,
                                   std::abs(dy) > 1e-9 ? (gap + h / 2) / std::abs(dy) : 1e9);
      const double cx = x + push * dx, cy = y + push * dy;
      const box b{cx - w / 2, cy - h / 2, cx + w / 2, cy + h / 2};
      double covered = 0;
      for (const box &t : taken_) {
        covered += std::max(0.0, std::min(b.x1, t.x1) - std::max(b.x0, t.x0)) *
                   std::max(0.0, std::min(b.y1, t.y1) - std::max(b.y0, t.y0));
      }
      if (least < 0 || covered < least - 1e-9) {
        least = covered;
        best = {cx, cy};
        best_box = b;
        if (covered <= 0) {
          break;
        }
      }
    }
    taken_.push_back(best_box);
    return best;
  }

 private:
  std::vector<box> taken_;
};

// How wide a line of text is, about: 0.62 em a character.
double text_width(const std::string &s, double size_px) { return svg::badge_width(s, size_px) - 0.6 * size_px; }

// Text centred on a label's place; its height counts the halo.
void place_text(svg &s, label_room &room, double x, double y, double gap, double preferred_deg,
                const std::string &label, double size_px, bool bold, const char *colour) {
  const auto [cx, cy] = room.place(x, y, gap, text_width(label, size_px) + size_px / 4, 1.05 * size_px, preferred_deg);
  s.text(cx, cy + 0.36 * size_px, label, size_px, "middle", bold, colour);
}

std::string times(int count) { return "\u00d7" + std::to_string(count); }

// The numbers of the photo stops at a place, in order, a run of three or
// more as "first-last": "2, 5-8".
std::string photo_numbers(const std::vector<photo_stop> &stops, const place &p) {
  std::string out;
  for (std::size_t i = 0; i < p.members.size();) {
    std::size_t j = i;
    while (j + 1 < p.members.size() && stops[p.members[j + 1]].number == stops[p.members[j]].number + 1) {
      ++j;
    }
    out += (out.empty() ? "" : ", ") + std::to_string(stops[p.members[i]].number);
    if (j >= i + 2) {
      out += "\u2013" + std::to_string(stops[p.members[j]].number);
    } else if (j == i + 1) {
      out += ", " + std::to_string(stops[p.members[j]].number);
    }
    i = j + 1;
  }
  return out;
}

void draw_labels(svg &s, const layout &l, const run_log &log, double radius) {
  const double u = l.u;
  const double disc = radius * l.scale;
  label_room room;
  // The marks first, so that no label hides one.
  for (const auto *p : {&log.start, &log.end}) {
    room.block(l.x(p->x_cm), l.y(p->y_cm), disc, disc);
  }
  const std::vector<place> photos = places_of(poses_of(log.photo_stops, &photo_stop::at), place_within(radius));
  for (const place &p : photos) {
    room.block(l.x(log.photo_stops[p.first].at.x_cm), l.y(log.photo_stops[p.first].at.y_cm), kMarkPx * u, kMarkPx * u);
  }
  for (const auto &b : log.bumps) {
    room.block(l.x(b.robot.x_cm), l.y(b.robot.y_cm), kMarkPx * u, kMarkPx * u);
  }
  const std::vector<place> held = places_of(poses_of(log.holds, &guarded_move::robot), place_within(radius));
  for (const place &p : held) {
    room.block(l.x(log.holds[p.first].robot.x_cm), l.y(log.holds[p.first].robot.y_cm), kHeldMarkPx * u,
               kHeldMarkPx * u);
  }
  // Then the labels, the most telling first. A pose's label goes behind its
  // disc, away from its heading arrow, the start's to one side and the
  // end's to the other.
  const auto behind = [](const pose &p, double side_deg) { return -(p.heading_deg + 180 + side_deg); };
  place_text(s, room, l.x(log.start.x_cm), l.y(log.start.y_cm), disc + 4 * u, behind(log.start, -45), "start", 12 * u,
             true, kStartEdge);
  place_text(s, room, l.x(log.end.x_cm), l.y(log.end.y_cm), disc + 4 * u, behind(log.end, 45), "end", 12 * u, true,
             kEnd);
  for (const place &p : photos) {
    const pose &at = log.photo_stops[p.first].at;
    place_text(s, room, l.x(at.x_cm), l.y(at.y_cm), (kMarkPx + 2) * u, -45, photo_numbers(log.photo_stops, p),
               12 * u, true, kText);
  }
  for (const auto &p : log.people) {
    if (!p.points.empty()) {
      place_text(s, room, l.x(p.points.front().first), l.y(p.points.front().second), (kMarkPx + 2) * u, 45, p.name,
                 12 * u, false, kPerson);
    }
  }
  // How often the robot was held at a place, and how often it avoided there.
  const double size = 11 * u;
  const auto badge = [&](const pose &at, double gap, double preferred_deg, int count, const char *paper,
                         const char *ink) {
    const std::string label = times(count);
    const auto [cx, cy] =
        room.place(l.x(at.x_cm), l.y(at.y_cm), gap, svg::badge_width(label, size), 1.3 * size, preferred_deg);
    s.badge(cx, cy, label, size, paper, ink);
  };
  for (const place &p : held) {
    if (p.count() > 1) {
      badge(log.holds[p.first].robot, (kHeldMarkPx + 2) * u, 30, p.count(), kHeld, kPage);
    }
  }
  for (const place &p : places_of(poses_of(log.avoidances, &avoidance::robot), place_within(radius))) {
    if (p.count() > 1) {
      badge(log.avoidances[p.first].robot, disc + 2 * u, 180, p.count(), kAvoidance, kText);
    }
  }
}

// The legend, drawn at the smallest size in a group scaled to the picture's.
void draw_legend(svg &s, const layout &l) {
  std::string &o = s.out();
  o += "<g id=\"legend\" transform=\"translate(" + svg_number(l.legend_x, 1) + "," + svg_number(l.top, 1) + ") scale(" + svg_number(l.u, 2) +
       ")\">\n";
  const double x = 0;
  double y = 12;
  const auto row = [&](const std::string &swatch, const char *label) {
    o += swatch;
    s.text(x + 36, y + 4, label, 12);
    y += kLegendRow;
  };
  const auto at = [](double v) { return svg_number(v, 1); };
  const auto line = [&](const char *colour, const std::string &extra = "") {
    return "<path d=\"M" + at(x) + "," + at(y) + " H" + at(x + 26) + "\" " + stroke(colour, "3", extra) +
           " stroke-linecap=\"round\"/>\n";
  };
  s.text(x, y - 2, "Path, by activity", 12, "start", true);
  y += kLegendRow - 4;
  row(line(kPatrol), "patrol");
  row(line(kAvoidance), "avoidance");
  row(line(kWarning), "warning");
  row(line(kStopped), "stopped");
  y += 6;
  row("<circle cx=\"" + at(x + 13) + "\" cy=\"" + at(y) + "\" r=\"7\" " + fill(kStart) + " " +
          stroke(kStartEdge, "1.5") + "/>\n",
      "start pose");
  row("<circle cx=\"" + at(x + 13) + "\" cy=\"" + at(y) + "\" r=\"7\" " + fill(kPage) + " " + stroke(kEnd, "2") +
          "/>\n",
      "end pose");
  row("<path d=\"M" + at(x + 13) + "," + at(y - 7) + " L" + at(x + 20) + "," + at(y) + " L" + at(x + 13) + "," +
          at(y + 7) + " L" + at(x + 6) + "," + at(y) + " Z\" " + fill(kPhoto) + " " + stroke(kText, "1.2") + "/>\n",
      "photo stop");
  row("<path d=\"M" + at(x + 7) + "," + at(y - 6) + " L" + at(x + 19) + "," + at(y + 6) + " M" + at(x + 7) + "," +
          at(y + 6) + " L" + at(x + 19) + "," + at(y - 6) + "\" " + stroke(kBump, "3.5") +
          " stroke-linecap=\"round\"/>\n",
      "bump");
  {
    std::string octagon_d;
    for (int k = 0; k < 8; ++k) {
      const double a = (22.5 + 45 * k) * kPi / 180;
      octagon_d += (k == 0 ? "M" : " L") + at(x + 13 + 8 * std::cos(a)) + "," + at(y + 8 * std::sin(a));
    }
    row("<path d=\"" + octagon_d + " Z\" " + fill(kHeld) + "/>\n<rect x=\"" + at(x + 8.4) + "\" y=\"" + at(y - 1.4) +
            "\" width=\"9.2\" height=\"2.8\" " + fill(kPage) + "/>\n",
        "move held by the guard");
  }
  row(line(kPerson, " stroke-dasharray=\"7,4\""), "person's track");
  const auto swatch = [&](const char *colour, double opacity) {
    return "<path d=\"M" + at(x + 2) + "," + at(y + 6) + " L" + at(x + 24) + "," + at(y + 6) + " L" + at(x + 13) + "," +
           at(y - 8) + " Z\" " + fill(colour, opacity) + " " + stroke(colour, "1") + "/>\n";
  };
  row(swatch(kCone, 0.25), "what the presence sensor saw");
  row(swatch(kAvoidance, 0.35), "rangers at avoidance, to 50 cm");
  row(svg::badge_markup(x + 13, y, times(3), 11, kAvoidance, kText), "times at one place");
  row("<rect x=\"" + at(x + 4) + "\" y=\"" + at(y - 7) + "\" width=\"18\" height=\"14\" " + fill(kWall) + "/>\n",
      "wall");
  o += "</g>\n";
}

std::string metres(double cm) { return svg_number(cm / 100, 1) + " m"; }

}  // namespace

page_layout lay_out_page(const page_area &world, double title_px, int legend_rows, double legend_width_px) {
  page_layout l;
  l.world = world;
  const double w = std::max(world.max_x - world.min_x, 1.0);
  const double h = std::max(world.max_y - world.min_y, 1.0);
  l.scale = std::min({kMaxPxPerCm, kMaxMapWidthPx / w, kMaxMapHeightPx / h});
  l.scale = std::max(1e-6, std::floor(l.scale * 1e6) / 1e6);
  l.map_w = round_to(w * l.scale, 0.1);
  l.map_h = round_to(h * l.scale, 0.1);
  l.u = std::clamp(std::max(l.map_w, 1.5 * l.map_h) / kDesignMapPx, 1.0, kMaxGrowth);
  l.u = std::floor(l.u * 100) / 100;
  l.left = std::round((kPad + kAxisRoom) * l.u);
  l.top = std::round((kPad + kTitleRoom) * l.u);
  l.legend_x = std::round(l.left + l.map_w + kLegendGap * l.u);
  l.width = std::ceil(std::max(l.legend_x + (legend_width_px + kPad) * l.u, (title_px + 2 * kPad) * l.u));
  l.height = std::ceil(std::max(l.top + l.map_h + kBelowRoom * l.u, l.top + (legend_rows * kLegendRow + 8) * l.u) +
                       kPad * l.u);
  return l;
}

std::string picture_svg(const occupancy_map &map, const run_log &log) {
  const double radius = log.radius_cm > 0 && std::isfinite(log.radius_cm) ? log.radius_cm : 15;
  const std::string title = "Simulated patrol: " + metres(log.distance_cm) + " driven, " + std::to_string(log.steps) +
                            " steps, " + svg_number(static_cast<double>(log.t_us) / 1e6, 1) + " s of simulated time";
  const std::string figures = "photo stops " + std::to_string(log.photo_stops.size()) + ", detections " +
                              std::to_string(log.detections.size()) + ", warnings " + std::to_string(log.warnings) +
                              ", shots " + std::to_string(log.shots) + ", avoidances " +
                              std::to_string(log.avoidances.size()) + ", bumps " + std::to_string(log.bumps.size()) +
                              ", held moves " + std::to_string(log.holds.size()) + ", shortened " +
                              std::to_string(log.shortened.size()) + ", closest to a wall " +
                              (log.closest_wall_cm < 0 ? std::string("none") : svg_number(log.closest_wall_cm, 1) + " cm");
  // About 0.6 em a character, to keep the title on the page.
  const double title_px = std::max(title.size() * 0.62 * 16, figures.size() * 0.6 * 13);
  const layout l = make_layout(world_extent(map, log, radius), title_px);

  svg s(l);
  std::string &o = s.out();
  o += "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
  o += "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" + svg_number(l.width, 0) + "\" height=\"" + svg_number(l.height, 0) +
       "\" viewBox=\"0 0 " + svg_number(l.width, 0) + " " + svg_number(l.height, 0) +
       "\" font-family=\"DejaVu Sans, Verdana, Arial, sans-serif\">\n";
  o += "<rect width=\"" + svg_number(l.width, 0) + "\" height=\"" + svg_number(l.height, 0) + "\" " + fill(kPage) + "/>\n";
  draw_world(s, l, map, log, radius);
  draw_axes_and_scale(s, l);
  draw_labels(s, l, log, radius);
  draw_legend(s, l);
  s.text(kPad * l.u, (kPad + 16) * l.u, title, 16 * l.u, "start", true);
  s.text(kPad * l.u, (kPad + 38) * l.u, figures, 13 * l.u);
  o += "</svg>\n";
  return o;
}

bool write_picture(const std::string &path, const occupancy_map &map, const run_log &log) {
  const std::string doc = picture_svg(map, log);
  std::FILE *f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) {
    return false;
  }
  const bool written = std::fwrite(doc.data(), 1, doc.size(), f) == doc.size();
  const bool closed = std::fclose(f) == 0;
  return written && closed;
}

namespace {

std::string cells_group(const occupancy_map &m) {
  return "<g transform=\"translate(" + svg_number(m.origin_x_cm, 1) + "," + svg_number(m.origin_y_cm, 1) + ") rotate(" +
         svg_number(m.origin_yaw_deg, 2) + ") scale(" + svg_number(m.resolution_cm, 3) + ")\">";
}

}  // namespace

std::string map_floor_svg(const occupancy_map &map) {
  if (!has_cells(map)) {
    return "";
  }
  return cells_group(map) + "<rect width=\"" + std::to_string(map.width) + "\" height=\"" +
         std::to_string(map.height) + "\" " + fill(kFree) + "/></g>\n";
}

std::string map_walls_svg(const occupancy_map &map) {
  return has_cells(map) ? cells_group(map) + "<path d=\"" + wall_path(map) + "\" " + fill(kWall) + "/></g>\n" : "";
}

picture_palette picture_colours() { return {kPage, kFree, kWall, kGrid, kFrame, kText, kStart, kStartEdge}; }

}  // namespace sim::world
