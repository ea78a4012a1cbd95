// The six rangers as the patrol knows them: their codes, names and
// addresses, which ones the behaviours read, the check at start, and the
// identification read again when one stops giving readings.
#ifndef ROBOT_PROGRAMS_PATROL_RANGERS_H
#define ROBOT_PROGRAMS_PATROL_RANGERS_H

#include <string>

struct patrol_ranger {
  int code;  // the direction code (sensing/uss.h)
  const char *name;
  int address;
  bool read_by_the_behaviours;  // all but the back ranger
};

// The ranger of a direction code, or nullptr for a code outside 1 to 6.
const patrol_ranger *ranger_of(int code);
// "the front left ranger (0x74)"
std::string ranger_text(const patrol_ranger &r);

// Opens the six rangers (uss_init prints a line for each). The patrol and the
// watch loop read all but the back ranger: false, after a line naming the
// missing ones, when one of those does not answer. A missing back ranger only
// gets a line of its own, since no behaviour reads it.
bool open_rangers();

// The result registers of the ranger's last ranging, read again without a
// new one (high * 256 + low), or -1 when they cannot be read. A reading of
// -1 says only that the result lay outside 16 to 600: this tells an echo
// too near to read (1 to 15) from no echo at all (0). Call it with the bus
// held.
int ranger_last_result(const patrol_ranger &r);

// Whether the ranger answers its identification as a ranger. Each address
// gets one bus handle for these questions, kept for the patrol's life, so
// that asking again and again opens nothing new. Call it with the bus held.
bool ranger_answers(const patrol_ranger &r);

#endif
