# The camera still through OpenCV: the static library robot_camera, linked
# only by a caller of get_img. It is not a module library, so the programs
# do not carry OpenCV (some 256 shared libraries and 0.3 s at start).
option(ROBOT_WITH_CAMERA "Build the camera still library robot_camera (needs OpenCV)" ON)

if(NOT ROBOT_WITH_CAMERA)
  message(STATUS "Camera still library left out: ROBOT_WITH_CAMERA is OFF")
  return()
endif()

find_package(OpenCV QUIET COMPONENTS core imgcodecs videoio highgui)
if(NOT OpenCV_FOUND AND CMAKE_CROSSCOMPILING)
  message(STATUS
    "Camera still library left out: no OpenCV for ${CMAKE_LIBRARY_ARCHITECTURE} (on a PC, "
    "libopencv-dev for the robot cannot be installed beside the PC's own); build on the robot for it")
  return()
endif()
if(NOT OpenCV_FOUND)
  message(STATUS "Camera still library left out: OpenCV not found")
  return()
endif()

add_library(robot_camera STATIC ${CMAKE_CURRENT_LIST_DIR}/get_img.cpp)
target_include_directories(robot_camera PUBLIC ${PROJECT_SOURCE_DIR})
target_link_libraries(robot_camera PRIVATE
  robot_options opencv_core opencv_imgcodecs opencv_videoio opencv_highgui)
