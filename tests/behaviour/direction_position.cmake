# Tests of the wall alignment (on simulated time, with a wall world above the
# simulated rangers and board) and of dead reckoning.
robot_add_test(behaviour_direction_tests SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/direction_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/wall_world.cpp)
robot_add_test(behaviour_position_tests SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/position_test.cpp)
