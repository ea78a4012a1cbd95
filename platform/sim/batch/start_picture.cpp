// The search's picture as one SVG document: on the left the map, as the run
// picture draws it, with the places tried; on the right the run picture of a
// patrol from the best pose, as the sim wrote it, in a nested svg element.
// World coordinates (cm, y up) go in one flipped group; text outside it.
#include "platform/sim/batch/start_picture.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdlib>

#include "platform/sim/batch/start_poses.h"
#include "platform/room/picture.h"

namespace sim::batch {
namespace {

using sim::world::svg_number;
using sim::world::xml_text;

// The page as the run picture lays it out, with a wider legend.
using sim::world::page::kGridCm;
using sim::world::page::kLegendRow;
using sim::world::page::kPad;
constexpr double kLegendWidth = 270;

// The places' colours: the start pose's bluish green (Okabe and Ito's) for
// a place from which every run completed, paler for fewer, one lightness
// ramp of one hue, which reads the same with the common colour-vision
// deficiencies; a place from which none did in warm grey.
constexpr std::uint8_t kAllDone[3] = {0x00, 0x9e, 0x73};
constexpr std::uint8_t kFewDone[3] = {0xd2, 0xef, 0xe5};
constexpr const char *kNoneDone = "#c4bfb5";
constexpr const char *kArrow = "#222222";
// Checked poses, ringed: Okabe and Ito's blue for one that holds, their
// vermillion for one that does not.
constexpr const char *kHolds = "#0072b2";
constexpr const char *kDoesNotHold = "#d55e00";

std::string share_colour(int completed, int runs) {
  if (completed <= 0 || runs <= 0) {
    return kNoneDone;
  }
  const double t = std::clamp(static_cast<double>(completed) / runs, 0.0, 1.0);
  std::string out = "#";
  for (int k = 0; k < 3; ++k) {
    const long v = std::lround(kFewDone[k] + (kAllDone[k] - kFewDone[k]) * t);
    const char *digits = "0123456789abcdef";
    out += digits[(v >> 4) & 15];
    out += digits[v & 15];
  }
  return out;
}

using layout = sim::world::page_layout;

double text_px(const std::string &s, double size) { return 0.62 * static_cast<double>(s.size()) * size; }

// The map's area, its edges on whole millimetres outwards.
layout make_layout(const area &e, double title_px, int legend_rows) {
  const sim::world::page_area world{std::floor(e.x0 * 10) / 10, std::floor(e.y0 * 10) / 10, std::ceil(e.x1 * 10) / 10,
                                    std::ceil(e.y1 * 10) / 10};
  return sim::world::lay_out_page(world, title_px, legend_rows, kLegendWidth);
}

std::string text(double x, double y, const std::string &s, double size, const char *anchor = "start",
                 bool bold = false) {
  const world::picture_palette c = world::picture_colours();
  const std::string attrs = "x=\"" + svg_number(x, 1) + "\" y=\"" + svg_number(y, 1) + "\" font-size=\"" + svg_number(size, 1) +
                            "\" text-anchor=\"" + anchor + "\"" + (bold ? " font-weight=\"bold\"" : "");
  const std::string body = xml_text(s);
  return "<text " + attrs + " fill=\"none\" stroke=\"" + c.page + "\" stroke-width=\"" + svg_number(size / 4, 1) +
         "\" stroke-linejoin=\"round\">" + body + "</text>\n<text " + attrs + " fill=\"" + c.text + "\">" + body +
         "</text>\n";
}

std::string pt(double x, double y) { return svg_number(x, 1) + "," + svg_number(y, 1); }

// An arrow along heading through (x, y): a shaft and a head, length long.
std::string arrow(double x, double y, double heading_deg, double length, double width, const char *colour) {
  const double a = heading_deg * world::kPi / 180;
  const double ux = std::cos(a), uy = std::sin(a);
  const auto at = [&](double along, double across) {
    return pt(x + along * ux - across * uy, y + along * uy + across * ux);
  };
  const double head = 0.42 * length;
  return "<path d=\"M" + at(-0.5 * length, 0) + " L" + at(0.5 * length - head * 0.6, 0) + "\" fill=\"none\" stroke=\"" +
         colour + "\" stroke-width=\"" + svg_number(width, 2) + "\" stroke-linecap=\"round\"/>\n" + "<path d=\"M" +
         at(0.5 * length, 0) + " L" + at(0.5 * length - head, head / 2) + " L" + at(0.5 * length - head, -head / 2) +
         " Z\" fill=\"" + colour + "\"/>\n";
}

void draw_world(std::string &o, const layout &l, const start_picture &p) {
  const world::picture_palette c = world::picture_colours();
  const sim::world::page_area &e = l.world;
  o += "<g id=\"starts\" transform=\"translate(" + svg_number(l.left, 1) + "," + svg_number(l.top + l.map_h, 1) + ") scale(" +
       svg_number(l.scale, 6) + "," + svg_number(-l.scale, 6) + ") translate(" + svg_number(-e.min_x, 1) + "," + svg_number(-e.min_y, 1) + ")\">\n";
  o += world::map_floor_svg(p.map);
  std::string grid;
  if (kGridCm * l.scale >= 4) {
    for (long k = static_cast<long>(std::ceil(e.min_x / kGridCm)); k * kGridCm <= e.max_x; ++k) {
      grid += "M" + pt(k * kGridCm, e.min_y) + " V" + svg_number(e.max_y, 1);
    }
    for (long k = static_cast<long>(std::ceil(e.min_y / kGridCm)); k * kGridCm <= e.max_y; ++k) {
      grid += "M" + pt(e.min_x, k * kGridCm) + " H" + svg_number(e.max_x, 1);
    }
    o += "<path d=\"" + grid + "\" fill=\"none\" stroke=\"" + c.grid + "\" stroke-width=\"" + svg_number(l.cm(1), 2) +
         "\"/>\n";
  }
  // Each place as a square of the grid with a gap round it, so that
  // neighbours read apart; the walls go over them.
  const double g = p.grid_cm;
  const double side = 0.88 * g;
  o += "<g id=\"places\">\n";
  // The places between the grid's (tried when the search widened) as
  // smaller squares over the corners of the grid's.
  for (const start_cell &cell : p.cells) {
    const double d = cell.between ? side / 2 : side;
    o += "<rect x=\"" + svg_number(cell.x_cm - d / 2, 1) + "\" y=\"" + svg_number(cell.y_cm - d / 2, 1) + "\" width=\"" +
         svg_number(d, 1) + "\" height=\"" + svg_number(d, 1) + "\" fill=\"" + share_colour(cell.completed, cell.runs) +
         "\"/>\n";
  }
  o += "</g>\n";
  o += world::map_walls_svg(p.map);
  o += "<g id=\"headings\">\n";
  for (const start_cell &cell : p.cells) {
    const bool best_here = p.has_best && cell.x_cm == p.best.x_cm && cell.y_cm == p.best.y_cm;
    if (cell.completed > 0 && !best_here) {  // the best pose's own arrow is drawn over it
      const double k = cell.between ? 0.5 : 1;
      o += arrow(cell.x_cm, cell.y_cm, cell.heading_deg, 0.72 * g * k, 0.08 * g * k, kArrow);
    }
  }
  o += "</g>\n";
  // The poses checked on runs of their own, apart from the screened ones:
  // a ring round the disc's place in the colour of the check's verdict.
  o += "<g id=\"checked\">\n";
  for (const checked_mark &m : p.checked) {
    const char *colour = m.holds ? kHolds : kDoesNotHold;
    o += "<circle cx=\"" + svg_number(m.at.x_cm, 1) + "\" cy=\"" + svg_number(m.at.y_cm, 1) + "\" r=\"" +
         svg_number(p.radius_cm, 2) + "\" fill=\"none\" stroke=\"" + colour + "\" stroke-width=\"" + svg_number(l.cm(3), 2) +
         "\"/>\n";
    o += arrow(m.at.x_cm, m.at.y_cm, m.at.heading_deg, 1.6 * p.radius_cm, l.cm(2.5), colour);
  }
  o += "</g>\n";
  if (p.has_best) {
    // The robot's disc at the best pose, ringed so that its place's colour
    // shows, with its heading.
    const double r = p.radius_cm;
    o += "<circle cx=\"" + svg_number(p.best.x_cm, 1) + "\" cy=\"" + svg_number(p.best.y_cm, 1) + "\" r=\"" + svg_number(r, 2) +
         "\" fill=\"none\" stroke=\"" + c.page + "\" stroke-width=\"" + svg_number(l.cm(7), 2) + "\"/>\n";
    o += "<circle cx=\"" + svg_number(p.best.x_cm, 1) + "\" cy=\"" + svg_number(p.best.y_cm, 1) + "\" r=\"" + svg_number(r, 2) +
         "\" fill=\"none\" stroke=\"" + c.start_edge + "\" stroke-width=\"" + svg_number(l.cm(3.5), 2) + "\"/>\n";
    o += arrow(p.best.x_cm, p.best.y_cm, p.best.heading_deg, 2.6 * r, l.cm(3), c.start_edge);
  }
  o += "</g>\n";
}

void draw_axes_and_scale(std::string &o, const layout &l) {
  const world::picture_palette c = world::picture_colours();
  const sim::world::page_area &e = l.world;
  const double u = l.u;
  o += "<rect x=\"" + svg_number(l.left, 1) + "\" y=\"" + svg_number(l.top, 1) + "\" width=\"" + svg_number(l.map_w, 1) + "\" height=\"" +
       svg_number(l.map_h, 1) + "\" fill=\"none\" stroke=\"" + c.frame + "\" stroke-width=\"" + svg_number(u, 2) + "\"/>\n";
  if (kGridCm * l.scale >= 4) {
    const int step = std::max(1, static_cast<int>(std::ceil(30 * u / (kGridCm * l.scale))));
    for (long k = static_cast<long>(std::ceil(e.min_x / kGridCm)); k * kGridCm <= e.max_x; ++k) {
      if (k % step == 0) {
        o += text(l.x(k * kGridCm), l.top + l.map_h + 15 * u, std::to_string(k), 11 * u, "middle");
      }
    }
    for (long k = static_cast<long>(std::ceil(e.min_y / kGridCm)); k * kGridCm <= e.max_y; ++k) {
      if (k % step == 0) {
        o += text(l.left - 6 * u, l.y(k * kGridCm) + 4 * u, std::to_string(k), 11 * u, "end");
      }
    }
  }
  const double x0 = l.left;
  const double x1 = l.left + kGridCm * l.scale;
  const double y = l.top + l.map_h + 42 * u;
  o += "<path d=\"M" + svg_number(x0, 1) + "," + svg_number(y - 5 * u, 1) + " V" + svg_number(y, 1) + " H" + svg_number(x1, 1) + " V" +
       svg_number(y - 5 * u, 1) + "\" fill=\"none\" stroke=\"" + c.text + "\" stroke-width=\"" + svg_number(2 * u, 2) + "\"/>\n";
  o += text((x0 + x1) / 2, y - 8 * u, "1 m", 12 * u, "middle");
  o += text(x1 + 10 * u, y + u, "grid lines every metre, numbered in metres", 11 * u);
}

// The legend's rows of shares: every count of runs when there are few,
// else quarters.
std::vector<std::pair<int, int>> legend_shares(int runs) {
  std::vector<std::pair<int, int>> out;
  if (runs <= 6) {
    for (int k = runs; k >= 1; --k) {
      out.emplace_back(k, runs);
    }
  } else {
    for (const int k : {4, 3, 2, 1}) {
      out.emplace_back(k, 4);
    }
  }
  return out;
}

bool has_between(const start_picture &p) {
  return std::any_of(p.cells.begin(), p.cells.end(), [](const start_cell &c) { return c.between; });
}

int legend_rows(const start_picture &p) {
  return static_cast<int>(legend_shares(p.runs_per_pose).size()) + 10 + (has_between(p) ? 1 : 0);
}

void draw_legend(std::string &o, const layout &l, const start_picture &p) {
  const world::picture_palette c = world::picture_colours();
  o += "<g id=\"start-legend\" transform=\"translate(" + svg_number(l.legend_x, 1) + "," + svg_number(l.top, 1) + ") scale(" +
       svg_number(l.u, 2) + ")\">\n";
  double y = 12;
  const auto swatch = [&](const std::string &fill, const std::string &label) {
    o += "<rect x=\"4\" y=\"" + svg_number(y - 8, 1) + "\" width=\"18\" height=\"16\" fill=\"" + fill + "\"/>\n";
    o += text(36, y + 4, label, 12);
    y += kLegendRow;
  };
  o += text(0, y - 2, "Start places, by their best heading", 12, "start", true);
  y += kLegendRow - 4;
  for (const auto &[k, n] : legend_shares(p.runs_per_pose)) {
    const std::string label = p.runs_per_pose <= 6 ? "the course completes in " + std::to_string(k) + " of " +
                                                         std::to_string(n) + " runs"
                                                   : "in " + std::to_string(25 * k) + " % of the runs";
    swatch(share_colour(k, n), label);
  }
  swatch(kNoneDone, "in none of its runs");
  if (has_between(p)) {
    o += "<rect x=\"8\" y=\"" + svg_number(y - 4, 1) + "\" width=\"9\" height=\"8\" fill=\"" + share_colour(1, 1) + "\"/>\n";
    o += text(36, y + 4, "a place between the grid's (widened)", 12);
    y += kLegendRow;
  }
  swatch(c.free, "not tried: the disc does not fit");
  swatch(c.wall, "wall");
  y += 6;
  o += "<rect x=\"4\" y=\"" + svg_number(y - 8, 1) + "\" width=\"18\" height=\"16\" fill=\"" + share_colour(1, 1) + "\"/>\n";
  o += arrow(13, y, 0, 16, 1.8, kArrow);
  o += text(36, y + 4, "the heading that completes most", 12);
  y += kLegendRow;
  o += "<circle cx=\"13\" cy=\"" + svg_number(y, 1) + "\" r=\"7\" fill=\"none\" stroke=\"" + c.start_edge +
       "\" stroke-width=\"2.5\"/>\n";
  o += text(36, y + 4, p.has_best ? "the best pose" : "no start pose holds, none is the best", 12);
  y += kLegendRow;
  for (const bool held : {true, false}) {
    o += "<circle cx=\"13\" cy=\"" + svg_number(y, 1) + "\" r=\"7\" fill=\"none\" stroke=\"" + (held ? kHolds : kDoesNotHold) +
         "\" stroke-width=\"2\"/>\n";
    o += text(36, y + 4, held ? "checked: holds (at least " + std::to_string(std::lround(kHoldsAtLeast * 100)) + " %)"
                              : std::string("checked: does not hold"), 12);
    y += kLegendRow;
  }
  o += "</g>\n";
}

// The patrol's picture, placed at (x, y): its own document as a nested svg
// element. Its size is read from its root element.
std::string nested(const std::string &doc, double x, double y, double *width, double *height) {
  std::size_t root = doc.find("<svg ");
  if (root == std::string::npos) {
    *width = *height = 0;
    return "";
  }
  const auto attribute = [&](const char *name) {
    const std::size_t at = doc.find(std::string(" ") + name + "=\"", root);
    return at == std::string::npos ? 0.0 : std::atof(doc.c_str() + at + std::char_traits<char>::length(name) + 3);
  };
  *width = attribute("width");
  *height = attribute("height");
  return "<svg x=\"" + svg_number(x, 1) + "\" y=\"" + svg_number(y, 1) + "\" " + doc.substr(root + 5);
}

}  // namespace

std::string start_picture_svg(const start_picture &p) {
  const world::picture_palette c = world::picture_colours();
  const double title_px = std::max(text_px(p.title, 16), text_px(p.figures, 13) * 0.97);
  const layout l = make_layout(extent_of(p.map), title_px, legend_rows(p));

  std::string body;
  draw_world(body, l, p);
  draw_axes_and_scale(body, l);
  draw_legend(body, l, p);
  body += text(kPad * l.u, (kPad + 16) * l.u, p.title, 16 * l.u, "start", true);
  body += text(kPad * l.u, (kPad + 38) * l.u, p.figures, 13 * l.u);
  if (p.has_best) {
    // "best" beside the disc, on the side with more room.
    const double bx = l.x(p.best.x_cm);
    const double by = l.y(p.best.y_cm);
    const double off = (p.radius_cm * l.scale) + 8 * l.u;
    const bool right = bx < l.left + l.map_w / 2;
    body += text(right ? bx + off : bx - off, by - off * 0.6, "best", 14 * l.u, right ? "start" : "end", true);
  }

  double width = l.width;
  double height = l.height;
  if (!p.patrol_svg.empty()) {
    const double caption = std::round(34 * l.u);
    double pw = 0;
    double ph = 0;
    const std::string patrol = nested(p.patrol_svg, l.width, caption, &pw, &ph);
    body += text(l.width + kPad * l.u, (kPad + 12) * l.u, p.patrol_caption, 14 * l.u, "start", true);
    body += patrol;
    width = std::ceil(std::max(l.width + pw, l.width + (text_px(p.patrol_caption, 14) + 2 * kPad) * l.u));
    height = std::max(height, std::ceil(caption + ph));
  }

  std::string o = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
  o += "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" + svg_number(width, 0) + "\" height=\"" + svg_number(height, 0) +
       "\" viewBox=\"0 0 " + svg_number(width, 0) + " " + svg_number(height, 0) +
       "\" font-family=\"DejaVu Sans, Verdana, Arial, sans-serif\">\n";
  o += "<rect width=\"" + svg_number(width, 0) + "\" height=\"" + svg_number(height, 0) + "\" fill=\"" + c.page + "\"/>\n";
  o += body;
  o += "</svg>\n";
  return o;
}

}  // namespace sim::batch
