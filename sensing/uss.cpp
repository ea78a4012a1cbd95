#include "sensing/uss.h"

#include <cstdio>

#include <unistd.h>

#include "platform/wiring.h"
#include "sensing/ranger_registers.h"

namespace {

constexpr useconds_t kRangingUs = 50000;

// Bus handles, set by the opens. 0 until then.
int fd_f = 0;
int fd_b = 0;
int fd_l = 0;
int fd_r = 0;
int fd_fl = 0;
int fd_fr = 0;

int open_ranger(int address, int *fd, const char *opened, const char *failed) {
  *fd = wiringPiI2CSetup(address);
  if (wiringPiI2CReadReg8(*fd, ranger_registers::kIdentification) == ranger_registers::kRangerIdentification) {
    std::puts(opened);
    return 0;
  }
  std::puts(failed);
  return -1;
}

int read_ranger(int fd) {
  if (fd == 0) {
    return -1;  // never opened: there is no ranger to ask
  }
  wiringPiI2CWriteReg8(fd, ranger_registers::kCommand, ranger_registers::kRangeInCentimetres);
  usleep(kRangingUs);
  const int low = wiringPiI2CReadReg8(fd, ranger_registers::kResultLow);
  const int high = wiringPiI2CReadReg8(fd, ranger_registers::kResultHigh);
  if (low < 0 || high < 0) {
    return -1;  // a failed read is no distance, whatever the other byte says
  }
  const int value = (high & 0xFF) * 256 + (low & 0xFF);
  return value >= ranger_registers::kNearestCm && value <= ranger_registers::kFarthestCm ? value : -1;
}

}  // namespace

int uss_init_f() { return open_ranger(0x70, &fd_f, "USS_f opened", "failed to open USS_F"); }
int uss_init_b() { return open_ranger(0x71, &fd_b, "USS_B opened", "failed to open USS_B"); }
int uss_init_l() { return open_ranger(0x72, &fd_l, "USS_L opened", "failed to open USS_L"); }
int uss_init_r() { return open_ranger(0x73, &fd_r, "USS_R opened", "failed to open USS_R"); }
int uss_init_fl() { return open_ranger(0x74, &fd_fl, "USS_FL opened", "failed to open USS_FL"); }
int uss_init_fr() { return open_ranger(0x75, &fd_fr, "USS_FR opened", "failed to open USS_FR"); }

int uss_init() {
  struct step {
    int (*open)();
    const char *failure;
  };
  static const step steps[] = {
      {uss_init_f, " front uss open faild !!"},       {uss_init_b, " back uss open faild !!"},
      {uss_init_l, " left  uss open faild !!"},       {uss_init_r, " right uss open faild !!"},
      {uss_init_fl, " front_left uss open faild !!"}, {uss_init_fr, " front_right uss open faild !!"}};
  int result = 0;
  for (const step &s : steps) {
    if (s.open() != 0) {
      std::puts(s.failure);
      result = -1;
    }
  }
  return result;
}

int uss_get_f() { return read_ranger(fd_f); }
int uss_get_b() { return read_ranger(fd_b); }
int uss_get_l() { return read_ranger(fd_l); }
int uss_get_r() { return read_ranger(fd_r); }
int uss_get_fl() { return read_ranger(fd_fl); }
int uss_get_fr() { return read_ranger(fd_fr); }

int uss_get(int direction) {
  switch (direction) {
    case USS_F: return uss_get_f();
    case USS_FR: return uss_get_fr();
    case USS_R: return uss_get_r();
    case USS_B: return uss_get_b();
    case USS_L: return uss_get_l();
    case USS_FL: return uss_get_fl();
    default: return -1;
  }
}
