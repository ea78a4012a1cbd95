#include "programs/patrol/battery.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "link/request.h"
#include "programs/patrol/ending.h"
#include "programs/patrol/failsafe.h"
#include "programs/patrol/report.h"
#include "reporting/slack.h"

namespace {
constexpr int kBatteryNotice = 2;
constexpr double kHighestLimit = 1000;

std::string volts_text(double v) {
  char text[24];
  std::snprintf(text, sizeof text, "%.2f V", v);
  return text;
}
}  // namespace

bool read_battery_limit(battery_limit *limit) {
  const char *text = std::getenv("ROBOT_BATTERY_LOW");
  if (text == nullptr || *text == '\0') {
    return true;
  }
  char *end = nullptr;
  const double volts = std::strtod(text, &end);
  if (end == text || *end != '\0' || !std::isfinite(volts) || volts < 0 || volts > kHighestLimit) {
    std::printf("patrol not started: ROBOT_BATTERY_LOW is \"%.40s\", expected volts such as 7.2\n", text);
    return false;
  }
  limit->set = true;
  limit->volts = volts;
  return true;
}

void check_battery(const battery_limit &limit) {
  double volts = 0;
  if (request_get_batt(&volts) != 0) {
    std::puts("patrol: battery not read (no reply)");
    return;
  }
  check_battery_reading(limit, volts);
}

void check_battery_reading(const battery_limit &limit, double volts) {
  std::printf("patrol: battery %s\n", volts_text(volts).c_str());
  note_battery(volts);
  if (!limit.set || volts >= limit.volts) {
    return;
  }
  double again = 0;
  if (request_get_batt(&again) != 0 || again >= limit.volts) {
    announce_failsafe("a battery reading of " + volts_text(volts) + " is not confirmed" +
                          (again >= limit.volts ? " (the next says " + volts_text(again) + ")" : " (no reply)") +
                          "; taken for a bad frame",
                      false);
    return;
  }
  slack_txt(kBatteryNotice);
  end_patrol(patrol_end::battery_low,
             "battery low (" + volts_text(again) + ", below " + volts_text(limit.volts) + ")");
}
