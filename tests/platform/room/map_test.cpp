/*
 * Checks load_map() on images and YAML files that the tests write into a scratch folder, and the
 * arithmetic that takes points to cells and back. Helpers build a PGM or PNG as a string and the
 * YAML that names it; load() writes both, loads them and hands back the grid, which rows_of()
 * turns into text to compare. An empty string from load_map() means success. The refusal tests
 * pass in a sentinel() map, look for fragments of the returned problem and then check that the map
 * is unchanged. Tests on MapFile are skipped in a build without yaml-cpp, while the MapCells tests
 * make their grids in memory and need no files.
 */
#include "platform/room/map.h"

#include <gtest/gtest.h>
#include <png.h>
#include <sys/stat.h>

#include <climits>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/program_run.h"

namespace sim::world {
namespace {

using samples = std::vector<unsigned>;
using rows = std::vector<std::string>;
using key_changes = std::vector<std::pair<std::string, std::string>>;

// Without yaml-cpp (the armhf cross build) every load says that the build
// reads no maps; the definition that tells is private to the sim library.
bool build_reads_maps() {
  occupancy_map m;
  // The probe works by failing: the file does not exist, so both kinds of build return a problem,
  // and its wording tells them apart. Rewording that message in the library would make the MapFile
  // tests run, and fail, in a build that cannot read maps.
  return load_map("/nonexistent/probe.yaml", &m).find("reads no maps") == std::string::npos;
}

// The map's cells as text, top row first: '#' a wall, '.' free.
rows rows_of(const occupancy_map &m) {
  rows out;
  // Cell row 0 is the bottom of the map, so the walk starts at height - 1 to put the top row
  // first, as an image file does. For a map 3 high the order is 2, 1, 0.
  for (int cy = m.height - 1; cy >= 0; --cy) {
    std::string row;
    for (int cx = 0; cx < m.width; ++cx) {
      row += m.is_wall(cx, cy) ? '#' : '.';
    }
    out.push_back(row);
  }
  return out;
}

// A map that no load could give, to show that a failed load leaves it be.
occupancy_map sentinel() {
  occupancy_map m;
  // The numbers all differ from one another, so a load that mixes up two fields shows as well as
  // one that overwrites them. The wall vector below holds width * height = 3 entries, which keeps
  // the map consistent.
  m.width = 3;
  m.height = 1;
  m.resolution_cm = 7;
  m.origin_x_cm = 11;
  m.origin_y_cm = 13;
  m.origin_yaw_deg = 17;
  m.wall = {1, 0, 1};
  return m;
}

// Compares field by field with a fresh sentinel, so a failure names the field that changed. Exact
// comparison of the doubles is right here, as no arithmetic has touched them. A field added to
// occupancy_map goes unchecked until it is added both here and in sentinel().
void expect_sentinel(const occupancy_map &m) {
  const occupancy_map s = sentinel();
  EXPECT_EQ(m.width, s.width);
  EXPECT_EQ(m.height, s.height);
  EXPECT_EQ(m.resolution_cm, s.resolution_cm);
  EXPECT_EQ(m.origin_x_cm, s.origin_x_cm);
  EXPECT_EQ(m.origin_y_cm, s.origin_y_cm);
  EXPECT_EQ(m.origin_yaw_deg, s.origin_yaw_deg);
  EXPECT_EQ(m.wall, s.wall);
}

// The two comment lines make each PGM built here a test of comment skipping too. Exactly one
// newline follows maxval: in a P5 file the pixel bytes start right after it, so a second blank
// would be read as the first pixel.
std::string header_of(const char *magic, int w, int h, unsigned maxval) {
  return std::string(magic) + "\n# written by the map tests\n" + std::to_string(w) + " " + std::to_string(h) +
         "\n# a comment before the maxval\n" + std::to_string(maxval) + "\n";
}

// Builds a binary PGM, one byte a sample. Neither the number of samples nor their range is
// checked: px needs w * h values of at most 255, since 256 would wrap to 0. maxval goes into the
// header alone and scales nothing, so callers pass samples already in its range.
std::string p5(int w, int h, const samples &px, unsigned maxval = 255) {
  std::string s = header_of("P5", w, h, maxval);
  for (unsigned v : px) {
    // Through uint8_t first, so that samples above 127 become the intended byte whether char is
    // signed or not.
    s += static_cast<char>(static_cast<std::uint8_t>(v));
  }
  return s;
}

// The same picture as p5() in decimal text, with a line break after every w values. w is the
// divisor, so it must be above 0 when there are samples.
std::string p2(int w, int h, const samples &px, unsigned maxval = 255) {
  std::string s = header_of("P2", w, h, maxval);
  for (std::size_t i = 0; i < px.size(); ++i) {
    s += std::to_string(px[i]) + ((i + 1) % static_cast<std::size_t>(w) == 0 ? "\n" : " ");
  }
  return s;
}

// --- PNG files: through libpng's simplified writer, and by hand for what
// it does not write (grey below 8 bits, tRNS, interlacing) ---

std::string png_written(png_uint_32 w, png_uint_32 h, png_uint_32 format, const void *buffer,
                        const void *colormap = nullptr, png_uint_32 colormap_entries = 0) {
  // The buffer has to match format: bytes for the 8-bit formats, 16-bit values for the linear one,
  // palette indices for a colour-mapped one, which also needs colormap and its number of entries.
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  image.width = w;
  image.height = h;
  image.format = format;
  image.colormap_entries = colormap_entries;
  png_alloc_size_t size = 0;
  std::string out;
  // Written in two steps: the first call only measures, the second fills the string. The 0 after
  // size asks libpng not to reduce 16-bit input to 8 bits, which the 16-bit grey case depends on,
  // and the 0 after buffer says that the rows lie next to each other.
  if (png_image_write_get_memory_size(image, size, 0, buffer, 0, colormap) != 0) {
    out.resize(size);
    png_image_write_to_memory(&image, out.data(), &size, 0, buffer, 0, colormap);
    // Trims the string to the length that libpng reports for the write itself, so no padding
    // follows the PNG's last chunk.
    out.resize(size);
  }
  // A failed measurement leaves the string empty. The failure is recorded here with libpng's own
  // message, and the empty string still goes back to the caller.
  if (out.empty()) {
    ADD_FAILURE() << "libpng could not write the test's PNG: " << image.message;
  }
  png_image_free(&image);
  return out;
}

// Appends v with its highest byte first, the order PNG uses for sizes and checksums: 258 becomes
// 00 00 01 02.
void put32(std::string *s, std::uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) {
    *s += static_cast<char>((v >> shift) & 0xFF);
  }
}

// CRC-32 as PNG defines it, worked bit by bit without a table: the register starts as all ones and
// is inverted at the end. libpng checks it on each chunk it reads, so a wrong sum here would get a
// fixture refused for the wrong reason.
std::uint32_t crc_of(const std::string &bytes) {
  std::uint32_t c = 0xFFFFFFFFU;
  for (char ch : bytes) {
    c ^= static_cast<std::uint8_t>(ch);
    for (int k = 0; k < 8; ++k) {
      // 0U - (c & 1U) is all ones when the bit about to be shifted out is 1 and zero otherwise, so
      // the polynomial is mixed in for a 1 bit alone, without a branch.
      c = (c >> 1) ^ (0xEDB88320U & (0U - (c & 1U)));
    }
  }
  return ~c;
}

// Appends length, type, data and checksum in that order. The length counts the data alone, while
// the checksum covers type and data, so an empty IEND has length 0 and still a CRC over its four
// letters. type must be exactly four characters; nothing here checks it.
void put_chunk(std::string *png, const char *type, const std::string &data) {
  put32(png, static_cast<std::uint32_t>(data.size()));
  const std::string body = type + data;
  *png += body;
  put32(png, crc_of(body));
}

// A zlib stream of stored (uncompressed) deflate blocks.
std::string zlib_stored(const std::string &raw) {
  // The two header bytes, read as one number, must be a multiple of 31: 0x7801 is 30721, which is
  // 31 * 991.
  std::string z = "\x78\x01";
  std::size_t at = 0;
  // The body runs at least once, so empty input still gives the final block that ends a deflate
  // stream.
  do {
    // A stored block gives its length in 16 bits, hence the limit. 100000 bytes would go out as a
    // block of 65535 with the last-block flag 0, then one of 34465 with the flag 1.
    const std::size_t n = std::min<std::size_t>(raw.size() - at, 65535);
    z += static_cast<char>(at + n == raw.size() ? 1 : 0);
    // Length and then its complement, both low byte first, unlike the rest of a PNG. The reader
    // compares the two and rejects the block when they do not match.
    z += static_cast<char>(n & 0xFF);
    z += static_cast<char>(n >> 8);
    z += static_cast<char>(~n & 0xFF);
    z += static_cast<char>((~n >> 8) & 0xFF);
    z += raw.substr(at, n);
    at += n;
  } while (at < raw.size());
  // Adler-32 of the uncompressed bytes, which closes the stream. b has to add the a already
  // updated for this byte: a single zero byte gives a = 1 and b = 1. Both stay below 65521, so
  // each fits its 16-bit half when they are joined.
  std::uint32_t a = 1;
  std::uint32_t b = 0;
  for (char ch : raw) {
    a = (a + static_cast<std::uint8_t>(ch)) % 65521;
    b = (b + a) % 65521;
  }
  put32(&z, (b << 16) | a);
  return z;
}

// A picture for png_by_hand() to encode. px holds width * height * channels unpacked values, each
// of which must fit bit_depth bits, because a larger one would spill into the sample before it
// when packed. No palette can be given, so colour type 3 is left to png_written().
struct hand_png {
  int width;
  int height;
  int bit_depth;
  int colour_type;  // 0 grey, 2 RGB, 4 grey and alpha, 6 RGBA
  samples px;       // row-major, every sample of a pixel in turn
  std::string trns;  // the tRNS chunk's data, when not empty
  bool interlaced = false;
};

// Packs rows (the whole image, or each Adam7 pass) with filter 0.
std::string png_by_hand(const hand_png &p) {
  const int channels = p.colour_type == 2 ? 3 : p.colour_type == 4 ? 2 : p.colour_type == 6 ? 4 : 1;
  struct pass { int x0, y0, dx, dy; };
  // Each pass names its first pixel and its steps across and down. The seven Adam7 passes together
  // visit every pixel once; without interlacing a single pass with steps of 1 covers the image.
  const std::vector<pass> passes = p.interlaced
      ? std::vector<pass>{{0, 0, 8, 8}, {4, 0, 8, 8}, {0, 4, 4, 8}, {2, 0, 4, 4},
                          {0, 2, 2, 4}, {1, 0, 2, 2}, {0, 1, 1, 2}}
      : std::vector<pass>{{0, 0, 1, 1}};
  std::string raw;
  for (const pass &ps : passes) {
    // A pass without pixels must add nothing, not even a filter byte, or all later rows would be
    // read out of place. In the 9 x 3 fixture the third pass starts at row 4 and is left out this
    // way.
    if (ps.x0 >= p.width || ps.y0 >= p.height) {
      continue;
    }
    for (int y = ps.y0; y < p.height; y += ps.dy) {
      raw += '\0';
      // The accumulator restarts with every row, because PNG rows begin on a byte boundary. Bits
      // already written stay in its upper part and do no harm, as nbits says how many of the low
      // ones still wait.
      unsigned bits = 0;
      int nbits = 0;
      for (int x = ps.x0; x < p.width; x += ps.dx) {
        for (int c = 0; c < channels; ++c) {
          const unsigned v = p.px[static_cast<std::size_t>((y * p.width + x) * channels + c)];
          bits = (bits << p.bit_depth) | v;
          nbits += p.bit_depth;
          // Takes whole bytes from the upper end of the waiting bits. A 16-bit sample leaves in
          // two turns, high byte first; 1-bit samples wait until eight have come together.
          while (nbits >= 8) {
            raw += static_cast<char>((bits >> (nbits - 8)) & 0xFF);
            nbits -= 8;
          }
        }
      }
      // Moves the rest of a row to the top of its last byte and fills up with zeros. The 1-bit row
      // 0, 1, 1 leaves three bits, 011, which become 01100000, or 0x60.
      if (nbits > 0) {
        raw += static_cast<char>((bits << (8 - nbits)) & 0xFF);
      }
    }
  }
  std::string png = "\x89PNG\r\n\x1a\n";
  std::string ihdr;
  put32(&ihdr, static_cast<std::uint32_t>(p.width));
  put32(&ihdr, static_cast<std::uint32_t>(p.height));
  ihdr += static_cast<char>(p.bit_depth);
  ihdr += static_cast<char>(p.colour_type);
  // Compression method 0 and filter method 0. The explicit length 2 is needed, since a string made
  // from the bare literal would stop at its first zero and be empty.
  ihdr += std::string("\0\0", 2);
  ihdr += static_cast<char>(p.interlaced ? 1 : 0);
  put_chunk(&png, "IHDR", ihdr);
  // tRNS has to come before the image data, so this chunk cannot move below IDAT.
  if (!p.trns.empty()) {
    put_chunk(&png, "tRNS", p.trns);
  }
  put_chunk(&png, "IDAT", zlib_stored(raw));
  put_chunk(&png, "IEND", "");
  return png;
}

// High byte first, as a grey tRNS value is stored: 60000 is 0xEA60 and becomes EA 60.
std::string two_bytes(unsigned v) { return std::string{static_cast<char>(v >> 8), static_cast<char>(v & 0xFF)}; }

// A PNG whose header claims another size (its CRC mended, so that libpng
// reads the header and the reader must judge the size itself).
std::string with_size(std::string png, std::uint32_t w, std::uint32_t h) {
  std::string ihdr_size;
  put32(&ihdr_size, w);
  put32(&ihdr_size, h);
  // The offsets follow from the fixed start of a PNG: 8 bytes of signature, 4 of length and 4 of
  // type put the width at 16 and the height at 20. The checksum below covers type and data, 4 + 13
  // = 17 bytes from 12, and is stored at 29. The image data stays that of the old size.
  png.replace(16, 8, ihdr_size);
  std::string crc;
  put32(&crc, crc_of(png.substr(12, 17)));
  png.replace(29, 4, crc);
  return png;
}

// A map's YAML: the usual keys with some changed; a key changed to "" is
// left out, a key not among them is added.
std::string map_yaml(const std::string &image, const key_changes &changes = {}) {
  key_changes keys = {{"image", image},         {"resolution", "0.05"},   {"origin", "[0.0, 0.0, 0.0]"},
                      {"occupied_thresh", "0.65"}, {"free_thresh", "0.196"}, {"negate", "0"}};
  // A change to a usual key replaces its value in place; others are appended. The misspelled key
  // case uses both: resolution set to "" drops out, and resolutoin is added at the end.
  for (const auto &change : changes) {
    bool known = false;
    for (auto &key : keys) {
      if (key.first == change.first) {
        key.second = change.second;
        known = true;
      }
    }
    if (!known) {
      keys.push_back(change);
    }
  }
  std::string text = "# written by the map tests\n";
  for (const auto &key : keys) {
    // Values go in as raw YAML text without quotes, which lets a case pass a list, a mapping or ~.
    // It also means that an empty value in the file has to be written as "\"\"", while a plain
    // empty string leaves out the whole line.
    if (!key.second.empty()) {
      text += key.first + ": " + key.second + "\n";
    }
  }
  return text;
}

// Gives each test its own scratch folder and the means to write and load a map there. Tests that
// need the reader belong on this fixture; one that must also run without yaml-cpp has to stay off
// it, as MapLoad does.
class MapFile : public ::testing::Test {
 protected:
  void SetUp() override {
    // Skipping in SetUp keeps the test body from running, so no test sees the empty dir_ that this
    // path leaves behind.
    if (!build_reads_maps()) {
      GTEST_SKIP() << "this build of the simulated robot reads no maps (no yaml-cpp)";
    }
    dir_ = make_scratch_dir("map");
  }

  std::string path(const std::string &name) const { return dir_ + "/" + name; }

  // Writes the image and a YAML naming it beside it, and loads the map.
  occupancy_map load(const std::string &image_name, const std::string &image, const key_changes &changes = {}) {
    // Every call reuses room.yaml, so a test may load many cases in a loop, each replacing the
    // last. The returned map is a separate object and outlives the files.
    write_file(path(image_name), image);
    write_file(path("room.yaml"), map_yaml(image_name, changes));
    occupancy_map m;
    const std::string problem = load_map(path("room.yaml"), &m);
    // Not an ASSERT, because those return without a value and this function must return a map.
    // After a failed load the caller goes on with whatever m holds, so later failures may be mere
    // consequences of this one.
    EXPECT_EQ(problem, "");
    return m;
  }

  std::string dir_;
};

// 4 x 3, top row first: black, white, a mid grey (unknown), a light grey
// above the free threshold; all in steps of 17 so that maxval 15 holds them.
const samples kPicture = {0, 255, 255, 255,  //
                          255, 136, 221, 255,  //
                          255, 255, 255, 0};
// Worked with the usual thresholds: 136 gives (255 - 136) / 255 = 0.467, between 0.196 and 0.65,
// so it is unknown and a wall; 221 gives 0.133 and is free.
const rows kPictureRows = {"#...", ".#..", "...#"};

// Integer division, exact for kPicture since its values are multiples of 17: 136, 221 and 255
// become 8, 13 and 15. Other values would be rounded down and might land on the other side of a
// threshold.
samples divided(const samples &px, unsigned by) {
  samples out;
  for (unsigned v : px) {
    out.push_back(v / by);
  }
  return out;
}

// Five spellings of one picture must give one grid. The last case writes its own header and takes
// the pixel bytes from p5() by cutting off the length of header_of(), so both calls must be given
// the same size and maxval.
TEST_F(MapFile, BinaryAndPlainPgmGiveTheSameGridTopRowAtTheTop) {
  const struct {
    const char *name;
    std::string image;
  } cases[] = {
      {"binary", p5(4, 3, kPicture)},
      {"plain", p2(4, 3, kPicture)},
      {"binary, maxval 15", p5(4, 3, divided(kPicture, 17), 15)},
      {"plain, maxval 15", p2(4, 3, divided(kPicture, 17), 15)},
      {"comments and blanks between every header field",
       "P5 #one\n#two\n 4\t# three\n3\r\n# four\n255\n" + p5(4, 3, kPicture).substr(header_of("P5", 4, 3, 255).size())},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    const occupancy_map m = load("room.pgm", c.image);
    EXPECT_EQ(m.width, 4);
    EXPECT_EQ(m.height, 3);
    EXPECT_EQ(rows_of(m), kPictureRows);
    // Stops the test if the size is wrong, as the next lines index the vector directly. A cell
    // lies at cy * width + cx, so the top-left one is 2 * 4 + 0 = 8.
    ASSERT_EQ(m.wall.size(), 12U);
    EXPECT_EQ(m.wall[2 * 4 + 0], 1) << "the top-left pixel is the top row's first cell";
    EXPECT_EQ(m.wall[0 * 4 + 3], 1) << "the bottom-right pixel is the bottom row's last cell";
  }
}

TEST_F(MapFile, PngInEveryFormGivesItsGrid) {
  // The colour of a pixel is the mean of R, G and B: magenta-ish
  // (255, 150, 255) is free by its mean (220) though its luminance (193)
  // would make it a wall, and (150, 255, 150) the other way round.
  const std::vector<std::uint8_t> grey = {0, 255, 128, 255, 255, 0};
  // Pairs of grey and alpha. The pixel (255, 1) is expected free and (255, 0) a wall: any alpha
  // above 0 leaves the colour to decide, and 0 makes the pixel unknown.
  const std::vector<std::uint8_t> grey_alpha = {0, 255, 255, 255, 255, 0, 255, 255, 255, 1, 0, 0};
  const std::vector<std::uint8_t> rgb = {255, 150, 255, 0, 0, 0, 255, 255, 255,
                                         255, 0, 0, 150, 255, 150, 210, 210, 210};
  const std::vector<std::uint8_t> rgba = {255, 255, 255, 255, 255, 255, 255, 0, 0, 0, 0, 255,
                                          255, 150, 255, 128, 0, 0, 0, 0, 255, 255, 255, 255};
  const std::vector<std::uint8_t> two_colour_map = {255, 255, 255, 255, 0, 0, 0, 255};
  const std::vector<std::uint8_t> two_colour_index = {1, 0, 0, 0, 0, 1};
  // Entry 2 is white but fully transparent and entry 3 a mid grey. Both must come out as walls, so
  // a reader that ignored the palette's alpha would fail on the second pixel of the first row.
  const std::vector<std::uint8_t> four_colour_map = {255, 255, 255, 255, 0,   0,   0,   255,
                                                     255, 255, 255, 0,   128, 128, 128, 255};
  const std::vector<std::uint8_t> four_colour_index = {0, 2, 1, 3, 0, 0};
  // 16 bits are scaled to 8 without gamma: 206 * 257 is free, 205 * 257 a
  // wall (as linear light turned to sRGB it would be 232, and free).
  const std::vector<std::uint16_t> grey16 = {0, 206 * 257, 205 * 257, 65535, 128 * 257, 65535};

  // bit_depth and colour_type are what the file's header must hold, not input to the encoders.
  // libpng chooses the stored form itself, for instance 1 bit for a palette of two, and a
  // different choice would quietly leave a form untested.
  const struct {
    const char *name;
    std::string png;
    int bit_depth;
    int colour_type;
    rows expected;
  } cases[] = {
      {"grey", png_written(3, 2, PNG_FORMAT_GRAY, grey.data()), 8, 0, {"#.#", "..#"}},
      {"grey and alpha, alpha 0 unknown", png_written(3, 2, PNG_FORMAT_GA, grey_alpha.data()), 8, 4, {"#.#", "..#"}},
      {"RGB, the mean of R, G, B", png_written(3, 2, PNG_FORMAT_RGB, rgb.data()), 8, 2, {".#.", "##."}},
      {"RGBA, a transparent white pixel", png_written(3, 2, PNG_FORMAT_RGBA, rgba.data()), 8, 6, {".##", ".#."}},
      {"palette of two, 1-bit",
       png_written(3, 2, PNG_FORMAT_RGBA_COLORMAP, two_colour_index.data(), two_colour_map.data(), 2), 1, 3,
       {"#..", "..#"}},
      {"palette of four with a transparent entry, 2-bit",
       png_written(3, 2, PNG_FORMAT_RGBA_COLORMAP, four_colour_index.data(), four_colour_map.data(), 4), 2, 3,
       {".##", "#.."}},
      {"grey, 16-bit", png_written(3, 2, PNG_FORMAT_LINEAR_Y, grey16.data()), 16, 0, {"#.#", ".#."}},
      {"grey, 1-bit: 1 is white", png_by_hand({3, 2, 1, 0, {0, 1, 1, 1, 1, 0}, "", false}), 1, 0, {"#..", "..#"}},
      {"grey, 2-bit: 3 is white, 2 is light grey (unknown)", png_by_hand({3, 2, 2, 0, {0, 3, 2, 3, 1, 3}, "", false}),
       2, 0, {"#.#", ".#."}},
      {"grey, 4-bit: 13 is 221 (free), 12 is 204 (unknown)",
       png_by_hand({3, 2, 4, 0, {13, 12, 15, 15, 15, 0}, "", false}), 4, 0, {".#.", "..#"}},
      {"grey, 16-bit, tRNS makes one value transparent",
       png_by_hand({3, 2, 16, 0, {65535, 60000, 0, 60000, 65535, 65535}, two_bytes(60000), false}), 16, 0,
       {".##", "#.."}},
      {"RGB, 16-bit", png_by_hand({2, 1, 16, 2, {65535, 150 * 257, 65535, 150 * 257, 65535, 150 * 257}, "", false}),
       16, 2, {".#"}},
      {"grey, interlaced",
       png_by_hand({9, 3, 8, 0,
                    {0, 255, 255, 255, 255, 255, 255, 255, 0,  //
                     255, 0, 255, 0, 255, 255, 0, 0, 255,      //
                     255, 255, 255, 255, 0, 255, 255, 255, 255},
                    "", true}),
       8, 0, {"#.......#", ".#.#..##.", "....#...."}},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    // The checks below read bytes 24 and 25, the bit depth and colour type in IHDR, which need at
    // least 26 bytes. An empty string from a failed png_written() stops here.
    ASSERT_GT(c.png.size(), 26U);
    // The fixture is the kind of PNG it is meant to be.
    EXPECT_EQ(static_cast<std::uint8_t>(c.png[24]), c.bit_depth);
    EXPECT_EQ(static_cast<std::uint8_t>(c.png[25]), c.colour_type);
    const occupancy_map m = load("room.png", c.png);
    EXPECT_EQ(rows_of(m), c.expected);
  }
}

TEST_F(MapFile, NegateSwapsBlackAndWhite) {
  // 128 stays a wall either way: p is 0.498 as it stands and 0.502 negated, both between the
  // thresholds. Only the black and the white pixel change places.
  const std::string image = p5(3, 1, {0, 255, 128});
  const struct {
    const char *negate;
    const char *expected;
  } cases[] = {{"0", "#.#"}, {"false", "#.#"}, {"1", ".##"}, {"true", ".##"}, {"True", ".##"}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.negate);
    EXPECT_EQ(rows_of(load("room.pgm", image, {{"negate", c.negate}})), rows{c.expected});
  }
}

TEST_F(MapFile, ThresholdsSplitFreeFromWallAndUnknownIsWall) {
  // p = (255 - v) / 255, or v / 255 with negate: free below free_thresh,
  // occupied above occupied_thresh, unknown (a wall) between.
  const struct {
    // wall cannot tell occupied from unknown, so the pair 90 and 89, on either side of
    // occupied_thresh, expects the same result. What the table pins down is the edge at
    // free_thresh, where the comparison is strict: 204 gives 51 / 255, exactly 0.2, and is not
    // free.
    unsigned value;
    const char *occupied;
    const char *free;
    const char *negate;
    bool wall;
    const char *why;
  } cases[] = {
      {206, "0.65", "0.196", "0", false, "p 0.192, just below free_thresh"},
      {205, "0.65", "0.196", "0", true, "p 0.196 (0.19608), just above free_thresh: unknown"},
      {90, "0.65", "0.196", "0", true, "p 0.647, just below occupied_thresh: unknown"},
      {89, "0.65", "0.196", "0", true, "p 0.651, just above occupied_thresh: occupied"},
      {128, "0.65", "0.196", "0", true, "mid grey: unknown"},
      {205, "0.65", "0.2", "0", false, "p 0.196 below a free_thresh of 0.2"},
      {204, "0.65", "0.2", "0", true, "p exactly 0.2 is not below a free_thresh of 0.2"},
      {49, "0.65", "0.196", "1", false, "negated: p 0.192"},
      {50, "0.65", "0.196", "1", true, "negated: p 0.196"},
      {255, "0.65", "0", "0", true, "nothing is below a free_thresh of 0"},
      {3, "1", "0.99", "0", false, "p 0.988 below a free_thresh of 0.99"},
      {0, "1", "0.99", "0", true, "p 1 is not above an occupied_thresh of 1, but unknown"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(std::to_string(c.value) + ": " + c.why);
    const occupancy_map m = load("room.pgm", p5(1, 1, {c.value}),
                                 {{"occupied_thresh", c.occupied}, {"free_thresh", c.free}, {"negate", c.negate}});
    EXPECT_EQ(m.is_wall(0, 0), c.wall);
  }
}

TEST_F(MapFile, ResolutionAndOriginComeInCentimetresAndDegrees) {
  const occupancy_map m =
      load("room.pgm", p5(4, 3, kPicture), {{"resolution", "0.05"}, {"origin", "[1.5, -2.25, 1.5707963267948966]"}});
  EXPECT_DOUBLE_EQ(m.resolution_cm, 5);
  EXPECT_DOUBLE_EQ(m.origin_x_cm, 150);
  EXPECT_DOUBLE_EQ(m.origin_y_cm, -225);
  // Compared exactly, unlike the values above: a yaw a hair off 90 could push points on cell edges
  // into the neighbouring cell.
  EXPECT_EQ(m.origin_yaw_deg, 90) << "a quarter turn written in radians is a whole 90 degrees";
  // Turned a quarter to the left, the map's x axis points up the frame's y.
  double x = 0;
  double y = 0;
  // Before the turn the centre of cell (3, 0) lies at (17.5, 2.5) from the corner. A quarter turn
  // left makes that (-2.5, 17.5), to which the origin (150, -225) is added.
  centre_of(m, 3, 0, &x, &y);
  EXPECT_DOUBLE_EQ(x, 150 - 2.5);
  EXPECT_DOUBLE_EQ(y, -225 + 17.5);

  const occupancy_map fine = load("room.pgm", p5(4, 3, kPicture), {{"resolution", "2.5e-2"}, {"origin", "[0, 0, 0]"}});
  EXPECT_DOUBLE_EQ(fine.resolution_cm, 2.5);
  EXPECT_EQ(fine.origin_yaw_deg, 0);

  // Just within degrees: 1e306 rad is 5.7e307 degrees, but 1e306 times 180
  // is past the largest double (found by the map's fuzz target).
  const occupancy_map spun = load("room.pgm", p5(4, 3, kPicture), {{"origin", "[0, 0, 1e306]"}});
  EXPECT_TRUE(std::isfinite(spun.origin_yaw_deg)) << spun.origin_yaw_deg;
}

TEST_F(MapFile, OtherToolsKeysAndModesAreTaken) {
  const struct {
    const char *name;
    key_changes changes;
  } cases[] = {
      {"mode trinary", {{"mode", "trinary"}}},
      {"mode scale: the same walls", {{"mode", "scale"}}},
      {"keys of other tools", {{"max_range", "12.0"}, {"sampling", "{step: 2, of: [1, 2]}"}, {"notes", "[one, two]"}}},
      {"numbers written as integers", {{"resolution", "1"}, {"origin", "[0, 0, 0]"}, {"free_thresh", "0"}}},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    // Width alone is compared, because the cases do not share a grid: with free_thresh 0 no pixel
    // is free and the whole map is wall. The walls under mode scale are checked separately after
    // the loop.
    EXPECT_EQ(load("room.pgm", p5(4, 3, kPicture), c.changes).width, 4);
  }
  EXPECT_EQ(rows_of(load("room.pgm", p5(4, 3, kPicture), {{"mode", "scale"}})), kPictureRows);
}

TEST_F(MapFile, TheImageIsFoundFromTheYamlFilesFolderOrAnAbsolutePath) {
  ASSERT_EQ(mkdir(path("rooms").c_str(), 0755), 0);
  ASSERT_EQ(mkdir(path("rooms/images").c_str(), 0755), 0);
  // The YAML in rooms/ names images/hall.pgm, which exists below rooms/ and not below the scratch
  // folder, so a path taken from anywhere but the YAML's own folder would not lead to it.
  write_file(path("rooms/images/hall.pgm"), p5(4, 3, kPicture));
  write_file(path("rooms/hall.yaml"), map_yaml("images/hall.pgm"));
  write_file(path("rooms/absolute.yaml"), map_yaml(path("rooms/images/hall.pgm")));
  for (const char *yaml : {"rooms/hall.yaml", "rooms/absolute.yaml"}) {
    SCOPED_TRACE(yaml);
    occupancy_map m;
    EXPECT_EQ(load_map(path(yaml), &m), "");
    EXPECT_EQ(rows_of(m), kPictureRows);
  }
}

TEST_F(MapFile, BadYamlIsRefusedNamingTheFileAndTheKey) {
  const std::string image = p5(4, 3, kPicture);
  // The image is a good one, so whatever is refused below is down to the YAML.
  write_file(path("room.pgm"), image);
  const struct {
    const char *name;
    std::string yaml;
    // Fragments that must all occur in the message, in any order. Some limits rest on sums: an
    // origin at 9999.9 m is within 10 km by itself, but 4 cells of 0.05 m take the map to 10000.1
    // m; and 1e307 m or rad is a valid double that overflows once turned into centimetres or
    // degrees.
    std::vector<std::string> says;
  } cases[] = {
      {"a misspelled resolution",
       map_yaml("room.pgm", {{"resolution", ""}, {"resolutoin", "0.05"}}),
       {"resolution is missing (metres per pixel, from 0.01 to 10)"}},
      {"a negative resolution", map_yaml("room.pgm", {{"resolution", "-1"}}),
       {"resolution is \"-1\", expected metres per pixel, from 0.01 to 10"}},
      {"no resolution at all", map_yaml("room.pgm", {{"resolution", "0"}}), {"resolution is \"0\"", "from 0.01"}},
      // Finer than the room's code can look through in time (it hung), or
      // so fine that cell numbers overflowed (the room read as open).
      {"a resolution of 0.01 mm", map_yaml("room.pgm", {{"resolution", "0.00001"}}),
       {"resolution is \"0.00001\", expected metres per pixel, from 0.01 to 10"}},
      {"a resolution of a nanometre", map_yaml("room.pgm", {{"resolution", "1e-9"}}), {"resolution is \"1e-9\""}},
      {"a resolution just below a centimetre", map_yaml("room.pgm", {{"resolution", "0.0099"}}),
       {"resolution is \"0.0099\""}},
      {"a resolution above 10 m", map_yaml("room.pgm", {{"resolution", "10.5"}}), {"resolution is \"10.5\""}},
      {"a map beyond 10 km", map_yaml("room.pgm", {{"origin", "[9999.9, 0, 0]"}}),
       {"the map's origin and size (4 x 3 cells of 0.05 m) reach 10000 m from the frame's origin, expected within 10 km"}},
      {"a resolution in words", map_yaml("room.pgm", {{"resolution", "fine"}}), {"resolution is \"fine\""}},
      {"an endless resolution", map_yaml("room.pgm", {{"resolution", ".inf"}}), {"resolution is \".inf\""}},
      {"a resolution too great for a map's size", map_yaml("room.pgm", {{"resolution", "1e307"}}),
       {"resolution is \"1e307\", expected metres per pixel"}},
      {"an origin beyond centimetres", map_yaml("room.pgm", {{"origin", "[1e307, 0, 0]"}}),
       {"origin's x is \"1e307\", expected a number"}},
      {"a yaw beyond degrees", map_yaml("room.pgm", {{"origin", "[0, 0, 1e307]"}}),
       {"origin's yaw is \"1e307\", expected a number"}},
      {"a resolution in a list", map_yaml("room.pgm", {{"resolution", "[0.05]"}}),
       {"resolution is a list of 1 value, expected metres per pixel"}},
      {"an empty resolution", map_yaml("room.pgm", {{"resolution", "~"}}), {"resolution is empty"}},
      {"an origin of two numbers", map_yaml("room.pgm", {{"origin", "[1, 2]"}}),
       {"origin is a list of 2 values, expected [x, y, yaw]: metres, metres, radians"}},
      {"an origin of one number", map_yaml("room.pgm", {{"origin", "3"}}), {"origin is \"3\", expected [x, y, yaw]"}},
      {"an origin in a mapping", map_yaml("room.pgm", {{"origin", "{x: 1, y: 2, yaw: 0}"}}),
       {"origin is a mapping, expected [x, y, yaw]"}},
      {"a yaw in words", map_yaml("room.pgm", {{"origin", "[1, 2, east]"}}),
       {"origin's yaw is \"east\", expected a number"}},
      {"no origin", map_yaml("room.pgm", {{"origin", ""}}), {"origin is missing ([x, y, yaw]"}},
      {"negate maybe", map_yaml("room.pgm", {{"negate", "maybe"}}),
       {"negate is \"maybe\", expected 0 or 1 (or false or true)"}},
      {"negate 2", map_yaml("room.pgm", {{"negate", "2"}}), {"negate is \"2\""}},
      {"no negate", map_yaml("room.pgm", {{"negate", ""}}), {"negate is missing"}},
      {"occupied_thresh above 1", map_yaml("room.pgm", {{"occupied_thresh", "1.5"}}),
       {"occupied_thresh is \"1.5\", expected a probability from 0 to 1"}},
      {"no occupied_thresh", map_yaml("room.pgm", {{"occupied_thresh", ""}}), {"occupied_thresh is missing"}},
      {"a negative free_thresh", map_yaml("room.pgm", {{"free_thresh", "-0.1"}}), {"free_thresh is \"-0.1\""}},
      {"no free_thresh", map_yaml("room.pgm", {{"free_thresh", ""}}), {"free_thresh is missing"}},
      {"free_thresh above occupied_thresh", map_yaml("room.pgm", {{"free_thresh", "0.7"}}),
       {"free_thresh is 0.7, expected below occupied_thresh (0.65)"}},
      {"free_thresh equal to occupied_thresh", map_yaml("room.pgm", {{"free_thresh", "0.65"}}),
       {"free_thresh is 0.65, expected below occupied_thresh (0.65)"}},
      {"no image", map_yaml("", {}), {"image is missing (the path of a PGM or PNG image"}},
      {"an empty image", map_yaml("\"\""), {"image is \"\", expected the path"}},
      {"images in a list", map_yaml("[a.pgm, b.pgm]"), {"image is a list of 2 values"}},
      {"mode raw", map_yaml("room.pgm", {{"mode", "raw"}}), {"mode is \"raw\", expected trinary"}},
      {"an empty file", "", {"is empty, expected a map's keys (image, resolution, origin"}},
      {"comments only", "# a map, one day\n\n", {"is empty"}},
      {"a list", "- image: room.pgm\n- resolution: 0.05\n", {"holds a list, not a map's keys"}},
      {"a single value", "room.pgm\n", {"holds the single value \"room.pgm\", not a map's keys"}},
      {"a syntax error on line 3", "image: room.pgm\nresolution: 0.05\norigin: [0, 0, 0\nnegate: 0\n",
       {"room.yaml:", "not valid YAML ("}},
      {"a tab for indentation", "image: room.pgm\nsub:\n\t- 1\n", {"room.yaml:3: not valid YAML ("}},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    write_file(path("room.yaml"), c.yaml);
    occupancy_map m = sentinel();
    const std::string problem = load_map(path("room.yaml"), &m);
    // rfind() from position 0 can match at the start alone, so this tests for a prefix. It ends in
    // a colon without a space because a syntax error puts the line number next, as in
    // "room.yaml:3: ".
    EXPECT_EQ(problem.rfind(path("room.yaml") + ":", 0), 0U) << problem;
    for (const std::string &part : c.says) {
      EXPECT_NE(problem.find(part), std::string::npos) << problem << "\n  does not say: " << part;
    }
    expect_sentinel(m);
  }
}

TEST_F(MapFile, AYamlThatIsNoFileIsRefusedNamingIt) {
  ASSERT_EQ(mkdir(path("folder.yaml").c_str(), 0755), 0);
  const struct {
    const char *name;
    const char *says;
  } cases[] = {{"missing.yaml", "cannot be read (No such file or directory)"},
               {"folder.yaml", "is a directory, not a file"}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    occupancy_map m = sentinel();
    // The whole message is compared here, so no text may be added before or after the reason.
    EXPECT_EQ(load_map(path(c.name), &m), path(c.name) + ": " + c.says);
    expect_sentinel(m);
  }
}

TEST_F(MapFile, BadImagesAreRefusedNamingTheImage) {
  // A 16 x 16 PNG that does not compress, to be cut short.
  std::vector<std::uint8_t> noise(256);
  for (std::size_t i = 0; i < noise.size(); ++i) {
    // 73 is odd, so i * 73 + 41 takes each value from 0 to 255 exactly once over the 256 pixels,
    // the same on every run.
    noise[i] = static_cast<std::uint8_t>((i * 73 + 41) % 256);
  }
  const std::string noisy_png = png_written(16, 16, PNG_FORMAT_GRAY, noise.data());
  const std::vector<std::uint8_t> wide_row(10001, 255);
  const std::string png_too_wide = png_written(10001, 1, PNG_FORMAT_GRAY, wide_row.data());
  std::string bad_crc = noisy_png;
  // XOR with a value other than 0 is sure to change the byte, while the file keeps its length;
  // this case is thus damage without a cut.
  bad_crc[bad_crc.size() / 2] = static_cast<char>(bad_crc[bad_crc.size() / 2] ^ 0x55);

  const struct {
    const char *name;
    // The two short P2 cases reach different checks. Nine values need at least 17 characters with
    // their blanks, so 9 bytes are refused by size before any value is read. The 2 x 2 case is
    // padded with blanks to get past that check and fails at its fourth value.
    std::string image;
    std::vector<std::string> says;
  } cases[] = {
      {"text", "not a picture at all\n", {"not a PGM or PNG image"}},
      {"an empty file", "", {"is empty, not a PGM or PNG image"}},
      {"a colour PPM", "P6\n1 1\n255\nabc", {"a Netpbm P6 image, not a PGM (P5 or P2) or PNG image"}},
      {"P5 with no space after its magic", "P54 4 255\n", {"not a PGM image"}},
      {"P5 cut short", header_of("P5", 4, 4, 255) + "abc",
       {"says 4 x 4 pixels (16 bytes), but only 3 bytes follow it"}},
      {"P5 claiming 10000 x 10000 in a few bytes", header_of("P5", 10000, 10000, 255) + "0123456789",
       {"says 10000 x 10000 pixels (100000000 bytes), but only 10 bytes follow it"}},
      {"P5 wider than 10000", header_of("P5", 20000, 1, 255) + "x", {"20000 x 1 pixels, more than the 10000 x 10000"}},
      {"P5 with a width of twenty digits", "P5\n99999999999999999999 1\n255\nx", {"more than the 10000 x 10000"}},
      {"P5 16-bit", header_of("P5", 1, 1, 65535) + "ab", {"16-bit PGM (maxval 65535)", "8-bit"}},
      {"P5 maxval 0", header_of("P5", 1, 1, 0) + "a", {"maxval is 0"}},
      {"P5 with no pixels", header_of("P5", 0, 3, 255), {"has no pixels (0 x 3)"}},
      {"P5 header cut short", "P5\n4 4\n", {"the PGM header is cut short or malformed"}},
      {"P5 header with a word", "P5\n4 four\n255\n", {"the PGM header is cut short or malformed"}},
      {"P5 without the blank after maxval", "P5\n1 1\n255a", {"one whitespace character after the maxval"}},
      {"P2 value above maxval", header_of("P2", 2, 1, 15) + "3 16\n", {"pixel 2 is 16, above the PGM's maxval 15"}},
      {"P2 too short for its header", header_of("P2", 3, 3, 255) + "0 0 0 0\n",
       {"says 3 x 3 pixels, but the 9 bytes after its maxval cannot hold that many values"}},
      {"P2 with a word among the values", header_of("P2", 3, 3, 255) + "0 0 0 0 x 0 0 0 0\n",
       {"pixel 5 of 9 is missing or not a number"}},
      {"P2 cut short", header_of("P2", 2, 2, 255) + "0 0 0         \n", {"pixel 4 of 4 is missing or not a number"}},
      {"P2 16-bit", header_of("P2", 1, 1, 1000) + "7\n", {"16-bit PGM (maxval 1000)"}},
      {"a PNG cut short", noisy_png.substr(0, noisy_png.size() / 2), {"the PNG is damaged or cut short (libpng: "}},
      {"a PNG with a damaged byte", bad_crc, {"the PNG is damaged or cut short (libpng: "}},
      {"a PNG with only its signature", noisy_png.substr(0, 8), {"the PNG is damaged or cut short (libpng: "}},
      {"a PNG wider than 10000", png_too_wide, {"10001 x 1 pixels, more than the 10000 x 10000"}},
      {"a PNG claiming 10000 x 10000 in a few bytes", with_size(noisy_png, 10000, 10000),
       {"the PNG header says 10000 x 10000 pixels, more than its ", "bytes can hold"}},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    // PGM, PNG and plain text all go under the one name room.img, so the reader has to tell the
    // format by the content and gets no help from the extension.
    write_file(path("room.img"), c.image);
    write_file(path("room.yaml"), map_yaml("room.img"));
    occupancy_map m = sentinel();
    const std::string problem = load_map(path("room.yaml"), &m);
    // The message must begin with the image's path, not that of the YAML handed to load_map(), so
    // that the user is pointed to the file at fault.
    EXPECT_EQ(problem.rfind(path("room.img") + ": ", 0), 0U) << problem;
    for (const std::string &part : c.says) {
      EXPECT_NE(problem.find(part), std::string::npos) << problem << "\n  does not say: " << part;
    }
    expect_sentinel(m);
  }
}

TEST_F(MapFile, AnImageThatIsNoFileIsRefusedNamingIt) {
  ASSERT_EQ(mkdir(path("folder.pgm").c_str(), 0755), 0);
  const struct {
    const char *name;
    const char *says;
  } cases[] = {{"missing.pgm", "cannot be read (No such file or directory)"},
               {"folder.pgm", "is a directory, not a file"}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    write_file(path("room.yaml"), map_yaml(c.name));
    occupancy_map m = sentinel();
    // The YAML itself is valid and names the image relatively; the expected message holds the full
    // path, joined to the YAML's folder.
    EXPECT_EQ(load_map(path("room.yaml"), &m), path(c.name) + ": " + c.says);
    expect_sentinel(m);
  }
}

// In every build, with or without yaml-cpp, a load that fails names the
// file first and leaves the map as it was.
TEST(MapLoad, AFailedLoadNamesTheYamlFileAndLeavesTheMap) {
  // A plain TEST, so it is not skipped without yaml-cpp. The folder does not exist, which makes
  // the load fail in both kinds of build, for different reasons but with the same prefix.
  occupancy_map m = sentinel();
  const std::string problem = load_map("/nonexistent/rooms/a.yaml", &m);
  EXPECT_EQ(problem.rfind("/nonexistent/rooms/a.yaml: ", 0), 0U) << problem;
  expect_sentinel(m);
}

// --- cells and points ---

occupancy_map grid(double origin_x_cm, double origin_y_cm, double yaw_deg, double resolution_cm = 10) {
  // Four by three cells, all free, so a wall found in such a grid can only mean a cell outside it.
  occupancy_map m;
  m.width = 4;
  m.height = 3;
  m.resolution_cm = resolution_cm;
  m.origin_x_cm = origin_x_cm;
  m.origin_y_cm = origin_y_cm;
  m.origin_yaw_deg = yaw_deg;
  m.wall.assign(12, 0);
  return m;
}

// Returns both cell numbers as a pair, so that one EXPECT_EQ compares them and prints both on
// failure. centre() below does the same for the way back.
std::pair<int, int> cell(const occupancy_map &m, double x, double y) {
  std::pair<int, int> c;
  cell_of(m, x, y, &c.first, &c.second);
  return c;
}

std::pair<double, double> centre(const occupancy_map &m, int cx, int cy) {
  std::pair<double, double> p;
  centre_of(m, cx, cy, &p.first, &p.second);
  return p;
}

TEST(MapCells, TheOriginPlacesTheLowerLeftCorner) {
  const occupancy_map m = grid(100, 200, 0);
  // A centre lies half a cell in from the corner: 100 + 5 and 200 + 5 here, and 100 + 35 and 200 +
  // 25 for cell (3, 2).
  EXPECT_EQ(centre(m, 0, 0), std::make_pair(105.0, 205.0));
  EXPECT_EQ(centre(m, 3, 2), std::make_pair(135.0, 225.0));
  EXPECT_EQ(cell(m, 100, 200), std::make_pair(0, 0));
  EXPECT_EQ(cell(m, 109.9, 219.9), std::make_pair(0, 1));
  EXPECT_EQ(cell(m, 140, 230), std::make_pair(4, 3)) << "the far edges belong to the cells beyond";
  // Below and left of the origin: negative cells, which are walls.
  EXPECT_EQ(cell(m, 99.9, 200), std::make_pair(-1, 0));
  // Cell numbers must be rounded down, not towards zero. 99.9 above is -0.01 of a cell from the
  // origin and belongs to -1; truncation would give 0 and place a point outside the map in its
  // first column.
  EXPECT_EQ(cell(m, 100, 150), std::make_pair(0, -5));
  EXPECT_TRUE(m.is_wall(-1, 0));
  EXPECT_TRUE(m.is_wall(0, -5));
}

TEST(MapCells, TheOriginsYawTurnsTheGrid) {
  // A quarter turn left: the map's x axis runs up the frame's y axis, its y
  // axis towards the frame's -x.
  const occupancy_map m = grid(100, 200, 90);
  EXPECT_EQ(centre(m, 1, 0), std::make_pair(95.0, 215.0));
  EXPECT_EQ(cell(m, 95, 215), std::make_pair(1, 0));
  // The offset from the origin is (1, 10). Turned back by a quarter it is 10 along the map's x
  // axis and -1 along its y axis, hence column 1 and row -1.
  EXPECT_EQ(cell(m, 101, 210), std::make_pair(1, -1)) << "right of the origin is below the turned map";
  // Points on cell edges stay in the cell they start, at every quarter turn.
  EXPECT_EQ(cell(grid(0, 0, 90, 5), -10, 5), std::make_pair(1, 2));
  // The offset turns back to (5, 10), two exact multiples of the 5 cm cell, so the slightest
  // rounding error from cos or sin would drop it into a lower cell. The last two lines ask that
  // 270 and -90 degrees agree.
  EXPECT_EQ(cell(grid(0, 0, 180, 5), -5, -10), std::make_pair(1, 2));
  EXPECT_EQ(cell(grid(0, 0, -90, 5), 10, -5), std::make_pair(1, 2));
  EXPECT_EQ(cell(grid(0, 0, 270, 5), 10, -5), std::make_pair(1, 2));
  // An eighth of a turn: cell (1, 0)'s centre is 15 cm along the diagonal
  // and 5 cm to its left.
  const auto c = centre(grid(0, 0, 45), 1, 0);
  EXPECT_NEAR(c.first, (15 - 5) / std::sqrt(2.0), 1e-9);
  EXPECT_NEAR(c.second, (15 + 5) / std::sqrt(2.0), 1e-9);
}

TEST(MapCells, EveryCellsCentreIsInThatCell) {
  // Goes there and back for quarter turns, odd angles and two full turns. The loops also run past
  // the 4 x 3 grid on each side, as the conversion must hold for cells outside the map. A centre
  // is 2.5 cm from its cell's edges, so small rounding errors do not matter.
  for (double yaw : {0.0, 90.0, 180.0, -90.0, 30.0, -135.0, 217.5, 720.0}) {
    const occupancy_map m = grid(-37.5, 12.25, yaw, 5);
    for (int cy = -2; cy <= 4; ++cy) {
      for (int cx = -2; cx <= 5; ++cx) {
        const auto p = centre(m, cx, cy);
        EXPECT_EQ(cell(m, p.first, p.second), std::make_pair(cx, cy)) << "yaw " << yaw;
      }
    }
  }
}

TEST(MapCells, PointsFarAwayOrNotANumberAreOutsideTheMap) {
  // The yaw of 30 degrees mixes both coordinates into each cell number, so a single NaN reaches
  // both. Turning NaN or a value beyond int's range into an int is undefined in C++, so it has to
  // be caught before the cast.
  const occupancy_map m = grid(0, 0, 30);
  const double far = 1e300;
  const double nan = std::numeric_limits<double>::quiet_NaN();
  for (const auto &p : {std::make_pair(far, far), std::make_pair(-far, far), std::make_pair(nan, 5.0),
                        std::make_pair(5.0, nan)}) {
    const auto c = cell(m, p.first, p.second);
    // Which cell comes back is left open; it just has to be one that counts as a wall, so that a
    // wild position does not read as open floor.
    EXPECT_TRUE(m.is_wall(c.first, c.second)) << c.first << ", " << c.second;
  }
}

}  // namespace
}  // namespace sim::world
