# Small helpers shared by every folder's CMakeLists.txt.

# Warnings every target of the project is built with.
add_library(robot_options INTERFACE)
target_compile_options(robot_options INTERFACE
  -Wall -Wextra -Wpedantic
  $<$<BOOL:${ROBOT_WERROR}>:-Werror>)

set(ROBOT_KNOWN_BACKENDS linux sim replay)

# Stops the configure step when a backend name is not one we have.
function(robot_check_backend backend)
  if(NOT backend IN_LIST ROBOT_KNOWN_BACKENDS)
    message(FATAL_ERROR
      "Unknown platform backend '${backend}': use one of ${ROBOT_KNOWN_BACKENDS} "
      "(linux for the robot, sim for the simulated robot, replay to play a record back)")
  endif()
endfunction()

# The module libraries of the controller link, sensing, behaviour and
# reporting subsystems. They are object libraries, so a target that links
# them carries every module whole, whether it calls it or not.
set_property(GLOBAL PROPERTY ROBOT_MODULE_LIBRARIES "")

function(robot_add_module_library name)
  add_library(${name} OBJECT ${ARGN})
  target_link_libraries(${name} PUBLIC robot_options robot_platform_api)
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
  set_property(GLOBAL APPEND PROPERTY ROBOT_MODULE_LIBRARIES ${name})
endfunction()

# Links every module library and one platform backend into a target, with
# the recorder's layer in front of the backend: its wraps of the seam's calls
# and of the C library's sleeps, outside commands and signal waits, and its
# writer (which a replay never starts).
function(robot_link_modules target backend)
  robot_check_backend(${backend})
  get_property(modules GLOBAL PROPERTY ROBOT_MODULE_LIBRARIES)
  target_link_libraries(${target} PRIVATE ${modules} robot_platform_${backend} robot_seam robot_record_common
                        robot_recorder robot_seam_wraps)
endfunction()

# A program built once per backend in ROBOT_PROGRAM_BACKENDS: NAME for the
# robot (linux), NAME_sim for the simulated robot, NAME_replay to play a
# record of NAME back. The robot's and the sim's programs can record
# (ROBOT_RECORD).
# Each knows its name, for the records (PROGRAM_NAME overrides it, for a
# test's changed copy of a program).
function(robot_add_program name)
  cmake_parse_arguments(P "" "PROGRAM_NAME" "" ${ARGN})
  if(NOT P_PROGRAM_NAME)
    set(P_PROGRAM_NAME ${name})
  endif()
  set(name_file ${CMAKE_CURRENT_BINARY_DIR}/${name}_program_name.cpp)
  file(WRITE ${name_file}.in
       "// The program's name in records (made by robot_add_program).\n"
       "extern \"C\" const char *robot_program_name() { return \"${P_PROGRAM_NAME}\"; }\n")
  configure_file(${name_file}.in ${name_file} COPYONLY)
  foreach(backend IN LISTS ROBOT_PROGRAM_BACKENDS)
    robot_check_backend(${backend})
    if(backend STREQUAL "linux")
      set(exe ${name})
    else()
      set(exe ${name}_${backend})
    endif()
    add_executable(${exe} ${P_UNPARSED_ARGUMENTS} ${name_file})
    target_link_libraries(${exe} PRIVATE robot_options)
    robot_link_modules(${exe} ${backend})
    if(TARGET robot_platform_${backend}_program)
      target_link_libraries(${exe} PRIVATE robot_platform_${backend}_program)
    endif()
    set_property(GLOBAL APPEND PROPERTY ROBOT_PROGRAMS ${exe})
  endforeach()
endfunction()

# A GoogleTest executable of module tests, linked with every module and the
# simulated robot (BACKEND sim, the default) or another backend.
function(robot_add_test name)
  cmake_parse_arguments(T "" "BACKEND" "SOURCES;LIBRARIES" ${ARGN})
  if(NOT T_BACKEND)
    set(T_BACKEND sim)
  endif()
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE robot_options robot_test_support GTest::gtest_main GTest::gmock
                        ${T_LIBRARIES})
  robot_link_modules(${name} ${T_BACKEND})
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 30)
endfunction()
