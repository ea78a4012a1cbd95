#!/bin/sh
# The parts the tools share stand apart from the simulator: the seam's middle
# layer, the robot's description, the room, the recorder (with its MCAP tool)
# and the replay include no file of platform/sim/. A file that does is named
# with its line, and the check fails.
set -eu
top=$1
cd "$top"
found=$(grep -rn --include='*.h' --include='*.cpp' '#include "platform/sim/' \
  platform/seam platform/robot platform/room platform/record platform/replay || true)
if [ -n "$found" ]; then
  echo "these parts must not include the simulator's files:"
  echo "$found"
  exit 1
fi
echo "the seam, the robot's description, the room, the recorder and the replay include nothing of the sim"
