#include "programs/patrol/report.h"

#include <atomic>
#include <cstdio>
#include <mutex>

#include "behaviour/flag.h"
#include "platform/wiring.h"
#include "programs/patrol/notice.h"
#include "programs/patrol/photographs.h"

namespace {

std::atomic<unsigned> start_ms{0};
// Hundredths of a volt.
std::atomic<bool> battery_read{false};
std::atomic<int> battery_first_cv{0};
std::atomic<int> battery_last_cv{0};
std::atomic<unsigned> battery_last_ms{0};
std::atomic<int> legs{0};
std::atomic<int> steps{0};
std::atomic<int> photo_stops{0};
std::atomic<int> avoidances{0};
std::atomic<int> backed_off{0};
std::atomic<int> warning_passes{0};
std::atomic<int> warnings{0};
std::atomic<int> confirmations{0};
std::atomic<int> holds{0};
std::atomic<int> shortened{0};

// The report lists the first failsafe events and counts the rest by kind,
// so that its text stays a few kilobytes however long the patrol (a noisy
// channel 6 adds an event every few seconds): a text past the limit of one
// argument (128 KiB) could not be posted at all, and the notice script keeps
// the first 3000 characters.
constexpr std::size_t kListedEvents = 8;
constexpr std::size_t kKindsShown = 4;

// Events of one kind beyond those listed: the first of them stands for all.
struct unlisted_kind {
  std::string kind;
  std::string first;
  int count;
};

// Kept under its own mutex, never held across a call of the seam.
std::mutex events_mutex;
std::vector<std::string> events;  // the first kListedEvents
std::vector<unlisted_kind> unlisted;  // in the order each kind first came

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// An event's kind: its text with every number in it ("6", "0.5") as "#".
std::string kind_of(const std::string &what) {
  std::string kind;
  for (std::size_t i = 0; i < what.size(); ++i) {
    const bool in_number = is_digit(what[i]) || (what[i] == '.' && i > 0 && is_digit(what[i - 1]) &&
                                                 i + 1 < what.size() && is_digit(what[i + 1]));
    if (!in_number) {
      kind += what[i];
    } else if (kind.empty() || kind.back() != '#') {
      kind += '#';
    }
  }
  return kind;
}

std::string unlisted_line() {
  int more = 0;
  for (const unlisted_kind &k : unlisted) {
    more += k.count;
  }
  std::string line = "failsafe events not listed: " + std::to_string(more) + " more, by kind:";
  int others = 0;
  for (std::size_t i = 0; i < unlisted.size(); ++i) {
    if (i < kKindsShown) {
      line += (i == 0 ? " " : "; ") + std::to_string(unlisted[i].count) + " like \"" + unlisted[i].first + "\"";
    } else {
      others += unlisted[i].count;
    }
  }
  if (others > 0) {
    line += "; " + std::to_string(others) + " of " + std::to_string(unlisted.size() - kKindsShown) + " other kinds";
  }
  return line;
}

std::string duration_text(unsigned ms) {
  const unsigned s = (ms + 500) / 1000;
  char text[32];
  if (s < 60) {
    std::snprintf(text, sizeof text, "%u s", s);
  } else if (s < 3600) {
    std::snprintf(text, sizeof text, "%u min %u s", s / 60, s % 60);
  } else {
    std::snprintf(text, sizeof text, "%u h %u min", s / 3600, s / 60 % 60);
  }
  return text;
}

std::string volts_text(double v) {
  char text[16];
  std::snprintf(text, sizeof text, "%.2f V", v);
  return text;
}

}  // namespace

void report_started() { start_ms = millis(); }
unsigned patrol_ms() { return millis() - start_ms.load(); }

void note_battery(double volts) {
  const int cv = static_cast<int>(volts * 100 + (volts < 0 ? -0.5 : 0.5));
  if (!battery_read) {
    battery_first_cv = cv;
  }
  battery_last_cv = cv;
  battery_read = true;
  battery_last_ms = patrol_ms();
}
void note_leg(int run_way) {
  int seen = legs.load();
  while (run_way > seen && !legs.compare_exchange_weak(seen, run_way)) {
  }
}
void count_step() { ++steps; }
void count_photo_stop() { ++photo_stops; }
void count_avoidance(bool backing_off) {
  ++avoidances;
  if (backing_off) {
    ++backed_off;
  }
}
void count_warning_pass() { ++warning_passes; }
void count_confirmation(bool new_warning) {
  ++confirmations;
  if (new_warning) {
    ++warnings;
  }
}
void count_guard_hold() { ++holds; }
void count_guard_shortened() { ++shortened; }

void note_failsafe_event(const std::string &what) {
  char at[32];
  std::snprintf(at, sizeof at, "at %.1f s: ", patrol_ms() / 1000.0);
  const std::lock_guard<std::mutex> lock(events_mutex);
  if (events.size() < kListedEvents) {
    events.push_back(at + what);
    return;
  }
  const std::string kind = kind_of(what);
  for (unlisted_kind &k : unlisted) {
    if (k.kind == kind) {
      ++k.count;
      return;
    }
  }
  unlisted.push_back({kind, at + what, 1});
}

std::vector<std::string> report_lines(const std::string &why) {
  std::vector<std::string> lines;
  lines.push_back("ended after " + duration_text(patrol_ms()) + ": " + why);
  char text[256];
  // Named apart from the sim's summary, which counts what the board was
  // told: its "whole steps" leave out the steps the guard held or
  // shortened, its "avoidance manoeuvres" the passes that only stopped, and
  // its "presence detections" are the inputs going high, not searches.
  std::snprintf(text, sizeof text,
                "legs reached %d of 4, course steps %d, photo stops %d, avoidances %d (passes: %d backed off, %d only "
                "stopped)",
                legs.load(), steps.load(), photo_stops.load(), avoidances.load(), backed_off.load(),
                avoidances.load() - backed_off.load());
  lines.emplace_back(text);
  std::snprintf(text, sizeof text, "person confirmations %d, warnings %d (%d passes), the shot %s",
                confirmations.load(), warnings.load(), warning_passes.load(),
                warning_first_flag == 0 ? "fired" : "not fired");
  lines.emplace_back(text);
  std::snprintf(text, sizeof text, "guard: %d moves held, %d shortened", holds.load(), shortened.load());
  lines.emplace_back(text);
  lines.push_back(photographs_line());
  {
    const std::lock_guard<std::mutex> lock(events_mutex);
    if (events.empty()) {
      lines.emplace_back("failsafe events: none");
    }
    for (const std::string &e : events) {
      lines.push_back("failsafe event " + e);
    }
    if (!unlisted.empty()) {
      lines.push_back(unlisted_line());
    }
  }
  // The last reading stands for the end: a query after the stop frames
  // would put a frame behind them, and the robot's stop comes first.
  lines.push_back(!battery_read ? "battery not read"
                                 : "battery " + volts_text(battery_first_cv / 100.0) + " at the start, " +
                                       volts_text(battery_last_cv / 100.0) + " at the last reading (at " +
                                       duration_text(battery_last_ms) + ")");
  lines.push_back(notices_line());
  return lines;
}

std::string report_notice(const std::vector<std::string> &lines) {
  std::string text = "Patrol report";
  for (const std::string &line : lines) {
    text += "\n" + line;
  }
  return text;
}
