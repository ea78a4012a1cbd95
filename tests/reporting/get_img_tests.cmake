# Tests of the camera still; only when the library is built.
if(TARGET robot_camera)
  # OpenCV's imported targets belong to the directory that found them.
  find_package(OpenCV REQUIRED COMPONENTS core imgcodecs highgui)
  add_executable(get_img_tests ${CMAKE_CURRENT_LIST_DIR}/get_img_test.cpp)
  target_link_libraries(get_img_tests PRIVATE
    robot_camera robot_options robot_test_support GTest::gtest_main
    opencv_core opencv_imgcodecs opencv_highgui)
  gtest_discover_tests(get_img_tests DISCOVERY_TIMEOUT 30)
endif()
