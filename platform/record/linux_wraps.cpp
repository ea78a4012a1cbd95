// Sleeps and outside commands of the robot's programs, recorded: on the
// robot they go to the C library (the simulated robot notes them from its
// own sleep and system instead).
#include <cstdio>
#include <cstdlib>

#include <unistd.h>

#include "platform/record/record.h"

extern "C" {

int __real_usleep(useconds_t us);
int __real_system(const char *command);

int __wrap_usleep(useconds_t us) {
  if (robot_record::on()) robot_record::note("usleep", nlohmann::json::array({us}));
  return __real_usleep(us);
}

int __wrap_system(const char *command) {
  if (!robot_record::on()) {
    return __real_system(command);
  }
  std::fflush(stdout);  // its console lines before the command's
  const int result = __real_system(command);
  robot_record::note("system", nlohmann::json::array({command != nullptr ? nlohmann::json(command) : nullptr}),
                     result);
  return result;
}

}  // extern "C"
