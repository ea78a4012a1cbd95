# The robot's services. robot_service(PROGRAM) gives the program the service
# security-robot-PROGRAM.service (underscores become dashes), started at boot
# once enabled; robot_service(PROGRAM TIMER "OnCalendar schedule") gives it
# also security-robot-PROGRAM.timer, which starts it instead. Two more
# settings of the service:
#   FINAL_STATUS N     an end with exit status N is not restarted
#   RUNTIME_MAX SPAN   the service is stopped after this long (a systemd
#                      time span, e.g. 130min), and not started again
#                      until its timer (or the owner) starts it
#   CAMERA             the program takes photographs (runs fswebcam)
# The calls fill
#   ROBOT_SERVICE_PROGRAMS  the programs, in the order of the calls
#   ROBOT_SERVICE_UNITS     their services
#   ROBOT_TIMER_UNITS       the timers
#   ROBOT_UNITS             every unit, the timers first (the order prerm
#                           stops them in)
#   ROBOT_TIMER_<PROGRAM>   the schedule of each timer
#   ROBOT_FINAL_STATUS_<PROGRAM>, ROBOT_RUNTIME_MAX_<PROGRAM>,
#   ROBOT_CAMERA_<PROGRAM>  where given
# in the caller's scope.
set(ROBOT_SERVICE_PROGRAMS "")
set(ROBOT_SERVICE_UNITS "")
set(ROBOT_TIMER_UNITS "")
set(ROBOT_UNITS "")

# robot_unit_name(PROGRAM OUT): the name of PROGRAM's units without their
# suffix: security-robot-PROGRAM with its underscores as dashes.
function(robot_unit_name program out)
  string(REPLACE "_" "-" name "${program}")
  set(${out} "security-robot-${name}" PARENT_SCOPE)
endfunction()

function(robot_service program)
  cmake_parse_arguments(S "CAMERA" "TIMER;FINAL_STATUS;RUNTIME_MAX" "" ${ARGN})
  if(NOT program MATCHES "^[a-z0-9_]+$")
    message(FATAL_ERROR "robot_service: '${program}' is not a program name")
  endif()
  robot_unit_name(${program} unit)
  list(APPEND ROBOT_SERVICE_PROGRAMS ${program})
  list(APPEND ROBOT_SERVICE_UNITS "${unit}.service")
  if(DEFINED S_TIMER)
    # It goes into a unit file and into a CMake string: no quotes, no
    # backslashes, no line breaks.
    if(NOT S_TIMER MATCHES "^[A-Za-z0-9 .,:*/~+-]+$")
      message(FATAL_ERROR "robot_service(${program}): '${S_TIMER}' is not an OnCalendar schedule")
    endif()
    list(APPEND ROBOT_TIMER_UNITS "${unit}.timer")
    set(ROBOT_TIMER_${program} "${S_TIMER}" PARENT_SCOPE)
  endif()
  if(DEFINED S_FINAL_STATUS)
    if(NOT S_FINAL_STATUS MATCHES "^[0-9]+$" OR S_FINAL_STATUS GREATER 255)
      message(FATAL_ERROR "robot_service(${program}): FINAL_STATUS '${S_FINAL_STATUS}' is not an exit status")
    endif()
    set(ROBOT_FINAL_STATUS_${program} "${S_FINAL_STATUS}" PARENT_SCOPE)
  endif()
  if(DEFINED S_RUNTIME_MAX)
    if(NOT S_RUNTIME_MAX MATCHES "^[0-9]+(s|min|h)$")
      message(FATAL_ERROR "robot_service(${program}): RUNTIME_MAX '${S_RUNTIME_MAX}' is not a span such as 130min")
    endif()
    set(ROBOT_RUNTIME_MAX_${program} "${S_RUNTIME_MAX}" PARENT_SCOPE)
  endif()
  if(S_CAMERA)
    set(ROBOT_CAMERA_${program} ON PARENT_SCOPE)
  endif()
  foreach(var ROBOT_SERVICE_PROGRAMS ROBOT_SERVICE_UNITS ROBOT_TIMER_UNITS)
    set(${var} "${${var}}" PARENT_SCOPE)
  endforeach()
  set(ROBOT_UNITS ${ROBOT_TIMER_UNITS} ${ROBOT_SERVICE_UNITS} PARENT_SCOPE)
endfunction()

# The calls as CMake code, for the install step to make the same services.
function(robot_services_as_code out)
  set(code "")
  foreach(program IN LISTS ROBOT_SERVICE_PROGRAMS)
    string(APPEND code "robot_service(${program}")
    if(DEFINED ROBOT_TIMER_${program})
      string(APPEND code " TIMER \"${ROBOT_TIMER_${program}}\"")
    endif()
    foreach(setting FINAL_STATUS RUNTIME_MAX)
      if(DEFINED ROBOT_${setting}_${program})
        string(APPEND code " ${setting} ${ROBOT_${setting}_${program}}")
      endif()
    endforeach()
    if(ROBOT_CAMERA_${program})
      string(APPEND code " CAMERA")
    endif()
    string(APPEND code ")\n")
  endforeach()
  set(${out} "${code}" PARENT_SCOPE)
endfunction()
