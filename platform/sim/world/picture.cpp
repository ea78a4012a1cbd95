// The picture of a run as one SVG document. World coordinates (cm, y up)
// are drawn inside one flipped group, so north is up; every piece of text is
// placed outside it at coordinates computed here, so no text is mirrored.
// Numbers are written with std::to_chars, which ignores the locale, so the
// same log always gives the same bytes.
#include "platform/sim/world/picture.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <map>
#include <utility>

namespace sim::world {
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
constexpr const char *kPerson = "#8c510a";
constexpr const char *kCone = "#56b4e9";
constexpr const char *kText = "#222222";

// Sizes in px on the page, whatever the scale of the map.
constexpr double kPad = 16;
constexpr double kAxisRoom = 34;   // left of the map, for the metre labels
constexpr double kTitleRoom = 58;  // above the map
constexpr double kBelowRoom = 64;  // below the map: metre labels and scale bar
constexpr double kLegendGap = 28;
constexpr double kLegendWidth = 190;
constexpr double kLegendRow = 22;
constexpr double kMaxPxPerCm = 2;  // a 4 m room is 800 px wide
constexpr double kMaxMapWidthPx = 2400;
constexpr double kMaxMapHeightPx = 1600;
constexpr double kGridCm = 100;

// A number with a fixed count of decimals, never "-0.0", never "nan".
std::string num(double v, int decimals) {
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

double round_to(double v, double step) { return std::round(v / step) * step; }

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

// Where things go on the page, px. Every value is rounded the way it is
// written, so that text placed from it meets the drawing exactly.
struct layout {
  extent world;
  double scale = 1;  // px per cm
  double left = 0, top = 0, map_w = 0, map_h = 0, width = 0, height = 0;
  double legend_x = 0;

  double x(double cm) const { return left + (cm - world.min_x) * scale; }
  double y(double cm) const { return top + map_h - (cm - world.min_y) * scale; }
  double cm(double px) const { return px / scale; }  // a size on the page, in the world group's units
};

layout make_layout(const extent &e, double title_px) {
  layout l;
  l.world = e;
  const double w = e.max_x - e.min_x;
  const double h = e.max_y - e.min_y;
  l.scale = std::min({kMaxPxPerCm, kMaxMapWidthPx / w, kMaxMapHeightPx / h});
  l.scale = std::max(1e-6, std::floor(l.scale * 1e6) / 1e6);
  l.left = kPad + kAxisRoom;
  l.top = kPad + kTitleRoom;
  l.map_w = round_to(w * l.scale, 0.1);
  l.map_h = round_to(h * l.scale, 0.1);
  l.legend_x = std::round(l.left + l.map_w + kLegendGap);
  l.width = std::ceil(std::max(l.legend_x + kLegendWidth + kPad, title_px + 2 * kPad));
  constexpr int kLegendRows = 14;
  l.height = std::ceil(std::max(l.top + l.map_h + kBelowRoom, l.top + kLegendRows * kLegendRow + 8) + kPad);
  return l;
}

// Whether the metre grid shows at all: not once a metre is a few pixels
// (a floor of more than half a kilometre), which also bounds its lines.
bool grid_shows(const layout &l) { return kGridCm * l.scale >= 4; }

// The step between labelled grid lines, in grid lines, so labels keep apart.
int label_step(const layout &l) { return std::max(1, static_cast<int>(std::ceil(30 / (kGridCm * l.scale)))); }

// A document under construction.
class svg {
 public:
  explicit svg(const layout &l) : l_(l) {}
  std::string &out() { return out_; }

  // World point, cm, with one decimal (a millimetre).
  std::string pt(double x, double y) const { return num(x, 1) + "," + num(y, 1); }
  // A page size in px as a world size, cm.
  std::string w(double px) const { return num(l_.cm(px), 2); }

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
    out_ += "<circle cx=\"" + num(x, 1) + "\" cy=\"" + num(y, 1) + "\" r=\"" + num(r_cm, 2) + "\" " + paint + "/>\n";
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
    const std::string rr = num(r, 1);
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
    const std::string attrs = "x=\"" + num(x, 1) + "\" y=\"" + num(y, 1) + "\" font-size=\"" + num(size_px, 0) +
                              "\" text-anchor=\"" + anchor + "\"" + (bold ? " font-weight=\"bold\"" : "");
    const std::string body = xml_text(s);
    out_ += "<text " + attrs + " fill=\"none\" stroke=\"" + kPage + "\" stroke-width=\"3\" stroke-linejoin=\"round\">" +
            body + "</text>\n";
    out_ += "<text " + attrs + " fill=\"" + colour + "\">" + body + "</text>\n";
  }

 private:
  const layout &l_;
  std::string out_;
};

std::string fill(const char *colour, double opacity = 1) {
  return "fill=\"" + std::string(colour) + "\"" + (opacity < 1 ? " fill-opacity=\"" + num(opacity, 2) + "\"" : "");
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

void draw_path(svg &s, const layout &l, const std::vector<path_point> &path) {
  // Segment i runs from point i to point i + 1 in point i's activity; runs
  // of one activity make one polyline. A run that goes nowhere (stopped, or
  // turning on the spot) shows as a dot, drawn over the lines.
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
    s.circle(p.first, p.second, l.cm(4), fill(colour));
  }
}

void draw_world(svg &s, const layout &l, const occupancy_map &m, const run_log &log, double radius) {
  const extent &e = l.world;
  std::string &o = s.out();
  o += "<g id=\"world\" transform=\"translate(" + num(l.left, 1) + "," + num(l.top + l.map_h, 1) + ") scale(" +
       num(l.scale, 6) + "," + num(-l.scale, 6) + ") translate(" + num(-e.min_x, 1) + "," + num(-e.min_y, 1) + ")\">\n";
  o += "<clipPath id=\"extent\"><rect x=\"" + num(e.min_x, 1) + "\" y=\"" + num(e.min_y, 1) + "\" width=\"" +
       num(e.max_x - e.min_x, 1) + "\" height=\"" + num(e.max_y - e.min_y, 1) + "\"/></clipPath>\n";
  o += "<g clip-path=\"url(#extent)\">\n";

  const std::string cells = "<g transform=\"translate(" + num(m.origin_x_cm, 1) + "," + num(m.origin_y_cm, 1) +
                            ") rotate(" + num(m.origin_yaw_deg, 2) + ") scale(" + num(m.resolution_cm, 3) + ")\">";
  if (has_cells(m)) {
    o += cells + "<rect width=\"" + std::to_string(m.width) + "\" height=\"" + std::to_string(m.height) + "\" " +
         fill(kFree) + "/></g>\n";
  }

  // The metre grid, in the map's frame.
  if (grid_shows(l)) {
    std::string grid;
    for (long k = static_cast<long>(std::ceil(e.min_x / kGridCm)); k * kGridCm <= e.max_x; ++k) {
      grid += "M" + s.pt(k * kGridCm, e.min_y) + " V" + num(e.max_y, 1);
    }
    for (long k = static_cast<long>(std::ceil(e.min_y / kGridCm)); k * kGridCm <= e.max_y; ++k) {
      grid += "M" + s.pt(e.min_x, k * kGridCm) + " H" + num(e.max_x, 1);
    }
    o += "<path d=\"" + grid + "\" fill=\"none\" " + stroke(kGrid, s.w(1)) + "/>\n";
  }

  // The cones and fans go under the walls, so that the walls stay in plain
  // sight over them.
  for (const auto &d : log.detections) {
    s.wedge(d.robot.x_cm, d.robot.y_cm, d.robot.heading_deg + d.sensor_deg, d.cone_deg, d.range_cm,
            fill(kCone, 0.1) + " " + stroke(kCone, s.w(1), " stroke-opacity=\"0.7\""));
  }

  for (const auto &a : log.avoidances) {
    s.circle(a.robot.x_cm, a.robot.y_cm, radius, "fill=\"none\" " + stroke(kAvoidance, s.w(1.5)));
    for (const auto &ray : a.fan) {
      const double deg = a.robot.heading_deg + ray.mount_deg;
      const double ax = a.robot.x_cm + radius * std::cos(deg * kPi / 180);
      const double ay = a.robot.y_cm + radius * std::sin(deg * kPi / 180);
      if (ray.reading_cm > 0) {
        s.wedge(ax, ay, deg, a.cone_deg, ray.reading_cm, fill(kAvoidance, 0.22) + " " + stroke(kAvoidance, s.w(1)));
      } else {
        // Nothing within reach: a short open stub shows the ranger looked.
        s.wedge(ax, ay, deg, a.cone_deg, l.cm(20),
                "fill=\"none\" " + stroke(kAvoidance, s.w(1), " stroke-dasharray=\"" + s.w(3) + "," + s.w(2) + "\""));
      }
    }
  }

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

  for (const auto &p : log.photo_stops) {
    o += "<path d=\"" + diamond(s, p.at.x_cm, p.at.y_cm, l.cm(8)) + "\" " + fill(kPhoto) + " " +
         stroke(kText, s.w(1.2)) + "/>\n";
  }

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

  for (const auto &b : log.bumps) {
    const std::string d = cross(s, b.robot.x_cm, b.robot.y_cm, l.cm(8));
    o += "<path d=\"" + d + "\" fill=\"none\" " + stroke(kPage, s.w(6), " stroke-linecap=\"round\"") + "/>\n";
    o += "<path d=\"" + d + "\" fill=\"none\" " + stroke(kBump, s.w(3.5), " stroke-linecap=\"round\"") + "/>\n";
  }

  o += "</g>\n</g>\n";
}

void draw_axes_and_scale(svg &s, const layout &l) {
  const extent &e = l.world;
  std::string &o = s.out();
  o += "<rect x=\"" + num(l.left, 1) + "\" y=\"" + num(l.top, 1) + "\" width=\"" + num(l.map_w, 1) + "\" height=\"" +
       num(l.map_h, 1) + "\" fill=\"none\" " + stroke(kFrame, "1") + "/>\n";
  if (grid_shows(l)) {
    const int step = label_step(l);
    for (long k = static_cast<long>(std::ceil(e.min_x / kGridCm)); k * kGridCm <= e.max_x; ++k) {
      if (k % step == 0) {
        s.text(l.x(k * kGridCm), l.top + l.map_h + 15, std::to_string(k), 11, "middle");
      }
    }
    for (long k = static_cast<long>(std::ceil(e.min_y / kGridCm)); k * kGridCm <= e.max_y; ++k) {
      if (k % step == 0) {
        s.text(l.left - 6, l.y(k * kGridCm) + 4, std::to_string(k), 11, "end");
      }
    }
  }
  // The scale bar: one metre, with end ticks.
  const double x0 = l.left;
  const double x1 = l.left + kGridCm * l.scale;
  const double y = l.top + l.map_h + 42;
  o += "<path d=\"M" + num(x0, 1) + "," + num(y - 5, 1) + " V" + num(y, 1) + " H" + num(x1, 1) + " V" + num(y - 5, 1) +
       "\" fill=\"none\" " + stroke(kText, "2") + "/>\n";
  s.text((x0 + x1) / 2, y - 8, "1 m", 12, "middle");
  if (grid_shows(l)) {
    s.text(x1 + 10, y + 1, "grid lines every metre, numbered in metres", 11);
  }
}

// A pose's label beside its disc, away from its heading arrow: turned by
// side_deg from straight behind, so that a start and an end on one spot
// keep apart.
void pose_label(svg &s, const layout &l, const pose &p, double radius, double side_deg, const char *label,
                const char *colour) {
  const double a = (p.heading_deg + 180 + side_deg) * kPi / 180;
  const double ux = std::cos(a), uy = -std::sin(a);  // on the page, y down
  const double reach = radius * l.scale + 8;
  const char *anchor = ux > 0.35 ? "start" : ux < -0.35 ? "end" : "middle";
  s.text(l.x(p.x_cm) + reach * ux, l.y(p.y_cm) + reach * uy + 4 + 4 * uy, label, 12, anchor, true, colour);
}

void draw_labels(svg &s, const layout &l, const run_log &log, double radius) {
  pose_label(s, l, log.start, radius, -45, "start", kStartEdge);
  pose_label(s, l, log.end, radius, 45, "end", kEnd);
  for (const auto &p : log.photo_stops) {
    s.text(l.x(p.at.x_cm) + 10, l.y(p.at.y_cm) - 8, std::to_string(p.number), 12, "start", true);
  }
  for (const auto &p : log.people) {
    if (!p.points.empty()) {
      // Below and to the right, where no photo stop puts its number.
      s.text(l.x(p.points.front().first) + 8, l.y(p.points.front().second) + 18, p.name, 12, "start", false, kPerson);
    }
  }
}

void draw_legend(svg &s, const layout &l) {
  std::string &o = s.out();
  const double x = l.legend_x;
  double y = l.top + 12;
  const auto row = [&](const std::string &swatch, const char *label) {
    o += swatch;
    s.text(x + 36, y + 4, label, 12);
    y += kLegendRow;
  };
  const auto at = [](double v) { return num(v, 1); };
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
  row(line(kPerson, " stroke-dasharray=\"7,4\""), "person's track");
  const auto swatch = [&](const char *colour, double opacity) {
    return "<path d=\"M" + at(x + 2) + "," + at(y + 6) + " L" + at(x + 24) + "," + at(y + 6) + " L" + at(x + 13) + "," +
           at(y - 8) + " Z\" " + fill(colour, opacity) + " " + stroke(colour, "1") + "/>\n";
  };
  row(swatch(kCone, 0.25), "sensor cone at detection");
  row(swatch(kAvoidance, 0.35), "rangers at avoidance");
  row("<rect x=\"" + at(x + 4) + "\" y=\"" + at(y - 7) + "\" width=\"18\" height=\"14\" " + fill(kWall) + "/>\n",
      "wall");
}

std::string metres(double cm) { return num(cm / 100, 1) + " m"; }

}  // namespace

std::string picture_svg(const occupancy_map &map, const run_log &log) {
  const double radius = log.radius_cm > 0 && std::isfinite(log.radius_cm) ? log.radius_cm : 15;
  const std::string title = "Simulated patrol: " + metres(log.distance_cm) + " driven, " + std::to_string(log.steps) +
                            " steps, " + num(static_cast<double>(log.t_us) / 1e6, 1) + " s of simulated time";
  const std::string figures = "photo stops " + std::to_string(log.photo_stops.size()) + ", detections " +
                              std::to_string(log.detections.size()) + ", warnings " + std::to_string(log.warnings) +
                              ", shots " + std::to_string(log.shots) + ", avoidances " +
                              std::to_string(log.avoidances.size()) + ", bumps " + std::to_string(log.bumps.size()) +
                              ", closest to a wall " +
                              (log.closest_wall_cm < 0 ? std::string("none") : num(log.closest_wall_cm, 1) + " cm");
  // About 0.6 em a character, to keep the title on the page.
  const double title_px = std::max(title.size() * 0.62 * 16, figures.size() * 0.6 * 13);
  const layout l = make_layout(world_extent(map, log, radius), title_px);

  svg s(l);
  std::string &o = s.out();
  o += "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
  o += "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" + num(l.width, 0) + "\" height=\"" + num(l.height, 0) +
       "\" viewBox=\"0 0 " + num(l.width, 0) + " " + num(l.height, 0) +
       "\" font-family=\"DejaVu Sans, Verdana, Arial, sans-serif\">\n";
  o += "<rect width=\"" + num(l.width, 0) + "\" height=\"" + num(l.height, 0) + "\" " + fill(kPage) + "/>\n";
  draw_world(s, l, map, log, radius);
  draw_axes_and_scale(s, l);
  draw_labels(s, l, log, radius);
  draw_legend(s, l);
  s.text(kPad, kPad + 16, title, 16, "start", true);
  s.text(kPad, kPad + 38, figures, 13);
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

}  // namespace sim::world
