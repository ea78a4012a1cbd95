# Every symbol that a target is linked with -Wl,--wrap for, each once, with
# why. At the link a call of NAME then reaches __wrap_NAME, and __real_NAME
# is the original. robot_wrap_options(OUT GROUP) gives a group's linker
# options; the layers a call passes through are in docs/explanation/how-a-call-travels.md.

# The seam's layer of wraps (platform/seam/wraps.cpp), in every program and test
# of every backend: each call of the seam is noted when the process records.
set(ROBOT_WRAPS_SEAM
  # GPIO
  wiringPiSetupGpio pinMode pullUpDnControl digitalRead
  # I2C
  wiringPiI2CSetup wiringPiI2CReadReg8 wiringPiI2CWriteReg8
  # Serial; the wraps also keep the line's state for the patrol (line_state.h)
  serialOpen serialClose serialDataAvail serialGetchar serialPutchar
  # Threads and locks, the clock, programs run without a shell
  piThreadCreate piLock piUnlock millis outside_run)
# The C library's calls that the same layer takes and hands to the backend's
# own (platform/seam/backend.h): the sim's clock and its outside commands,
# the replay's answers from the record, the robot's C library.
set(ROBOT_WRAPS_LIBC usleep system sigwait)

# The patrol's link (programs/patrol/wraps.cpp): the modules' functions that it
# keeps whole with its locks (the request functions and uss_get) or watches
# for its failsafes and its report (the notices, the photograph, flag_init,
# the presence inputs, the person search). NAME=SYMBOL: the modules have C++
# linkage, so the symbol is the mangled name; the code names it through the
# header robot_patrol_symbols makes from this list.
set(ROBOT_WRAPS_PATROL
  request_set_runmode=_Z19request_set_runmodeiii
  request_set_shot=_Z16request_set_shotv
  request_set_io=_Z14request_set_ioi
  request_set_led=_Z15request_set_ledi
  request_set_pato=_Z16request_set_patoi
  request_get_runmode=_Z19request_get_runmodePiS_S_
  request_get_dist=_Z16request_get_distPiS_
  request_get_batt=_Z16request_get_battPd
  request_get_sensor=_Z18request_get_sensoriP11sensor_data
  uss_get=_Z7uss_geti
  slack_txt=_Z9slack_txti
  slack_img=_Z9slack_imgv
  photograph=_Z10photographv
  flag_init=_Z9flag_initv
  human_get=_Z9human_getPiS_S_S_
  human_dir=_Z9human_dirv)

# The link-time fakes of the Pi's devices, in the tests of the robot's
# backend (tests/platform/contract/linux_fakes.cpp and tests/platform/linux):
# the I2C bus (its open and ioctl, and libi2c) and the GPIO chip (libgpiod).
set(ROBOT_WRAPS_FAKE_I2C open ioctl i2c_smbus_read_byte_data i2c_smbus_write_byte_data)
set(ROBOT_WRAPS_FAKE_GPIO gpiod_chip_iter_new gpiod_chip_iter_next_noclose gpiod_chip_iter_free_noclose
  gpiod_chip_label gpiod_chip_close gpiod_chip_get_line gpiod_line_request gpiod_line_set_config
  gpiod_line_get_value)
# The upload's fuzz target: scp's start and its wait, so that nothing is run.
set(ROBOT_WRAPS_FAKE_SPAWN posix_spawnp waitpid)

function(robot_wrap_options out group)
  set(options "")
  foreach(entry IN LISTS ROBOT_WRAPS_${group})
    string(REGEX REPLACE "^[^=]*=" "" symbol "${entry}")
    list(APPEND options "LINKER:--wrap=${symbol}")
  endforeach()
  set(${out} ${options} PARENT_SCOPE)
endfunction()

# The header that names the patrol's wrapped symbols for the code:
# ROBOT_SYMBOL_<name> is the symbol's text, so that "__real_" ROBOT_SYMBOL_x
# and "__wrap_" ROBOT_SYMBOL_x are the names the linker gives.
function(robot_write_patrol_symbols path)
  set(text "// Made by platform/seam/wrapped_symbols.cmake from ROBOT_WRAPS_PATROL; do not edit.\n")
  string(APPEND text "#ifndef ROBOT_PATROL_SYMBOLS_H\n#define ROBOT_PATROL_SYMBOLS_H\n")
  foreach(entry IN LISTS ROBOT_WRAPS_PATROL)
    string(REGEX MATCH "^([^=]*)=(.*)$" matched "${entry}")
    string(APPEND text "#define ROBOT_SYMBOL_${CMAKE_MATCH_1} \"${CMAKE_MATCH_2}\"\n")
  endforeach()
  string(APPEND text "#endif\n")
  file(WRITE ${path}.in "${text}")
  configure_file(${path}.in ${path} COPYONLY)
endfunction()
