# robot_install_paths(PREFIX): the absolute places of the robot's files for
# the install prefix PREFIX. CMake calls it when it configures (for the
# Debian package, whose prefix is always /usr) and again at install time,
# with the prefix given to cmake --install, so an install with --prefix P
# keeps every file below P.
#
# The folder names are GNUInstallDirs' (ROBOT_INSTALL_BINDIR and the others
# hold their values from the configure step), and so is the rule for the
# settings and the state: the prefix /usr (or /) keeps them in /etc and
# /var, any other prefix P in P/etc and P/var. GNUInstallDirs' third case,
# /etc/opt/P for a prefix /opt/P, is left out on purpose: it would put the
# files outside the prefix.
#
# Sets ROBOT_BIN_DIR, ROBOT_DATA_DIR, ROBOT_DOC_DIR, ROBOT_CONFIG_DIR,
# ROBOT_STATE_DIR, ROBOT_UNIT_DIR and ROBOT_UDEV_RULES_DIR in the caller's
# scope. The udev rules go beside the units' folder (lib/udev/rules.d).
function(robot_install_paths prefix)
  string(REGEX REPLACE "(.)/+$" "\\1" prefix "${prefix}")
  if(prefix MATCHES "^/(usr)?$")
    set(system_root "")
  else()
    set(system_root "${prefix}")
  endif()
  if(prefix STREQUAL "/")
    set(prefix "")
  endif()

  foreach(kind BINDIR DATADIR UNITDIR)
    set(dir "${ROBOT_INSTALL_${kind}}")
    if(NOT IS_ABSOLUTE "${dir}")
      set(dir "${prefix}/${dir}")
    endif()
    set(${kind} "${dir}")
  endforeach()
  foreach(kind SYSCONFDIR LOCALSTATEDIR)
    set(dir "${ROBOT_INSTALL_${kind}}")
    if(NOT IS_ABSOLUTE "${dir}")
      set(dir "${system_root}/${dir}")
    endif()
    set(${kind} "${dir}")
  endforeach()

  set(ROBOT_BIN_DIR "${BINDIR}" PARENT_SCOPE)
  set(ROBOT_DATA_DIR "${DATADIR}/security-robot" PARENT_SCOPE)
  set(ROBOT_DOC_DIR "${DATADIR}/security-robot" PARENT_SCOPE)
  set(ROBOT_CONFIG_DIR "${SYSCONFDIR}/security-robot" PARENT_SCOPE)
  set(ROBOT_STATE_DIR "${LOCALSTATEDIR}/lib/security-robot" PARENT_SCOPE)
  set(ROBOT_UNIT_DIR "${UNITDIR}" PARENT_SCOPE)
  get_filename_component(lib_dir "${UNITDIR}/../.." ABSOLUTE)
  set(ROBOT_UDEV_RULES_DIR "${lib_dir}/udev/rules.d" PARENT_SCOPE)
endfunction()
