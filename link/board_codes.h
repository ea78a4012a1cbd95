// The numbers of the controller board's protocol, named once for the request
// module, the simulated board and the tests. Three numbering schemes meet
// here and must not be mixed up: the run mode a caller asks for (a straight
// move is mode 1), the command code sent for it (a straight move is code 2),
// and the run state the board reports (driving straight is state 2).
#ifndef ROBOT_LINK_BOARD_CODES_H
#define ROBOT_LINK_BOARD_CODES_H

// The first argument of request_set_runmode.
namespace run_mode {
constexpr int kStop = 0;
constexpr int kStraight = 1;  // speed, distance in cm (negative: backwards)
constexpr int kRotate = 2;    // speed, angle in degrees, signed (the sense is the board's)
constexpr int kFourth = 3;    // a fourth mode of the board that no caller uses
}  // namespace run_mode

// The cmd field of a request frame.
namespace board_command {
constexpr int kStop = 1;
constexpr int kStraight = 2;
constexpr int kRotate = 3;
constexpr int kFourthMode = 4;
constexpr int kShot = 5;
constexpr int kSensor6 = 6;  // a sensor channel's code is its number
constexpr int kSensor7 = 7;
constexpr int kIo = 8;
constexpr int kLed = 9;
constexpr int kGetRunState = 10;
constexpr int kGetDist = 11;
constexpr int kGetBatt = 12;
constexpr int kPato = 13;
}  // namespace board_command

// The first field of the board's reply to kGetRunState.
namespace board_run_state {
constexpr int kIdle = 1;
constexpr int kStraight = 2;
constexpr int kRotate = 3;
constexpr int kFourthMode = 4;
}  // namespace board_run_state

#endif
