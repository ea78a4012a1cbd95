#include "platform/room/map.h"

#include <png.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cmath>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>

#ifdef ROBOT_HAVE_YAML_CPP
#include <yaml-cpp/yaml.h>
#endif

#include "platform/room/number_words.h"

namespace sim::world {
namespace {

// Images are refused above this many pixels a side before anything is
// allocated for them: 500 m at 5 cm a cell, more than any building.
constexpr std::uint64_t kMostPixelsASide = 10000;
// Header numbers are read no further than this, so that any width, height
// or maxval written with many digits is still refused by its range check.
constexpr std::uint64_t kHeaderNumberCap = 1000000000000ULL;
// Deflate turns a 2-bit code into at most 258 bytes, so a PNG's compressed
// data is at least 1/1032 of the rows it unpacks to: a header that asks for
// more than that from the file's size is refused before rows are allocated.
constexpr std::uint64_t kDeflateMostRatio = 1032;

// An image as grey values 0..255, top row first.
struct grey_image {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> value;
  // Empty, or one per pixel: 1 where a PNG's alpha is 0 (an unknown cell).
  std::vector<std::uint8_t> transparent;
};

struct file_closer {
  void operator()(std::FILE *f) const { std::fclose(f); }
};
using file_ptr = std::unique_ptr<std::FILE, file_closer>;

std::string errno_text() { return std::strerror(errno); }

// Opens a regular file for reading. "" or why it cannot be read: a
// directory or a FIFO is refused before it is opened, so nothing blocks.
std::string open_regular(const std::string &path, file_ptr *file, std::uint64_t *bytes) {
  struct stat st {};
  if (stat(path.c_str(), &st) != 0) {
    return "cannot be read (" + errno_text() + ")";
  }
  if (S_ISDIR(st.st_mode)) {
    return "is a directory, not a file";
  }
  if (!S_ISREG(st.st_mode)) {
    return "is not a regular file";
  }
  std::FILE *f = std::fopen(path.c_str(), "rb");
  if (f == nullptr) {
    return "cannot be read (" + errno_text() + ")";
  }
  file->reset(f);
  *bytes = static_cast<std::uint64_t>(st.st_size);
  return "";
}

std::string dimensions(std::uint64_t w, std::uint64_t h) { return std::to_string(w) + " x " + std::to_string(h); }

// --- PGM, binary (P5) and plain (P2) ---

bool is_blank(int c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

// Skips whitespace and comments (# to the end of the line).
void skip_blanks_and_comments(std::FILE *f) {
  int c;
  while ((c = std::getc(f)) != EOF) {
    if (c == '#') {
      while ((c = std::getc(f)) != EOF && c != '\n' && c != '\r') {
      }
      if (c == EOF) {
        return;
      }
    } else if (!is_blank(c)) {
      std::ungetc(c, f);
      return;
    }
  }
}

// An unsigned decimal number after blanks and comments; false when there
// is none. Values past kHeaderNumberCap read as kHeaderNumberCap.
bool read_decimal(std::FILE *f, std::uint64_t *out) {
  skip_blanks_and_comments(f);
  int c = std::getc(f);
  if (c < '0' || c > '9') {
    if (c != EOF) {
      std::ungetc(c, f);
    }
    return false;
  }
  std::uint64_t n = 0;
  for (; c >= '0' && c <= '9'; c = std::getc(f)) {
    n = std::min<std::uint64_t>(n * 10 + static_cast<std::uint64_t>(c - '0'), kHeaderNumberCap);
  }
  if (c != EOF) {
    std::ungetc(c, f);
  }
  *out = n;
  return true;
}

std::uint64_t bytes_left(std::FILE *f, std::uint64_t file_bytes) {
  const long at = std::ftell(f);
  return at >= 0 && static_cast<std::uint64_t>(at) < file_bytes ? file_bytes - static_cast<std::uint64_t>(at) : 0;
}

// Reads the PGM after its magic number (P5 binary, P2 plain). "" or what is
// wrong with it.
std::string read_pgm(std::FILE *f, std::uint64_t file_bytes, bool plain, grey_image *img) {
  const char *kind = plain ? "P2" : "P5";
  if (std::fseek(f, 2, SEEK_SET) != 0) {
    return "cannot be read (" + errno_text() + ")";
  }
  const int after_magic = std::getc(f);
  if (!is_blank(after_magic) && after_magic != '#') {
    return std::string("not a PGM image: no space after ") + kind;
  }
  std::ungetc(after_magic, f);
  std::uint64_t width = 0;
  std::uint64_t height = 0;
  std::uint64_t maxval = 0;
  if (!read_decimal(f, &width) || !read_decimal(f, &height) || !read_decimal(f, &maxval)) {
    return "the PGM header is cut short or malformed (expected " + std::string(kind) +
           ", the width, the height and the maxval)";
  }
  if (width == 0 || height == 0) {
    return "the PGM has no pixels (" + dimensions(width, height) + ")";
  }
  if (width > kMostPixelsASide || height > kMostPixelsASide) {
    return "the PGM header says " + dimensions(width, height) + " pixels, more than the " +
           dimensions(kMostPixelsASide, kMostPixelsASide) + " this reader takes";
  }
  if (maxval == 0 || maxval > 65535) {
    return "the PGM's maxval is " + std::to_string(maxval) + ", expected 1 to 255";
  }
  if (maxval > 255) {
    return "a 16-bit PGM (maxval " + std::to_string(maxval) +
           "): this reader takes 8-bit PGM only (maxval up to 255); save the map with 8 bits";
  }
  const std::uint64_t pixels = width * height;
  std::vector<std::uint8_t> value;
  if (!plain) {
    if (!is_blank(std::getc(f))) {
      return "the PGM header is malformed (expected one whitespace character after the maxval)";
    }
    const std::uint64_t left = bytes_left(f, file_bytes);
    if (left < pixels) {
      return "the PGM header says " + dimensions(width, height) + " pixels (" + std::to_string(pixels) +
             " bytes), but only " + std::to_string(left) + " bytes follow it";
    }
    value.resize(pixels);
    if (std::fread(value.data(), 1, pixels, f) != pixels) {
      return "cannot be read to the end (" + errno_text() + ")";
    }
  } else {
    // Every value takes a digit and all but the last a blank after it.
    const std::uint64_t left = bytes_left(f, file_bytes);
    if (left < 2 * pixels - 1) {
      return "the PGM header says " + dimensions(width, height) + " pixels, but the " + std::to_string(left) +
             " bytes after its maxval cannot hold that many values";
    }
    value.resize(pixels);
    for (std::uint64_t i = 0; i < pixels; ++i) {
      std::uint64_t v = 0;
      if (!read_decimal(f, &v)) {
        return "the PGM is cut short or malformed: pixel " + std::to_string(i + 1) + " of " +
               std::to_string(pixels) + " is missing or not a number";
      }
      if (v > maxval) {
        return "pixel " + std::to_string(i + 1) + " is " + std::to_string(v) + ", above the PGM's maxval " +
               std::to_string(maxval);
      }
      value[i] = static_cast<std::uint8_t>(v);
    }
  }
  if (maxval < 255) {
    for (std::uint8_t &v : value) {
      v = static_cast<std::uint8_t>((v * 255U + static_cast<unsigned>(maxval) / 2) / static_cast<unsigned>(maxval));
    }
  }
  img->width = static_cast<int>(width);
  img->height = static_cast<int>(height);
  img->value = std::move(value);
  img->transparent.clear();
  return "";
}

// --- PNG, through libpng ---

enum png_outcome { kPngRead, kPngDamaged, kPngTooLarge, kPngMoreThanFile, kPngNoMemory };

// What read_png is given and hands back. Plain data only: libpng reports an
// error by a longjmp back into read_png, which must skip no destructor, and
// what changes after the setjmp lives here rather than in its frame.
struct png_pixels {
  std::FILE *file;
  std::uint64_t file_bytes;
  char libpng_message[160];
  std::uint32_t width;
  std::uint32_t height;
  int channels;  // 1 grey, 2 grey and alpha, 3 RGB, 4 RGBA
  std::uint8_t *data;  // malloc'd: height rows of width * channels bytes, top first
  png_bytep *rows;
};

struct malloc_freer {
  void operator()(std::uint8_t *data) const { std::free(data); }
};

void on_png_error(png_structp png, png_const_charp message) {
  auto *p = static_cast<png_pixels *>(png_get_error_ptr(png));
  std::snprintf(p->libpng_message, sizeof p->libpng_message, "%s", message);
  png_longjmp(png, 1);
}

// libpng's warnings (an odd colour profile, a bad ancillary chunk) do not
// change the pixels: they are not shown.
void on_png_warning(png_structp, png_const_charp) {}

void free_png_rows(png_pixels *p) {
  std::free(p->rows);
  std::free(p->data);
  p->rows = nullptr;
  p->data = nullptr;
}

// Reads a whole PNG as 8-bit grey, grey and alpha, RGB or RGBA: palettes
// and grey below 8 bits are expanded, a tRNS chunk becomes alpha, 16 bits
// are scaled to 8. No gamma is applied: the values are the file's own.
png_outcome read_png(png_pixels *p) {
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, p, on_png_error, on_png_warning);
  if (png == nullptr) {
    return kPngNoMemory;
  }
  png_infop info = png_create_info_struct(png);
  if (info == nullptr) {
    png_destroy_read_struct(&png, nullptr, nullptr);
    return kPngNoMemory;
  }
  if (setjmp(png_jmpbuf(png)) != 0) {
    png_destroy_read_struct(&png, &info, nullptr);
    free_png_rows(p);
    return kPngDamaged;
  }
  png_init_io(png, p->file);
  png_read_info(png, info);
  p->width = png_get_image_width(png, info);
  p->height = png_get_image_height(png, info);
  if (p->width > kMostPixelsASide || p->height > kMostPixelsASide) {
    png_destroy_read_struct(&png, &info, nullptr);
    return kPngTooLarge;
  }
  const std::uint64_t bits_a_pixel =
      static_cast<std::uint64_t>(png_get_bit_depth(png, info)) * png_get_channels(png, info);
  const std::uint64_t unpacked = p->height * (1 + (p->width * bits_a_pixel + 7) / 8);
  if (p->file_bytes * kDeflateMostRatio < unpacked) {
    png_destroy_read_struct(&png, &info, nullptr);
    return kPngMoreThanFile;
  }
  png_set_expand(png);
  png_set_scale_16(png);
  png_set_interlace_handling(png);
  png_read_update_info(png, info);
  p->channels = png_get_channels(png, info);
  const std::size_t row_bytes = png_get_rowbytes(png, info);
  if (row_bytes != static_cast<std::size_t>(p->width) * static_cast<std::size_t>(p->channels)) {
    std::snprintf(p->libpng_message, sizeof p->libpng_message, "%s", "rows of an unexpected size");
    png_destroy_read_struct(&png, &info, nullptr);
    return kPngDamaged;
  }
  p->data = static_cast<std::uint8_t *>(std::malloc(row_bytes * p->height));
  p->rows = static_cast<png_bytep *>(std::malloc(sizeof(png_bytep) * p->height));
  if (p->data == nullptr || p->rows == nullptr) {
    png_destroy_read_struct(&png, &info, nullptr);
    free_png_rows(p);
    return kPngNoMemory;
  }
  for (std::uint32_t y = 0; y < p->height; ++y) {
    p->rows[y] = p->data + row_bytes * y;
  }
  png_read_image(png, p->rows);
  png_read_end(png, nullptr);
  png_destroy_read_struct(&png, &info, nullptr);
  return kPngRead;
}

// The PNG as grey values: the mean of R, G and B for colour; a pixel whose
// alpha is 0 is transparent.
std::string read_png_grey(std::FILE *f, std::uint64_t file_bytes, grey_image *img) {
  if (std::fseek(f, 0, SEEK_SET) != 0) {
    return "cannot be read (" + errno_text() + ")";
  }
  png_pixels p{};
  p.file = f;
  p.file_bytes = file_bytes;
  switch (read_png(&p)) {
    case kPngRead:
      break;
    case kPngDamaged:
      return std::string("the PNG is damaged or cut short (libpng: ") + p.libpng_message + ")";
    case kPngTooLarge:
      return "the PNG header says " + dimensions(p.width, p.height) + " pixels, more than the " +
             dimensions(kMostPixelsASide, kMostPixelsASide) + " this reader takes";
    case kPngMoreThanFile:
      return "the PNG header says " + dimensions(p.width, p.height) + " pixels, more than its " +
             std::to_string(file_bytes) + " bytes can hold";
    case kPngNoMemory:
      return "not enough memory for the PNG's " + dimensions(p.width, p.height) + " pixels";
  }
  std::unique_ptr<std::uint8_t, malloc_freer> data(p.data);
  std::free(p.rows);
  const std::size_t pixels = static_cast<std::size_t>(p.width) * p.height;
  const bool colour = p.channels >= 3;
  const bool alpha = p.channels == 2 || p.channels == 4;
  img->value.resize(pixels);
  img->transparent.assign(alpha ? pixels : 0, 0);
  const std::uint8_t *px = data.get();
  for (std::size_t i = 0; i < pixels; ++i, px += p.channels) {
    img->value[i] = colour ? static_cast<std::uint8_t>((px[0] + px[1] + px[2] + 1) / 3) : px[0];
    if (alpha && px[p.channels - 1] == 0) {
      img->transparent[i] = 1;
    }
  }
  img->width = static_cast<int>(p.width);
  img->height = static_cast<int>(p.height);
  return "";
}

// Reads a PGM or PNG, told apart by their first bytes. "" or what is wrong.
std::string read_image(const std::string &path, grey_image *img) {
  file_ptr file;
  std::uint64_t bytes = 0;
  std::string problem = open_regular(path, &file, &bytes);
  if (!problem.empty()) {
    return problem;
  }
  std::uint8_t head[8] = {};
  const std::size_t got = std::fread(head, 1, sizeof head, file.get());
  if (got >= 2 && head[0] == 'P' && (head[1] == '5' || head[1] == '2')) {
    return read_pgm(file.get(), bytes, head[1] == '2', img);
  }
  if (got == sizeof head && png_sig_cmp(head, 0, sizeof head) == 0) {
    return read_png_grey(file.get(), bytes, img);
  }
  if (got >= 2 && head[0] == 'P' && head[1] >= '1' && head[1] <= '7') {
    return std::string("a Netpbm P") + static_cast<char>(head[1]) +
           " image, not a PGM (P5 or P2) or PNG image; save the map as grey PGM or PNG";
  }
  return got == 0 ? "is empty, not a PGM or PNG image" : "not a PGM or PNG image";
}

struct thresholds {
  double occupied = 0.65;
  double free = 0.196;
  bool negate = false;
};

// Whether a pixel value makes a wall: occupied, or neither occupied nor
// free (unknown), both of which the robot may not enter.
bool value_is_wall(int v, const thresholds &t) {
  const double p = t.negate ? v / 255.0 : (255 - v) / 255.0;
  if (p > t.occupied) {
    return true;
  }
  return !(p < t.free);
}

// The map of an image read from image_path. "" or a message naming the image.
[[maybe_unused]] std::string map_from_image(const std::string &image_path, const thresholds &t, occupancy_map *m) {
  grey_image img;
  const std::string problem = read_image(image_path, &img);
  if (!problem.empty()) {
    return image_path + ": " + problem;
  }
  std::uint8_t wall_of[256];
  for (int v = 0; v < 256; ++v) {
    wall_of[v] = value_is_wall(v, t) ? 1 : 0;
  }
  const auto w = static_cast<std::size_t>(img.width);
  const auto h = static_cast<std::size_t>(img.height);
  m->width = img.width;
  m->height = img.height;
  m->wall.assign(w * h, 1);
  for (std::size_t row = 0; row < h; ++row) {
    const std::size_t cy = h - 1 - row;  // the image's top row is the map's top
    for (std::size_t cx = 0; cx < w; ++cx) {
      const std::size_t i = row * w + cx;
      const bool transparent = !img.transparent.empty() && img.transparent[i] != 0;
      m->wall[cy * w + cx] = transparent ? 1 : wall_of[img.value[i]];
    }
  }
  return "";
}

// cos and sin of a turn in degrees, exact at quarter turns, so that a point
// on a cell's edge of a map turned by 90 degrees is not pushed across it.
void turn(double deg, double *c, double *s) {
  const double quarters = deg / 90.0;
  if (quarters == std::floor(quarters) && std::fabs(quarters) < 1e9) {
    static const double kCos[4] = {1, 0, -1, 0};
    static const double kSin[4] = {0, 1, 0, -1};
    const int q = static_cast<int>(((static_cast<long long>(quarters) % 4) + 4) % 4);
    *c = kCos[q];
    *s = kSin[q];
    return;
  }
  *c = std::cos(deg * kPi / 180.0);
  *s = std::sin(deg * kPi / 180.0);
}


#ifdef ROBOT_HAVE_YAML_CPP

const char *const kExpectedKeys = "image, resolution, origin, occupied_thresh, free_thresh, negate";

std::string describe(const YAML::Node &n) {
  switch (n.Type()) {
    case YAML::NodeType::Scalar:
      return sim::scenario::quoted(n.Scalar());
    case YAML::NodeType::Sequence:
      return "a list of " + std::to_string(n.size()) + (n.size() == 1 ? " value" : " values");
    case YAML::NodeType::Map:
      return "a mapping";
    default:
      return "empty";
  }
}

std::string key_problem(const std::string &yaml, const std::string &key, const YAML::Node &n,
                        const std::string &expected) {
  if (!n.IsDefined()) {
    return yaml + ": " + key + " is missing (" + expected + ")";
  }
  return yaml + ": " + key + " is " + describe(n) + ", expected " + expected;
}

bool finite_number(const YAML::Node &n, double *out) {
  double v = 0;
  if (!n.IsScalar() || !YAML::convert<double>::decode(n, v) || !std::isfinite(v)) {
    return false;
  }
  *out = v;
  return true;
}

std::string lower(std::string s) {
  for (char &c : s) {
    if (c >= 'A' && c <= 'Z') {
      c = static_cast<char>(c - 'A' + 'a');
    }
  }
  return s;
}

// A key's value, or an undefined node when the key is absent (yaml-cpp's
// own answer then is an invalid node, which throws when looked at).
YAML::Node value_of(const YAML::Node &doc, const char *key) {
  const YAML::Node n = doc[key];
  return n.IsDefined() ? n : YAML::Node(YAML::NodeType::Undefined);
}

// What the YAML says, in its own units (metres, radians).
struct map_keys {
  std::string image;
  double resolution_m = 0;
  double origin_m[3] = {0, 0, 0};
  thresholds t;
};

std::string read_keys(const std::string &yaml, const YAML::Node &doc, map_keys *k) {
  const YAML::Node image = value_of(doc, "image");
  if (!image.IsScalar() || image.Scalar().empty()) {
    return key_problem(yaml, "image", image,
                       "the path of a PGM or PNG image, relative to the YAML file's folder or absolute");
  }
  k->image = image.Scalar();

  const YAML::Node resolution = value_of(doc, "resolution");
  if (!finite_number(resolution, &k->resolution_m) || !(k->resolution_m * 100 >= kFinestResolutionCm) ||
      !(k->resolution_m * 100 <= kCoarsestResolutionCm)) {
    return key_problem(yaml, "resolution", resolution, "metres per pixel, from 0.01 to 10");
  }

  const char *const kOrigin = "[x, y, yaw]: metres, metres, radians (the pose of the lower-left pixel)";
  const YAML::Node origin = value_of(doc, "origin");
  if (!origin.IsSequence() || origin.size() != 3) {
    return key_problem(yaml, "origin", origin, kOrigin);
  }
  const char *const kPart[3] = {"x", "y", "yaw"};
  for (std::size_t i = 0; i < 3; ++i) {
    // Finite once in centimetres and degrees, as the world takes them.
    const double scale = i < 2 ? 100.0 : 180.0 / kPi;
    if (!finite_number(origin[i], &k->origin_m[i]) || !std::isfinite(k->origin_m[i] * scale)) {
      return key_problem(yaml, std::string("origin's ") + kPart[i], origin[i], std::string("a number, in ") + kOrigin);
    }
  }

  const YAML::Node occupied = value_of(doc, "occupied_thresh");
  if (!finite_number(occupied, &k->t.occupied) || k->t.occupied < 0 || k->t.occupied > 1) {
    return key_problem(yaml, "occupied_thresh", occupied, "a probability from 0 to 1");
  }
  const YAML::Node free = value_of(doc, "free_thresh");
  if (!finite_number(free, &k->t.free) || k->t.free < 0 || k->t.free > 1) {
    return key_problem(yaml, "free_thresh", free, "a probability from 0 to 1, below occupied_thresh");
  }
  if (!(k->t.free < k->t.occupied)) {
    return yaml + ": free_thresh is " + free.Scalar() + ", expected below occupied_thresh (" + occupied.Scalar() + ")";
  }

  const YAML::Node negate = value_of(doc, "negate");
  const std::string negate_word = negate.IsScalar() ? lower(negate.Scalar()) : "";
  if (negate_word != "0" && negate_word != "1" && negate_word != "false" && negate_word != "true") {
    return key_problem(yaml, "negate", negate, "0 or 1 (or false or true)");
  }
  k->t.negate = negate_word == "1" || negate_word == "true";

  // A free cell is one below free_thresh in either mode, and every other is
  // a wall here, so "scale" gives the same walls as "trinary". "raw" reads
  // the values as occupancy itself, which this reader does not do.
  const YAML::Node mode = value_of(doc, "mode");
  if (mode.IsDefined()) {
    const std::string word = mode.IsScalar() ? lower(mode.Scalar()) : "";
    if (word != "trinary" && word != "scale") {
      return key_problem(yaml, "mode", mode, "trinary (or scale, which gives the same walls)");
    }
  }
  return "";
}

std::string folder_of(const std::string &path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? "" : path.substr(0, slash + 1);
}

// Turns a yaw read in radians into degrees; a whole number of degrees
// written as radians (1.5707963267948966) comes out whole.
double degrees_of(double rad) {
  const double deg = rad * (180.0 / kPi);  // as the reader checked it: rad * 180 may be past the largest double
  const double whole = std::round(deg);
  return std::fabs(deg - whole) < 1e-9 ? whole : deg;
}

// "" when every corner of the map lies within kFarthestMapCm of the frame's
// origin, each way; else what is wrong.
std::string extent_problem(const occupancy_map &m) {
  double farthest = 0;
  for (const int cx : {0, m.width}) {
    for (const int cy : {0, m.height}) {
      double x = 0;
      double y = 0;
      centre_of(m, cx, cy, &x, &y);  // the centre of a cell past the corner: the corner and half a cell
      farthest = std::max({farthest, std::fabs(x), std::fabs(y)});
    }
  }
  if (farthest <= kFarthestMapCm) {
    return "";
  }
  char text[200];
  std::snprintf(text, sizeof text,
                "the map's origin and size (%d x %d cells of %g m) reach %.0f m from the frame's origin, "
                "expected within 10 km",
                m.width, m.height, m.resolution_cm / 100, farthest / 100);
  return text;
}

std::string load_yaml(const std::string &yaml_path, YAML::Node *doc) {
  constexpr std::uint64_t kMostYamlBytes = 1 << 20;  // a map's YAML holds a few short keys
  file_ptr file;
  std::uint64_t bytes = 0;
  const std::string problem = open_regular(yaml_path, &file, &bytes);
  if (!problem.empty()) {
    return yaml_path + ": " + problem;
  }
  if (bytes > kMostYamlBytes) {
    return yaml_path + ": " + std::to_string(bytes) + " bytes, too large for a map's YAML (at most " +
           std::to_string(kMostYamlBytes) + ")";
  }
  std::string text(bytes, '\0');
  if (std::fread(text.data(), 1, text.size(), file.get()) != text.size()) {
    return yaml_path + ": cannot be read to the end (" + errno_text() + ")";
  }
  try {
    *doc = YAML::Load(text);
  } catch (const YAML::Exception &e) {
    const std::string where = e.mark.is_null() ? "" : ":" + std::to_string(e.mark.line + 1);
    return yaml_path + where + ": not valid YAML (" + e.msg + ")";
  }
  if (doc->IsNull()) {
    return yaml_path + ": is empty, expected a map's keys (" + kExpectedKeys + ")";
  }
  if (!doc->IsMap()) {
    return yaml_path + ": holds " + (doc->IsSequence() ? "a list" : "the single value " + describe(*doc)) +
           ", not a map's keys (" + kExpectedKeys + ")";
  }
  return "";
}

#endif

}  // namespace

#ifdef ROBOT_HAVE_YAML_CPP

std::string load_map(const std::string &yaml_path, occupancy_map *out) {
  if (out == nullptr) {
    return yaml_path + ": no map to read it into";
  }
  try {
    YAML::Node doc;
    std::string problem = load_yaml(yaml_path, &doc);
    if (!problem.empty()) {
      return problem;
    }
    map_keys k;
    problem = read_keys(yaml_path, doc, &k);
    if (!problem.empty()) {
      return problem;
    }
    const std::string image_path = k.image[0] == '/' ? k.image : folder_of(yaml_path) + k.image;
    occupancy_map m;
    problem = map_from_image(image_path, k.t, &m);
    if (!problem.empty()) {
      return problem;
    }
    m.resolution_cm = k.resolution_m * 100.0;
    m.origin_x_cm = k.origin_m[0] * 100.0;
    m.origin_y_cm = k.origin_m[1] * 100.0;
    m.origin_yaw_deg = degrees_of(k.origin_m[2]);
    problem = extent_problem(m);
    if (!problem.empty()) {
      return yaml_path + ": " + problem;
    }
    *out = std::move(m);
    return "";
  } catch (const YAML::Exception &e) {
    return yaml_path + ": not a readable map (" + e.msg + ")";
  } catch (const std::bad_alloc &) {
    return yaml_path + ": not enough memory to read the map";
  }
}

#else

std::string load_map(const std::string &yaml_path, occupancy_map *) {
  return yaml_path + ": this build of the simulated robot reads no maps (yaml-cpp was not found for it)";
}

#endif

int cell_index(double cells) {
  const double f = std::floor(cells);
  if (!(f >= static_cast<double>(INT_MIN))) {
    return INT_MIN;
  }
  if (f > static_cast<double>(INT_MAX)) {
    return INT_MAX;
  }
  return static_cast<int>(f);
}

void local_of(const occupancy_map &m, double x_cm, double y_cm, double *lx_cm, double *ly_cm) {
  double c = 1;
  double s = 0;
  turn(m.origin_yaw_deg, &c, &s);
  const double dx = x_cm - m.origin_x_cm;
  const double dy = y_cm - m.origin_y_cm;
  *lx_cm = c * dx + s * dy;
  *ly_cm = -s * dx + c * dy;
}

void cell_of(const occupancy_map &m, double x_cm, double y_cm, int *cx, int *cy) {
  double lx = 0;
  double ly = 0;
  local_of(m, x_cm, y_cm, &lx, &ly);
  *cx = cell_index(lx / m.resolution_cm);
  *cy = cell_index(ly / m.resolution_cm);
}

void centre_of(const occupancy_map &m, int cx, int cy, double *x_cm, double *y_cm) {
  double c = 1;
  double s = 0;
  turn(m.origin_yaw_deg, &c, &s);
  const double lx = (cx + 0.5) * m.resolution_cm;
  const double ly = (cy + 0.5) * m.resolution_cm;
  *x_cm = m.origin_x_cm + c * lx - s * ly;
  *y_cm = m.origin_y_cm + s * lx + c * ly;
}

void add_box_walls(occupancy_map *m, double x_cm, double y_cm, double w_cm, double h_cm) {
  int cx0 = 0;
  int cy0 = 0;
  int cx1 = m->width;
  int cy1 = m->height;
  if (m->origin_yaw_deg == 0) {
    // A cell's centre is then the origin plus (index + 0.5) cells: a cell to
    // spare each side of the box's span holds every centre inside it.
    const auto below = [m](double at_cm, double origin_cm) {
      const double cells = std::floor((at_cm - origin_cm) / m->resolution_cm);
      return static_cast<int>(std::max(-1.0, std::min(cells, static_cast<double>(INT_MAX / 2)))) - 1;
    };
    cx0 = std::max(cx0, below(x_cm, m->origin_x_cm));
    cy0 = std::max(cy0, below(y_cm, m->origin_y_cm));
    cx1 = std::min(cx1, below(x_cm + w_cm, m->origin_x_cm) + 3);
    cy1 = std::min(cy1, below(y_cm + h_cm, m->origin_y_cm) + 3);
  }
  for (int cy = cy0; cy < cy1; ++cy) {
    for (int cx = cx0; cx < cx1; ++cx) {
      double x = 0;
      double y = 0;
      centre_of(*m, cx, cy, &x, &y);
      if (x >= x_cm && x <= x_cm + w_cm && y >= y_cm && y <= y_cm + h_cm) {
        m->wall[static_cast<std::size_t>(cy) * static_cast<std::size_t>(m->width) + static_cast<std::size_t>(cx)] = 1;
      }
    }
  }
}

}  // namespace sim::world
