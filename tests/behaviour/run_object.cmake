# Checks the run module's object on its own: it defines the behaviours and
# the state that lives with them, and leaves undefined exactly the calls
# into the other modules and their flags, besides a few C library calls
# (and libgcc's unwinder and personality routines, which the unwind tables of
# a sanitized build or an ARM build name).
# Run as: cmake -DOBJECT=... -DNM=... -P run_object.cmake
cmake_minimum_required(VERSION 3.25)

include(${CMAKE_CURRENT_LIST_DIR}/../support/symbol_names.cmake)

symbol_names(undefined --format=posix --undefined-only ${OBJECT})
symbol_names(defined --format=posix --defined-only --extern-only ${OBJECT})

set(expected_undefined
  _Z19request_set_runmodeiii _Z15request_set_ledi _Z14request_set_ioi _Z16request_set_patoi
  _Z16request_set_shotv _Z7uss_geti _Z9human_dirv _Z9slack_txti _Z9slack_imgv _Z10photographv
  quit_flag run_flag security_flag warning_flag avoid_flag human_flag uss_dir)
set(expected_defined
  _Z8run_initv _Z12run_securityv _Z9run_avoidv _Z9run_humanii _Z11run_warningv
  uss_f uss_fr uss_r uss_b uss_l uss_fl run_way run_count run_count_detect humanDir rotation
  warning_first_flag)

foreach(name IN LISTS expected_undefined)
  if(NOT name IN_LIST undefined)
    message(FATAL_ERROR "run.o should leave ${name} to the program that links it")
  endif()
endforeach()
foreach(name IN LISTS expected_defined)
  if(NOT name IN_LIST defined)
    message(FATAL_ERROR "run.o should define ${name}")
  endif()
endforeach()
foreach(name IN LISTS undefined)
  if(name IN_LIST expected_undefined OR name MATCHES "^(puts|printf|usleep|__asan|__ubsan|__tsan|__sanitizer|_GLOBAL_OFFSET_TABLE_|__stack_chk|__aeabi_|_Unwind_Resume$|__g[cx][cx]_personality_v0$)")
    continue()
  endif()
  message(FATAL_ERROR "run.o leaves ${name} undefined, which no module of the system provides")
endforeach()
message(STATUS "run.o leaves undefined: ${undefined}")
