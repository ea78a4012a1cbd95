#include "platform/sim/rangers.h"

#include <map>

#include "platform/sim/sim.h"
#include "platform/sim/start.h"
#include "platform/sim/world/world.h"
#include "platform/wiring.h"
#include "sensing/ranger_registers.h"

namespace sim::rangers {
namespace {

constexpr int kHandleBase = 200;  // handle = base + address
constexpr int kLastAddress = 0x7F;  // 7-bit addresses only

struct ranger {
  bool present = true;
  int identification = ranger_registers::kRangerIdentification;
  int distance = 250;
  bool fixed = false;  // a distance set by a scenario or a test wins over the room
  std::int64_t ranging_us = 10000;
  std::int64_t busy_until_us = -1;
  int result = 0;
  int rangings = 0;
  std::map<int, bool> failing;  // by register
};

struct bus {
  bool present = true;
  int transfers = 0;
  std::map<int, ranger> devices;
};

std::map<int, ranger> robot_rangers() {
  std::map<int, ranger> devices;
  for (int address = kFront; address <= kFrontRight; ++address) {
    devices[address] = ranger{};
  }
  return devices;
}

bus b{true, 0, robot_rangers()};

// The ranger that answers a handle now, or none.
ranger *answering(int handle) {
  ++b.transfers;
  if (handle < kHandleBase || handle > kHandleBase + kLastAddress) {
    return nullptr;  // not a handle the bus gave
  }
  const auto it = b.devices.find(handle - kHandleBase);
  if (it == b.devices.end() || !it->second.present || now_us() < it->second.busy_until_us) {
    return nullptr;
  }
  return &it->second;
}

}  // namespace

void reset() { b = bus{true, 0, robot_rangers()}; }

void set_bus_present(bool present) { b.present = present; }
void set_present(int address, bool present) { b.devices[address].present = present; }
void set_identification(int address, int value) { b.devices[address].identification = value; }
void set_distance(int address, int value) {
  b.devices[address].distance = value & 0xFFFF;
  b.devices[address].fixed = true;
}
void set_ranging_us(int address, std::int64_t us) { b.devices[address].ranging_us = us; }
void set_read_fault(int address, int reg, bool failing) { b.devices[address].failing[reg] = failing; }

int transfers() { return b.transfers; }
int rangings(int address) { return b.devices.count(address) ? b.devices[address].rangings : 0; }

int bus_setup(int address) {
  // As on Linux: a handle for an address can be had whether or not a device
  // answers there; only the transfers tell.
  if (!b.present || address < 0 || address > kLastAddress) {
    return -1;
  }
  return kHandleBase + address;
}

// Register and data keep their low eight bits, as on the robot, where the
// SMBus transfer carries one byte of each.
int bus_read(int handle, int reg) {
  reg &= 0xFF;
  ranger *r = answering(handle);
  if (r == nullptr || r->failing[reg]) {
    return -1;
  }
  switch (reg) {
    case 0: return r->identification & 0xFF;
    case 2: return r->result >> 8 & 0xFF;
    case 3: return r->result & 0xFF;
    default: return 0;
  }
}

int bus_write(int handle, int reg, int data) {
  reg &= 0xFF;
  data &= 0xFF;
  ranger *r = answering(handle);
  if (r == nullptr) {
    return -1;
  }
  if (reg == ranger_registers::kCommand && data == ranger_registers::kRangeInCentimetres) {
    ++r->rangings;
    // In a room the ranging measures the room at this moment.
    r->result = !r->fixed && world::active() ? world::ranger_reading(handle - kHandleBase) : r->distance;
    r->busy_until_us = now_us() + r->ranging_us;
  }
  return 0;
}

}  // namespace sim::rangers

extern "C" {

int wiringPiI2CSetup(int devId) {
  sim::detail::ensure_started();
  return sim::rangers::bus_setup(devId);
}

int wiringPiI2CReadReg8(int fd, int reg) {
  sim::detail::ensure_started();
  return sim::rangers::bus_read(fd, reg);
}

int wiringPiI2CWriteReg8(int fd, int reg, int data) {
  sim::detail::ensure_started();
  return sim::rangers::bus_write(fd, reg, data);
}

}  // extern "C"
