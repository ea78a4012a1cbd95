#include "programs/patrol/battery.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "link/request.h"
#include "programs/patrol/ending.h"
#include "reporting/slack.h"

namespace {
constexpr int kBatteryNotice = 2;
constexpr double kHighestLimit = 1000;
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
  std::printf("patrol: battery %.2f V\n", volts);
  if (limit.set && volts < limit.volts) {
    slack_txt(kBatteryNotice);
    char why[96];
    std::snprintf(why, sizeof why, "battery low (%.2f V, below %.2f V)", volts, limit.volts);
    end_patrol(why);
  }
}
