// Fuzzes the frame reader and the query exchange (link/arduino.cpp and
// link/request.cpp, the real ones) on a serial line that the input scripts:
// the seam's serial calls and usleep are defined here.
//
// Input: byte 0 chooses the line (bit 0 set: an honest line, else a scripted
// one), byte 1 the number of calls (1 + b % 16), then the calls, each a code
// byte (its value modulo 14, in the order of enum op) and its arguments (a
// channel or an LED value: 4 bytes, high first; a run mode: 1 byte and two
// values of 4; an on/off argument: 1 byte; an open: 1 byte, odd when the
// device is to fail), then the line:
// - scripted: records taken as the code calls. serialDataAvail takes one
//   byte, the count as a signed byte (0xFF is the failure -1, 0x07 a frame's
//   worth); serialGetchar takes one byte, the byte itself, except that 0xFF
//   is an escape: 0xFF 0xFF gives 255, 0xFF and any other byte gives the
//   failure -1. Once the script is used up nothing more is waiting.
// - honest: chunks, a length byte then that many bytes; the first is waiting
//   from the start, each usleep (the query's wait for its reply) brings the
//   next. serialDataAvail then always tells the truth.
//
// Checked: a query that returns -1 leaves its outputs as they were, one that
// returns 0 wrote them from the one frame it took; a frame the reader takes
// is the last seven bytes it read, with the top bit set in its first byte
// only; no byte is read beyond what serialDataAvail counted; every call ends;
// a query drains the line, sends one 7-byte frame of its command code, waits
// 50 ms once and only then reads; a command sends one frame of its code and
// arguments and reads nothing. On an honest line the reader takes exactly the
// first whole frame waiting, and a clear leaves nothing waiting.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <deque>
#include <vector>

#include <unistd.h>

#include "link/arduino.h"
#include "link/request.h"
#include "platform/wiring.h"
#include "tests/fuzz/invariant.h"

namespace {

constexpr int kFd = 5;
constexpr std::uint8_t kEscape = 0xFF;
constexpr int kIntSentinel = 0x7EADBEEF;  // outside every 16-bit value a reply carries
constexpr double kDoubleSentinel = 1e300;
constexpr std::uint8_t kFrameSentinel = 0x5A;
constexpr std::size_t kCallsAfterEnd = 64;  // seam calls allowed once the script is used up

// --- The line ---

enum class kind { avail, get, put, sleep };

struct event {
  kind k;
  int value;
};

struct line_state {
  bool honest = false;
  // Scripted: the records left.
  const std::uint8_t *script = nullptr;
  std::size_t left = 0;
  // Honest: the bytes waiting, and the chunks still to come, one per usleep.
  std::deque<std::uint8_t> waiting;
  std::vector<std::vector<std::uint8_t>> arrivals;
  std::size_t next_arrival = 0;
  std::size_t waiting_at_sleep = 0;            // what the query's drain left
  std::deque<std::uint8_t> waiting_after_sleep;  // what its receive then finds

  int open_fd = -1;
  bool open_fails = false;  // the next serialOpen fails
  int credit = 0;           // bytes the last serialDataAvail counted, less those read since
  std::size_t calls = 0;    // seam calls in the current call of the link
  std::size_t call_bound = 0;
  bool recording = false;   // inside a call under test
  std::vector<event> events;
};

line_state line;

void note(kind k, int value) {
  if (!line.recording) {
    return;
  }
  if (++line.calls > line.call_bound) {
    broken("a call of the link does not end: it keeps calling the seam long after the line has nothing more");
  }
  line.events.push_back({k, value});
}

int scripted_avail() {
  if (line.left == 0) {
    return 0;
  }
  --line.left;
  return static_cast<std::int8_t>(*line.script++);
}

int scripted_get() {
  if (line.left == 0) {
    return -1;
  }
  const std::uint8_t b = *line.script++;
  --line.left;
  if (b != kEscape) {
    return b;
  }
  if (line.left == 0) {
    return -1;
  }
  const std::uint8_t next = *line.script++;
  --line.left;
  return next == kEscape ? 255 : -1;
}

}  // namespace

extern "C" {

int serialOpen(const char *device, int baud) {
  check(device != nullptr && std::strcmp(device, "/dev/ttyACM0") == 0, "serialOpen of another device");
  check(baud == 115200, "serialOpen at another speed");
  if (line.open_fails) {
    line.open_fd = -1;
    return -1;
  }
  line.open_fd = kFd;
  return kFd;
}

void serialClose(int fd) {
  if (fd == line.open_fd) {
    line.open_fd = -1;
  }
}

int serialDataAvail(int fd) {
  int n = -1;
  if (fd == line.open_fd && fd >= 0) {
    n = line.honest ? static_cast<int>(line.waiting.size()) : scripted_avail();
  }
  line.credit = n > 0 ? n : 0;
  note(kind::avail, n);
  return n;
}

int serialGetchar(int fd) {
  if (line.credit <= 0) {
    broken("serialGetchar called for a byte that serialDataAvail did not count");
  }
  --line.credit;
  int b = -1;
  if (fd == line.open_fd && fd >= 0) {
    if (!line.honest) {
      b = scripted_get();
    } else if (!line.waiting.empty()) {
      b = line.waiting.front();
      line.waiting.pop_front();
    }
  }
  note(kind::get, b);
  return b;
}

void serialPutchar(int, unsigned char c) { note(kind::put, c); }

// The query's wait for its reply: an honest line's next chunk arrives. Outside
// a call under test (libFuzzer's own, if any) it sleeps for real.
int usleep(useconds_t us) {
  if (!line.recording) {
    const timespec ts{static_cast<time_t>(us / 1000000), static_cast<long>(us % 1000000) * 1000};
    return nanosleep(&ts, nullptr);
  }
  note(kind::sleep, static_cast<int>(us));
  line.waiting_at_sleep = line.waiting.size();
  if (line.honest && line.next_arrival < line.arrivals.size()) {
    for (const std::uint8_t b : line.arrivals[line.next_arrival]) {
      line.waiting.push_back(b);
    }
  }
  ++line.next_arrival;
  line.waiting_after_sleep = line.waiting;
  return 0;
}

// The rest of the seam, which the link does not call.
int wiringPiSetupGpio(void) { return -1; }
void pinMode(int, int) {}
void pullUpDnControl(int, int) {}
int digitalRead(int) { return 0; }
int wiringPiI2CSetup(int) { return -1; }
int wiringPiI2CReadReg8(int, int) { return -1; }
int wiringPiI2CWriteReg8(int, int, int) { return -1; }
int piThreadCreate(void *(*)(void *)) { return 1; }
void piLock(int) {}
void piUnlock(int) {}

}  // extern "C"

namespace {

// --- What the checks expect, computed here independently of the codec ---

struct values {
  int cmd;
  int val1;
  int val2;
};

std::int16_t low16(long v) { return static_cast<std::int16_t>(static_cast<std::uint16_t>(v & 0xFFFF)); }

// The 48 payload bits are the low seven bits of the seven bytes, less the
// last bit (always 0 when sent).
values decode(const std::uint8_t *f) {
  std::uint64_t bits = 0;
  for (int i = 0; i < 7; ++i) {
    bits = bits << 7 | (f[i] & 0x7F);
  }
  bits >>= 1;
  return {low16(static_cast<long>(bits >> 32)), low16(static_cast<long>(bits >> 16 & 0xFFFF)),
          low16(static_cast<long>(bits & 0xFFFF))};
}

bool frame_shape(const std::uint8_t *f) {
  if ((f[0] & 0x80) == 0) {
    return false;
  }
  for (int i = 1; i < 7; ++i) {
    if ((f[i] & 0x80) != 0) {
      return false;
    }
  }
  return true;
}

// The bytes read from event `from` on; every one a byte, not a failure.
bool last_seven_read(std::size_t from, std::uint8_t out[7]) {
  std::vector<int> got;
  for (std::size_t i = from; i < line.events.size(); ++i) {
    if (line.events[i].k == kind::get) {
      got.push_back(line.events[i].value);
    }
  }
  if (got.size() < 7) {
    return false;
  }
  for (std::size_t i = 0; i < 7; ++i) {
    const int b = got[got.size() - 7 + i];
    if (b < 0) {
      return false;
    }
    out[i] = static_cast<std::uint8_t>(b);
  }
  return true;
}

// The first whole frame among the bytes: a top-bit byte and six without.
bool first_whole_frame(const std::deque<std::uint8_t> &bytes, std::uint8_t out[7], std::size_t *end) {
  for (std::size_t i = 0; i + 7 <= bytes.size(); ++i) {
    std::uint8_t f[7];
    for (std::size_t j = 0; j < 7; ++j) {
      f[j] = bytes[i + j];
    }
    if (frame_shape(f)) {
      std::memcpy(out, f, 7);
      *end = i + 7;
      return true;
    }
  }
  return false;
}

// Starts a call under test.
void begin(std::size_t input_size) {
  line.events.clear();
  line.calls = 0;
  line.call_bound = 4 * input_size + kCallsAfterEnd;
  line.recording = true;
}

void end() { line.recording = false; }

// The frame the reader takes from one call of it, checked; false when it took none.
struct read_outcome {
  bool taken;
  std::uint8_t frame[7];
};

// On an honest line, the reader takes the first whole frame among the bytes
// waiting, and nothing after it.
void check_honest_read(const read_outcome &r, const std::deque<std::uint8_t> &before) {
  if (line.honest && line.open_fd >= 0) {
    std::uint8_t expected[7];
    std::size_t frame_end = 0;
    const bool whole = first_whole_frame(before, expected, &frame_end);
    check(whole == r.taken, "on an honest line the reader's result is not whether a whole frame was waiting");
    if (whole) {
      check(std::memcmp(expected, r.frame, 7) == 0, "on an honest line the reader took another frame than the first");
      check(line.waiting.size() == before.size() - frame_end,
            "on an honest line the reader read past the end of the frame it took");
    }
  }
}

// What arduino_read's result says, checked against what the line held.
read_outcome check_read(int result, std::size_t from, const std::deque<std::uint8_t> &before) {
  check(result == 0 || result == -1, "the reader returned neither 0 nor -1");
  read_outcome r{result == 0, {}};
  if (r.taken) {
    check(last_seven_read(from, r.frame), "a frame taken is not the last seven bytes read");
    check(frame_shape(r.frame), "a frame taken has a top bit set outside its first byte, or none in it");
  }
  check_honest_read(r, before);
  return r;
}

// A drain (events from..to) ends at its first failed read.
void check_drain_ends_at_failure(std::size_t from, std::size_t to) {
  for (std::size_t i = from; i < to; ++i) {
    if (line.events[i].k == kind::get && line.events[i].value < 0) {
      check(i + 1 == to, "the line was drained on after a failed read");
    }
  }
}

// The events of a call: what kinds, in order.
std::size_t count(kind k) {
  std::size_t n = 0;
  for (const event &e : line.events) {
    n += e.k == k ? 1 : 0;
  }
  return n;
}

// A command or a query sent exactly one frame, its puts all together; its values.
values sent_frame(std::size_t *first_put) {
  check(count(kind::put) == 7, "a request did not send exactly seven bytes");
  std::size_t at = 0;
  while (line.events[at].k != kind::put) {
    ++at;
  }
  std::uint8_t f[7];
  for (std::size_t i = 0; i < 7; ++i) {
    check(line.events[at + i].k == kind::put, "a request's frame went out in pieces");
    f[i] = static_cast<std::uint8_t>(line.events[at + i].value);
  }
  check(frame_shape(f), "a request's frame has a top bit set outside its first byte, or none in it");
  check((f[6] & 1) == 0, "a request's frame has its last bit set");
  *first_put = at;
  return decode(f);
}

void run_command(int code, int val1, int val2) {
  check(count(kind::avail) == 0 && count(kind::get) == 0 && count(kind::sleep) == 0,
        "a command read the line or slept");
  std::size_t first_put = 0;
  const values v = sent_frame(&first_put);
  check(v.cmd == low16(code) && v.val1 == low16(val1) && v.val2 == low16(val2),
        "a command's frame does not carry its code and arguments");
}

// Checks a query's exchange; the reply it took, if it took one.
read_outcome check_query(int result, int code) {
  std::size_t first_put = 0;
  const values v = sent_frame(&first_put);
  check(v.cmd == low16(code) && v.val1 == 0 && v.val2 == 0, "a query's frame does not carry its code and 0, 0");
  check(first_put > 0, "a query sent before clearing the line");
  const event &last_drain = line.events[first_put - 1];
  check((last_drain.k == kind::avail && last_drain.value <= 0) || (last_drain.k == kind::get && last_drain.value < 0),
        "a query sent before the line was drained (bytes still counted)");
  check_drain_ends_at_failure(0, first_put);
  const std::size_t after = first_put + 7;
  check(after < line.events.size() && line.events[after].k == kind::sleep && line.events[after].value == 50000,
        "a query did not wait 50 ms right after sending");
  check(count(kind::sleep) == 1, "a query slept more than once");
  read_outcome r{result == 0, {}};
  check(result == 0 || result == -1, "a query returned neither 0 nor -1");
  if (r.taken) {
    check(last_seven_read(after + 1, r.frame), "a query's reply is not the last seven bytes read after its wait");
    check(frame_shape(r.frame), "a query's reply has a top bit set outside its first byte, or none in it");
  }
  if (line.honest && line.open_fd >= 0) {
    check(line.waiting_at_sleep == 0, "on an honest line a query sent with stale bytes still waiting");
  }
  check_honest_read(r, line.waiting_after_sleep);
  return r;
}

// --- The input ---

struct reader {
  const std::uint8_t *p;
  std::size_t n;
  std::uint8_t byte() {
    if (n == 0) {
      return 0;
    }
    --n;
    return *p++;
  }
  std::int32_t int32() {
    std::uint32_t v = 0;
    for (int i = 0; i < 4; ++i) {
      v = v << 8 | byte();
    }
    return static_cast<std::int32_t>(v);
  }
};

enum op : std::uint8_t {
  kRead, kReceive, kClear, kGetSensor, kGetRunmode, kGetDist, kGetBatt,
  kSetRunmode, kSetShot, kSetIo, kSetLed, kSetPato, kOpen, kClose, kOps
};

// One call of the link and its arguments.
struct call {
  op code;
  int a = 0;
  int b = 0;
  int c = 0;
};

call next_call(reader &in) {
  call k{static_cast<op>(in.byte() % kOps)};
  switch (k.code) {
    case kGetSensor:
    case kSetLed:
      k.a = in.int32();
      break;
    case kSetRunmode:
      k.a = static_cast<std::int8_t>(in.byte());
      k.b = in.int32();
      k.c = in.int32();
      break;
    case kSetIo:
    case kSetPato:
      k.a = static_cast<std::int8_t>(in.byte());
      break;
    case kOpen:
      k.a = in.byte() & 1;
      break;
    default:
      break;
  }
  return k;
}

void run_one(const call &k, std::size_t input_size) {
  const std::deque<std::uint8_t> before = line.waiting;
  switch (k.code) {
    case kRead: {
      arduino_frame f;
      f.fill(kFrameSentinel);
      begin(input_size);
      const int result = arduino_read(&f);
      end();
      const read_outcome r = check_read(result, 0, before);
      check(count(kind::put) == 0 && count(kind::sleep) == 0, "the reader wrote or slept");
      if (r.taken) {
        check(std::memcmp(f.data(), r.frame, 7) == 0, "the frame given back is not the frame taken");
      } else {
        for (const std::uint8_t b : f) {
          check(b == kFrameSentinel, "a read that took no frame wrote its output");
        }
      }
      break;
    }
    case kReceive: {
      arduino_packet p{static_cast<std::int16_t>(0x1111), static_cast<std::int16_t>(0x2222),
                       static_cast<std::int16_t>(0x3333)};
      begin(input_size);
      const int result = arduino_receive(&p);
      end();
      const read_outcome r = check_read(result, 0, before);
      check(count(kind::put) == 0 && count(kind::sleep) == 0, "the receive wrote or slept");
      if (r.taken) {
        const values v = decode(r.frame);
        check(p.cmd == v.cmd && p.val1 == v.val1 && p.val2 == v.val2, "a packet received is not its frame's");
      } else {
        check(p.cmd == 0x1111 && p.val1 == 0x2222 && p.val2 == 0x3333, "a receive that took no frame wrote its packet");
      }
      break;
    }
    case kClear: {
      begin(input_size);
      arduino_clear();
      end();
      check(count(kind::put) == 0 && count(kind::sleep) == 0, "the clear wrote or slept");
      check(!line.events.empty(), "the clear did not look at the line");
      const event &last = line.events.back();
      check((last.k == kind::avail && last.value <= 0) || (last.k == kind::get && last.value < 0),
            "the clear stopped while bytes were still counted");
      check_drain_ends_at_failure(0, line.events.size());
      if (line.honest && line.open_fd >= 0) {
        check(line.waiting.empty(), "on an honest line the clear left bytes waiting");
      }
      break;
    }
    case kGetSensor: {
      const int channel = k.a;
      sensor_data d{kIntSentinel, kIntSentinel, kIntSentinel};
      begin(input_size);
      const int result = request_get_sensor(channel, &d);
      end();
      const read_outcome r = check_query(result, channel);
      if (r.taken) {
        const values v = decode(r.frame);
        check(d.x == v.cmd && d.y == v.val1 && d.z == v.val2, "a sensor reading is not its reply's three values");
      } else {
        check(d.x == kIntSentinel && d.y == kIntSentinel && d.z == kIntSentinel,
              "a sensor query without a reply wrote its output");
      }
      break;
    }
    case kGetRunmode: {
      int mode = kIntSentinel;
      int second = kIntSentinel;
      int third = kIntSentinel;
      begin(input_size);
      const int result = request_get_runmode(&mode, &second, &third);
      end();
      const read_outcome r = check_query(result, 10);
      if (r.taken) {
        const values v = decode(r.frame);
        const int expected = v.cmd == 2 ? 1 : v.cmd == 3 ? 2 : 0;
        check(mode == expected, "the run mode is not the reply's state mapped (2 gives 1, 3 gives 2, else 0)");
        check(second == v.val1, "the run mode's second output is not the reply's second value");
        check(third == v.val1 || third == v.val2, "the run mode's third output is from neither reply value");
      } else {
        check(mode == kIntSentinel && second == kIntSentinel && third == kIntSentinel,
              "a run mode query without a reply wrote its outputs");
      }
      break;
    }
    case kGetDist: {
      int first = kIntSentinel;
      int second = kIntSentinel;
      begin(input_size);
      const int result = request_get_dist(&first, &second);
      end();
      const read_outcome r = check_query(result, 11);
      if (r.taken) {
        const values v = decode(r.frame);
        check(first == v.cmd && second == v.val1, "the distances are not the reply's first two values");
      } else {
        check(first == kIntSentinel && second == kIntSentinel, "a distance query without a reply wrote its outputs");
      }
      break;
    }
    case kGetBatt: {
      double volts = kDoubleSentinel;
      begin(input_size);
      const int result = request_get_batt(&volts);
      end();
      const read_outcome r = check_query(result, 12);
      if (r.taken) {
        check(volts == decode(r.frame).cmd / 100.0, "the battery is not the reply's hundredths");
      } else {
        check(volts == kDoubleSentinel, "a battery query without a reply wrote its output");
      }
      break;
    }
    case kSetRunmode: {
      const int mode = k.a;
      const int val1 = k.b;
      const int val2 = k.c;
      begin(input_size);
      request_set_runmode(mode, val1, val2);
      end();
      const int expected = mode == 1 ? 2 : mode == 2 ? 3 : mode == 3 ? 4 : 1;
      run_command(expected, val1, val2);
      break;
    }
    case kSetShot:
      begin(input_size);
      request_set_shot();
      end();
      run_command(5, 0, 0);
      break;
    case kSetIo: {
      const int on = k.a;
      begin(input_size);
      request_set_io(on);
      end();
      run_command(8, on == 1 ? 1 : 0, 0);
      break;
    }
    case kSetLed: {
      const int value = k.a;
      begin(input_size);
      request_set_led(value);
      end();
      run_command(9, value, 0);
      break;
    }
    case kSetPato: {
      const int on = k.a;
      begin(input_size);
      request_set_pato(on);
      end();
      run_command(13, on == 1 ? 1 : 0, 0);
      break;
    }
    case kOpen: {
      line.open_fails = k.a != 0;
      begin(input_size);
      const int result = arduino_open();
      end();
      check(result == (line.open_fails ? -1 : 0), "the open's result is not the device's");
      check(count(kind::put) == 0 && count(kind::sleep) == 0, "the open wrote or slept");
      if (!line.open_fails) {
        check(!line.events.empty(), "the open did not drain the line");
        const event &last = line.events.back();
        check((last.k == kind::avail && last.value <= 0) || (last.k == kind::get && last.value < 0),
              "the open's drain stopped while bytes were still counted");
        check_drain_ends_at_failure(0, line.events.size());
      }
      if (line.honest && !line.open_fails) {
        check(line.waiting.empty(), "on an honest line the open left stale bytes waiting");
      }
      break;
    }
    case kClose:
      begin(input_size);
      arduino_close();
      end();
      check(line.events.empty(), "the close used the line");
      break;
    case kOps:
      break;
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  // The link's own lines ("Arduino opened") are not wanted among libFuzzer's.
  if (std::freopen("/dev/null", "w", stdout) == nullptr) {
    std::perror("fuzz_link: /dev/null");
  }
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  reader in{data, size};
  const bool honest = (in.byte() & 1) != 0;
  std::vector<call> calls(1 + in.byte() % 16);
  for (call &k : calls) {
    k = next_call(in);
  }

  // Every input starts on a freshly opened, empty line.
  line = line_state{};
  line.honest = honest;
  arduino_open();
  line.credit = 0;
  if (honest) {
    reader chunks = in;
    bool first = true;
    while (chunks.n > 0) {
      const std::size_t len = chunks.byte();
      std::vector<std::uint8_t> chunk;
      for (std::size_t i = 0; i < len && chunks.n > 0; ++i) {
        chunk.push_back(chunks.byte());
      }
      if (first) {
        line.waiting.assign(chunk.begin(), chunk.end());
        first = false;
      } else {
        line.arrivals.push_back(chunk);
      }
    }
  } else {
    line.script = in.p;
    line.left = in.n;
  }

  for (const call &k : calls) {
    run_one(k, size);
  }
  return 0;
}
