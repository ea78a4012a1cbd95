# Lays out the units and the maintainer scripts for a list of services other
# than the package's, so that a test can check a timer before the package
# has one:
#   cmake -D "SERVICES=axes_bench;patrol=*-*-* 22:00:00" -D OUT_DIR=DIR
#         -P service_files.cmake
# makes DIR/prefix, an install of the units, the settings file and the
# working directory with the prefix DIR/prefix, and DIR/debian, the
# postinst, prerm and postrm of a package for /usr. PROGRAM=SCHEDULE stands
# for robot_service(PROGRAM TIMER SCHEDULE); a + after the program gives it
# CAMERA (patrol+=... or presence_bench+). -D ARCHITECTURE=armhf lays the
# units out as for that architecture.
include("${CMAKE_CURRENT_LIST_DIR}/paths.cmake")
include("${CMAKE_CURRENT_LIST_DIR}/services.cmake")
include("${CMAKE_CURRENT_LIST_DIR}/runtime_files.cmake")
include("${CMAKE_CURRENT_LIST_DIR}/maintainer_scripts.cmake")

if(NOT OUT_DIR OR NOT SERVICES)
  message(FATAL_ERROR "service_files.cmake: give -D SERVICES=... and -D OUT_DIR=...")
endif()
foreach(service IN LISTS SERVICES)
  set(camera "")
  if(service MATCHES "^([^=+]+)\\+(.*)$")
    set(camera CAMERA)
    set(service "${CMAKE_MATCH_1}${CMAKE_MATCH_2}")
  endif()
  if(service MATCHES "^([^=]+)=(.+)$")
    robot_service(${CMAKE_MATCH_1} TIMER "${CMAKE_MATCH_2}" ${camera})
  else()
    robot_service(${service} ${camera})
  endif()
endforeach()
set(ROBOT_UNIT_ARCHITECTURE "${ARCHITECTURE}")

set(ROBOT_INSTALL_BINDIR bin)
set(ROBOT_INSTALL_DATADIR share)
set(ROBOT_INSTALL_SYSCONFDIR etc)
set(ROBOT_INSTALL_LOCALSTATEDIR var)
set(ROBOT_INSTALL_UNITDIR lib/systemd/system)
robot_install_runtime("${OUT_DIR}/prefix" "${OUT_DIR}/stage")

robot_install_paths(/usr)
robot_maintainer_scripts("${OUT_DIR}/debian" UNITS ${ROBOT_UNITS}
                         CONFIG_DIR "${ROBOT_CONFIG_DIR}" STATE_DIR "${ROBOT_STATE_DIR}")
