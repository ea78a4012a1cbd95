#include "programs/patrol/rangers.h"

#include <cstdio>
#include <string>
#include <vector>

#include "platform/wiring.h"
#include "sensing/uss.h"

namespace {

constexpr int kIdentificationRegister = 0;
constexpr int kRangerIdentification = 6;

struct ranger {
  const char *name;
  int address;
  bool read_by_the_patrol;
};

constexpr ranger kRangers[] = {{"front", 0x70, true},      {"back", 0x71, false},
                               {"left", 0x72, true},       {"right", 0x73, true},
                               {"front left", 0x74, true}, {"front right", 0x75, true}};

// uss_init says only that some ranger failed; its lines name it for a
// person. Asking each address again, as the open does, names it here.
bool answers(int address) {
  return wiringPiI2CReadReg8(wiringPiI2CSetup(address), kIdentificationRegister) == kRangerIdentification;
}

}  // namespace

bool open_rangers() {
  if (uss_init() == 0) {
    return true;
  }
  std::vector<std::string> missing;
  bool back_missing = false;
  for (const ranger &r : kRangers) {
    if (answers(r.address)) {
      continue;
    }
    if (!r.read_by_the_patrol) {
      back_missing = true;
      continue;
    }
    char one[48];
    std::snprintf(one, sizeof one, "the %s ranger (0x%02x)", r.name, r.address);
    missing.push_back(one);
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
