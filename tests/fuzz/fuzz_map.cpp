// Fuzzes the room's map reader (platform/room/map.cpp,
// sim::world::load_map): a YAML file beside a PGM or PNG image.
//
// Input: the YAML text, then a NUL byte, then the image's bytes. The YAML
// goes to map.yaml and the image to map.img beside it, in a scratch folder
// on a tmpfs; without a NUL there is no image file. The seeds' YAML names
// map.img; a YAML may name any other path, which is only read.
//
// Checked: a map read has 1 to 10000 cells a side, one wall value (0 or 1)
// per cell, a resolution above 0 and an origin, all finite; for a binary PGM
// of maxval 255 each cell is the wall its pixel makes with the YAML's
// thresholds, the image's top row the map's top. A map refused leaves the
// struct passed in as it was, and its message begins with the YAML's path or
// the image's path.
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>

#include <yaml-cpp/yaml.h>

#include "platform/room/map.h"
#include "tests/fuzz/invariant.h"
#include "tests/fuzz/scratch.h"

namespace {

using sim::world::occupancy_map;

std::string folder;
std::string yaml_path;
std::string image_path;

void remove_folder() {
  std::remove(yaml_path.c_str());
  std::remove(image_path.c_str());
  rmdir(folder.c_str());
}

occupancy_map sentinel() {
  occupancy_map m;
  m.width = 3;
  m.height = 2;
  m.resolution_cm = 7.25;
  m.origin_x_cm = 1.5;
  m.origin_y_cm = -2.5;
  m.origin_yaw_deg = 33;
  m.wall = {1, 0, 1, 0, 1, 1};
  return m;
}

bool same(const occupancy_map &a, const occupancy_map &b) {
  return a.width == b.width && a.height == b.height && a.resolution_cm == b.resolution_cm &&
         a.origin_x_cm == b.origin_x_cm && a.origin_y_cm == b.origin_y_cm && a.origin_yaw_deg == b.origin_yaw_deg &&
         a.wall == b.wall;
}

// What the YAML says, read here with yaml-cpp directly; empty where it does
// not say it plainly.
struct yaml_view {
  std::optional<std::string> image;
  std::optional<double> occupied;
  std::optional<double> free;
  std::optional<bool> negate;
};

std::optional<double> number_of(const YAML::Node &doc, const char *key) {
  const YAML::Node n = doc[key];
  double v = 0;
  if (!n.IsDefined() || !n.IsScalar() || !YAML::convert<double>::decode(n, v)) {
    return std::nullopt;
  }
  return v;
}

yaml_view view_of(const std::string &text) {
  yaml_view v;
  try {
    const YAML::Node doc = YAML::Load(text);
    if (!doc.IsMap()) {
      return v;
    }
    const YAML::Node image = doc["image"];
    if (image.IsDefined() && image.IsScalar() && !image.Scalar().empty()) {
      v.image = image.Scalar();
    }
    v.occupied = number_of(doc, "occupied_thresh");
    v.free = number_of(doc, "free_thresh");
    const YAML::Node negate = doc["negate"];
    if (negate.IsDefined() && negate.IsScalar()) {
      const std::string w = negate.Scalar();
      if (w == "0" || w == "false") {
        v.negate = false;
      } else if (w == "1" || w == "true") {
        v.negate = true;
      }
    }
  } catch (...) {
    // Not YAML that says anything plainly: only the YAML's own path can be named.
  }
  return v;
}

// A binary PGM of maxval 255 written plainly: "P5", W, H and "255", each
// after one blank (a space or a newline), no comments, then one blank and
// the pixels. Its size and where its pixels start.
bool plain_p5(const std::uint8_t *img, std::size_t size, int *w, int *h, std::size_t *pixels_at) {
  std::size_t i = 0;
  const auto blank = [&] { return i < size && (img[i] == ' ' || img[i] == '\n') ? (++i, true) : false; };
  const auto number = [&](unsigned *out) {
    const std::size_t from = i;
    *out = 0;
    while (i < size && i - from < 5 && img[i] >= '0' && img[i] <= '9') {
      *out = *out * 10 + (img[i++] - '0');
    }
    return i > from && (i == size || img[i] < '0' || img[i] > '9');
  };
  unsigned width = 0;
  unsigned height = 0;
  unsigned maxval = 0;
  if (size < 2 || img[0] != 'P' || img[1] != '5') {
    return false;
  }
  i = 2;
  if (!blank() || !number(&width) || !blank() || !number(&height) || !blank() || !number(&maxval) ||
      maxval != 255 || !blank()) {
    return false;
  }
  if (width == 0 || height == 0 || width > 10000 || height > 10000) {
    return false;
  }
  *w = static_cast<int>(width);
  *h = static_cast<int>(height);
  *pixels_at = i;
  return size - i >= static_cast<std::size_t>(width) * height;
}

void check_walls_of_p5(const occupancy_map &m, const yaml_view &y, const std::uint8_t *img, std::size_t size) {
  int w = 0;
  int h = 0;
  std::size_t at = 0;
  if (!y.occupied || !y.free || !y.negate || !plain_p5(img, size, &w, &h, &at)) {
    return;
  }
  check(m.width == w && m.height == h, "a PGM's map is not the PGM's size");
  for (int row = 0; row < h; ++row) {
    for (int x = 0; x < w; ++x) {
      const int v = img[at + static_cast<std::size_t>(row) * w + x];
      const double p = *y.negate ? v / 255.0 : (255 - v) / 255.0;
      const std::uint8_t wall = p > *y.occupied || !(p < *y.free) ? 1 : 0;
      const std::size_t cell = static_cast<std::size_t>(h - 1 - row) * w + x;
      if (m.wall[cell] != wall) {
        broken("cell " + std::to_string(x) + ", " + std::to_string(h - 1 - row) + " is not the wall its pixel " +
               std::to_string(v) + " makes");
      }
    }
  }
}

bool begins_with(const std::string &s, const std::string &head) { return s.compare(0, head.size(), head) == 0; }

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  folder = make_scratch_folder("robot-fuzz-map");
  yaml_path = folder + "/map.yaml";
  image_path = folder + "/map.img";
  std::atexit(remove_folder);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  const auto *nul = static_cast<const std::uint8_t *>(std::memchr(data, 0, size));
  const std::size_t yaml_size = nul != nullptr ? static_cast<std::size_t>(nul - data) : size;
  write_file(yaml_path, data, yaml_size);
  std::remove(image_path.c_str());
  const std::uint8_t *img = nul != nullptr ? nul + 1 : nullptr;
  const std::size_t img_size = nul != nullptr ? size - yaml_size - 1 : 0;
  if (img != nullptr) {
    write_file(image_path, img, img_size);
  }

  occupancy_map m = sentinel();
  const std::string error = sim::world::load_map(yaml_path, &m);
  const std::string text(reinterpret_cast<const char *>(data), yaml_size);
  const yaml_view y = view_of(text);

  if (!error.empty()) {
    check(same(m, sentinel()), "a refused map changed the map passed in: " + error);
    bool named = begins_with(error, yaml_path + ": ");
    if (!named && begins_with(error, yaml_path + ":")) {
      std::size_t i = yaml_path.size() + 1;
      while (i < error.size() && error[i] >= '0' && error[i] <= '9') {
        ++i;
      }
      named = i > yaml_path.size() + 1 && error.compare(i, 2, ": ") == 0;
    }
    if (!named && y.image) {
      const std::string named_image = (*y.image)[0] == '/' ? *y.image : folder + "/" + *y.image;
      named = begins_with(error, named_image + ": ");
    }
    check(named, "a refusal names neither the YAML nor the image: " + error);
    return 0;
  }

  check(m.width >= 1 && m.width <= 10000 && m.height >= 1 && m.height <= 10000,
        "a map read is " + std::to_string(m.width) + " x " + std::to_string(m.height) + " cells");
  check(m.wall.size() == static_cast<std::size_t>(m.width) * static_cast<std::size_t>(m.height),
        "a map read does not have one wall value per cell");
  for (const std::uint8_t w : m.wall) {
    check(w == 0 || w == 1, "a map read has a wall value other than 0 and 1");
  }
  check(std::isfinite(m.resolution_cm) && m.resolution_cm > 0,
        "a map read has the resolution " + std::to_string(m.resolution_cm) + " cm");
  check(std::isfinite(m.origin_x_cm) && std::isfinite(m.origin_y_cm) && std::isfinite(m.origin_yaw_deg),
        "a map read has an origin that is not finite");
  if (y.image && *y.image == "map.img" && img != nullptr) {
    check_walls_of_p5(m, y, img, img_size);
  }
  return 0;
}
