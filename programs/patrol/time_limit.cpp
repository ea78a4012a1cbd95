#include "programs/patrol/time_limit.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "programs/patrol/ending.h"
#include "programs/patrol/failsafe.h"
#include "programs/patrol/report.h"

namespace fl = failsafe_limits;

namespace {
double limit_minutes = fl::kDefaultLimitMinutes;
}  // namespace

bool read_patrol_limit() {
  const char *text = std::getenv("ROBOT_PATROL_LIMIT");
  if (text == nullptr || *text == '\0') {
    return true;
  }
  char *end = nullptr;
  const double minutes = std::strtod(text, &end);
  if (end == text || *end != '\0' || !std::isfinite(minutes) || minutes <= 0 || minutes > fl::kMostLimitMinutes) {
    std::printf("patrol not started: ROBOT_PATROL_LIMIT is \"%.40s\", expected minutes above 0, at most %g\n", text,
                fl::kMostLimitMinutes);
    return false;
  }
  limit_minutes = minutes;
  return true;
}

void check_time_limit() {
  if (patrol_ms() >= limit_minutes * 60000) {
    char why[64];
    std::snprintf(why, sizeof why, "the time limit (%g min)", limit_minutes);
    end_patrol(patrol_end::time_limit, why);
  }
}
