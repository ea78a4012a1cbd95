# robot_maintainer_scripts(OUT_DIR UNITS units... CONFIG_DIR dir STATE_DIR dir)
# writes the package's postinst, prerm and postrm into OUT_DIR, for the
# given units (timers first) and the package's settings and state folders.
set(ROBOT_MAINTAINER_TEMPLATES "${CMAKE_CURRENT_LIST_DIR}")

function(robot_maintainer_scripts out_dir)
  cmake_parse_arguments(M "" "CONFIG_DIR;STATE_DIR" "UNITS" ${ARGN})
  # The scripts remove STATE_DIR on purge and split the list on spaces: only
  # the package's own folders and plain unit names may go in.
  foreach(dir IN ITEMS "${M_CONFIG_DIR}" "${M_STATE_DIR}")
    if(NOT dir MATCHES "^(/[A-Za-z0-9._-]+)+/security-robot$")
      message(FATAL_ERROR "maintainer scripts: '${dir}' is not a security-robot folder")
    endif()
  endforeach()
  foreach(unit IN LISTS M_UNITS)
    if(NOT unit MATCHES "^[a-z0-9-]+\\.(service|timer)$")
      message(FATAL_ERROR "maintainer scripts: '${unit}' is not a unit name")
    endif()
  endforeach()

  set(ROBOT_CONFIG_DIR "${M_CONFIG_DIR}")
  set(ROBOT_STATE_DIR "${M_STATE_DIR}")
  list(JOIN M_UNITS " " ROBOT_UNITS)
  foreach(script postinst prerm postrm)
    configure_file("${ROBOT_MAINTAINER_TEMPLATES}/${script}.in" "${out_dir}/${script}" @ONLY
                   FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE
                                    WORLD_READ WORLD_EXECUTE)
  endforeach()
endfunction()
