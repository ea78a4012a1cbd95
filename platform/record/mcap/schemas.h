// The JSON schemas of the MCAP file's channels. Foxglove's own schemas go
// under their well-known names (foxglove.Log, foxglove.CompressedImage,
// foxglove.PoseInFrame, foxglove.PosesInFrame, foxglove.Grid), so that its
// panels know the channel; the rest are this robot's own.
#ifndef ROBOT_PLATFORM_RECORD_MCAP_SCHEMAS_H
#define ROBOT_PLATFORM_RECORD_MCAP_SCHEMAS_H

#include <string>

namespace mcap_schemas {

struct schema {
  const char *name;
  std::string json;  // the JSON schema's text
};

// Foxglove's, with the fields of its published definitions.
const schema &log();
const schema &compressed_image();
const schema &pose_in_frame();
const schema &poses_in_frame();
const schema &grid();

// This robot's.
const schema &board_command();  // a frame sent to the board, decoded
const schema &board_reply();    // a frame read from it
const schema &ranger_reading();
const schema &presence_input();
const schema &outside_command();
const schema &run_event();  // the patrol's ends, failsafes and guard, and the record's end

}  // namespace mcap_schemas

#endif
