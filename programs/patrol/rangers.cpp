#include "programs/patrol/rangers.h"

#include <cstdio>
#include <vector>

#include "platform/wiring.h"
#include "sensing/ranger_registers.h"
#include "sensing/uss.h"

namespace {

constexpr int kNoHandle = -2;  // not asked for yet (wiringPiI2CSetup gives -1 for no bus)

// In the order uss_init opens them.
constexpr patrol_ranger kRangers[] = {{USS_F, "front", 0x70, true},       {USS_B, "back", 0x71, false},
                                      {USS_L, "left", 0x72, true},        {USS_R, "right", 0x73, true},
                                      {USS_FL, "front left", 0x74, true}, {USS_FR, "front right", 0x75, true}};

int handles[sizeof kRangers / sizeof kRangers[0]] = {kNoHandle, kNoHandle, kNoHandle,
                                                     kNoHandle, kNoHandle, kNoHandle};

int handle_of(const patrol_ranger &r) {
  int &h = handles[&r - kRangers];
  if (h == kNoHandle || h < 0) {
    h = wiringPiI2CSetup(r.address);
  }
  return h;
}

}  // namespace

const patrol_ranger *ranger_of(int code) {
  for (const patrol_ranger &r : kRangers) {
    if (r.code == code) {
      return &r;
    }
  }
  return nullptr;
}

std::string ranger_text(const patrol_ranger &r) {
  char text[48];
  std::snprintf(text, sizeof text, "the %s ranger (0x%02x)", r.name, r.address);
  return text;
}

int ranger_last_result(const patrol_ranger &r) {
  const int handle = handle_of(r);
  const int low = wiringPiI2CReadReg8(handle, ranger_registers::kResultLow);
  const int high = wiringPiI2CReadReg8(handle, ranger_registers::kResultHigh);
  return low < 0 || high < 0 ? -1 : high * 256 + low;
}

bool ranger_answers(const patrol_ranger &r) {
  return wiringPiI2CReadReg8(handle_of(r), ranger_registers::kIdentification) == ranger_registers::kRangerIdentification;
}

bool open_rangers() {
  if (uss_init() == 0) {
    return true;
  }
  // uss_init says only that some ranger failed; its lines name it for a
  // person. Asking each address again, as the open does, names it here.
  std::vector<std::string> missing;
  bool back_missing = false;
  for (const patrol_ranger &r : kRangers) {
    if (ranger_answers(r)) {
      continue;
    }
    if (!r.read_by_the_behaviours) {
      back_missing = true;
      continue;
    }
    missing.push_back(ranger_text(r));
  }
  if (!missing.empty()) {
    std::string names = missing[0];
    for (std::size_t i = 1; i < missing.size(); ++i) {
      names += (i + 1 == missing.size() ? " and " : ", ") + missing[i];
    }
    std::printf("patrol not started: no answer from %s\n", names.c_str());
    return false;
  }
  if (back_missing) {
    std::puts("patrol: no answer from the back ranger (0x71); no behaviour reads it, the patrol goes on");
  } else {
    std::puts("patrol: every ranger answers when asked again; the patrol goes on");
  }
  return true;
}
