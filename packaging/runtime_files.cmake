# robot_install_runtime(PREFIX STAGE): lays out the settings file, the
# working directory and the units of the services (robot_service()) for the
# install prefix PREFIX, making the files in the scratch folder STAGE first.
# Everything goes through file(INSTALL), so DESTDIR and the install manifest
# are honoured. Needs paths.cmake and the ROBOT_INSTALL_* folder names.
set(ROBOT_RUNTIME_TEMPLATES "${CMAKE_CURRENT_LIST_DIR}")

function(robot_install_runtime prefix stage)
  # A relative --prefix counts from the current folder, as for every other
  # file of the install; the units need it absolute.
  get_filename_component(prefix "${prefix}" ABSOLUTE)
  robot_install_paths("${prefix}")
  set(templates "${ROBOT_RUNTIME_TEMPLATES}")
  set(dir_permissions
      DIRECTORY_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
  file(REMOVE_RECURSE "${stage}")

  # The working directory: work/img/ below it, slackbot/ beside it (a link to
  # the notice scripts, where this install puts them).
  file(MAKE_DIRECTORY "${stage}/state/work/img")
  file(CREATE_LINK "${ROBOT_DATA_DIR}/slackbot" "${stage}/state/slackbot" SYMBOLIC)
  file(INSTALL "${stage}/state/" DESTINATION "${ROBOT_STATE_DIR}" ${dir_permissions})

  # The chat settings hold a secret: readable by root only. An install over
  # an earlier one keeps the owner's settings, as an upgrade of the package
  # does (file(INSTALL) would put the empty template back over them).
  if(EXISTS "$ENV{DESTDIR}${ROBOT_CONFIG_DIR}/chat.env")
    message(STATUS "Keeping: $ENV{DESTDIR}${ROBOT_CONFIG_DIR}/chat.env")
    list(APPEND CMAKE_INSTALL_MANIFEST_FILES "${ROBOT_CONFIG_DIR}/chat.env")
  else()
    file(INSTALL "${templates}/chat.env" DESTINATION "${ROBOT_CONFIG_DIR}" FILE_PERMISSIONS OWNER_READ OWNER_WRITE)
  endif()

  # One service per program; they share the controller board, so each
  # conflicts with all the others. A program that a timer starts gets the
  # timer too, and its service is enabled through the timer.
  foreach(ROBOT_PROGRAM IN LISTS ROBOT_SERVICE_PROGRAMS)
    robot_unit_name(${ROBOT_PROGRAM} name)
    set(unit "${name}.service")
    set(others ${ROBOT_SERVICE_UNITS})
    list(REMOVE_ITEM others ${unit})
    list(JOIN others " " ROBOT_CONFLICTS)
    set(ROBOT_SERVICE_LIMITS "")
    set(final_ends "")
    if(DEFINED ROBOT_FINAL_STATUS_${ROBOT_PROGRAM})
      set(final_ends "${ROBOT_FINAL_STATUS_${ROBOT_PROGRAM}}")
    endif()
    if(DEFINED ROBOT_RUNTIME_MAX_${ROBOT_PROGRAM})
      string(APPEND ROBOT_SERVICE_LIMITS
        "# A stop at the runtime limit counts as a timeout, which Restart=on-failure\n"
        "# would restart: the program, stopped with SIGTERM, ends with status 0, or\n"
        "# is killed (SIGKILL) when it has not ended in time, and neither end is\n"
        "# restarted. The journal says \"Service reached runtime time limit\"; the\n"
        "# service waits for its next start.\n"
        "RuntimeMaxSec=${ROBOT_RUNTIME_MAX_${ROBOT_PROGRAM}}\n")
      string(APPEND final_ends " 0 SIGKILL")
      string(STRIP "${final_ends}" final_ends)
    endif()
    if(NOT final_ends STREQUAL "")
      string(APPEND ROBOT_SERVICE_LIMITS "RestartPreventExitStatus=${final_ends}\n")
    endif()
    # fswebcam loads libde265 (through libgd and libheif), which asks for an
    # executable stack on 32-bit ARM: under MemoryDenyWriteExecute=yes the
    # loader cannot give it, and fswebcam does not start. Only the services
    # that take photographs, and only there, go without it.
    if(ROBOT_CAMERA_${ROBOT_PROGRAM} AND ROBOT_UNIT_ARCHITECTURE MATCHES "^arm(hf|el)$")
      set(ROBOT_MEMORY_DENY_WRITE_EXECUTE
        "# fswebcam loads libde265 (through libgd and libheif), which asks for an\n"
        "# executable stack on this architecture: the loader cannot give it under\n"
        "# MemoryDenyWriteExecute=yes, and no photograph would be taken.\n"
        "MemoryDenyWriteExecute=no")
      string(CONCAT ROBOT_MEMORY_DENY_WRITE_EXECUTE ${ROBOT_MEMORY_DENY_WRITE_EXECUTE})
    else()
      set(ROBOT_MEMORY_DENY_WRITE_EXECUTE "MemoryDenyWriteExecute=yes")
    endif()
    if(DEFINED ROBOT_TIMER_${ROBOT_PROGRAM})
      set(ROBOT_SERVICE "${unit}")
      set(ROBOT_TIMER_SCHEDULE "${ROBOT_TIMER_${ROBOT_PROGRAM}}")
      set(ROBOT_SERVICE_INSTALL "# Started by ${name}.timer: enable the timer, not this service.")
      configure_file("${templates}/robot.timer.in" "${stage}/units/${name}.timer" @ONLY)
    else()
      set(ROBOT_SERVICE_INSTALL "[Install]\nWantedBy=multi-user.target")
    endif()
    configure_file("${templates}/robot.service.in" "${stage}/units/${unit}" @ONLY)
  endforeach()
  if(ROBOT_SERVICE_PROGRAMS)
    file(INSTALL "${stage}/units/" DESTINATION "${ROBOT_UNIT_DIR}"
         FILE_PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ ${dir_permissions})
    # The GPIO chips and the I2C buses for the groups gpio and i2c, on plain
    # Debian as on Raspberry Pi OS (whose own rules do the same).
    file(INSTALL "${templates}/60-security-robot.rules" DESTINATION "${ROBOT_UDEV_RULES_DIR}"
         FILE_PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ ${dir_permissions})
  endif()

  file(REMOVE_RECURSE "${stage}")
  # file(INSTALL) adds to the manifest of the install, which is this scope's.
  set(CMAKE_INSTALL_MANIFEST_FILES "${CMAKE_INSTALL_MANIFEST_FILES}" PARENT_SCOPE)
endfunction()
