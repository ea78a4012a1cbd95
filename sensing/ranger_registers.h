// The registers of the ultrasonic rangers, named once for the ranger module,
// the simulated rangers, the patrol's own readings and the record's reader.
// Register 0 read gives a ranger's identification (6 for the rangers this
// robot carries); 81 (0x51) written to it starts a ranging in centimetres,
// whose result is then read from registers 2 (high byte) and 3 (low byte).
#ifndef ROBOT_SENSING_RANGER_REGISTERS_H
#define ROBOT_SENSING_RANGER_REGISTERS_H

namespace ranger_registers {
constexpr int kIdentification = 0;  // read
constexpr int kCommand = 0;         // written
constexpr int kResultHigh = 2;
constexpr int kResultLow = 3;

constexpr int kRangerIdentification = 6;  // what the identification reads
constexpr int kRangeInCentimetres = 81;   // the command that starts a ranging

// The window of results the ranger module takes as distances; outside it a
// reading is -1.
constexpr int kNearestCm = 16;
constexpr int kFarthestCm = 600;
}  // namespace ranger_registers

#endif
