// A record of a run as MCAP channels for Foxglove:
//
//   /board/sent, /board/received   the board's frames, decoded
//   /rangers/<name>                every ranger reading, in cm
//   /presence/<name>               every read of a presence input
//   /outside                       the outside commands and their status
//   /camera/photo                  the photographs the record holds
//   /events                        the patrol's failsafes, guard, report and
//                                  end, and the record's end
//   /console                       every console line (foxglove.Log)
//   /pose, /path                   the dead-reckoned pose, and the whole path
//   /map                           the room's map, when one is given
//
// Each message's time is the entry's: its simulated time in a sim record,
// else the wall clock since the header's start; never earlier than the entry
// before it, so that times keep the record's order.
#ifndef ROBOT_PLATFORM_RECORD_MCAP_CONVERT_H
#define ROBOT_PLATFORM_RECORD_MCAP_CONVERT_H

#include <cstdio>
#include <map>
#include <string>

#include "platform/record/mcap/dead_reckoning.h"
#include "platform/replay/record_file.h"
#include "platform/room/map.h"

namespace record_mcap {

struct room {
  bool given = false;
  sim::world::occupancy_map map;
  dead_reckoning::pose start;  // in the map's frame
};

struct outcome {
  std::size_t messages = 0;
  std::size_t channels = 0;
  // Entries of calls this tool does not know (a newer recorder's), by call:
  // left out, not refused.
  std::map<std::string, std::size_t> left_out;
  std::size_t photographs_left_out = 0;  // neither a JPEG nor a PNG, or too large
};

// Writes the record's MCAP file to out. False when a write failed.
bool convert(const replay::record_file &record, const room &where, std::FILE *out, outcome *done);

}  // namespace record_mcap

#endif
