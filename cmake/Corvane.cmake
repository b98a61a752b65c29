# Project-wide compiler settings and helper functions.

add_library(corvane_warnings INTERFACE)
target_compile_options(corvane_warnings INTERFACE
  -Wall -Wextra -Wno-unused-parameter
  $<$<BOOL:${CORVANE_WERROR}>:-Werror>)

if(CORVANE_SANITIZE AND CORVANE_TSAN)
  message(FATAL_ERROR "CORVANE_SANITIZE and CORVANE_TSAN cannot be combined")
endif()
if(CORVANE_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
endif()
if(CORVANE_TSAN)
  add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
  add_link_options(-fsanitize=thread)
endif()

# Shared libraries of ours refuse undefined symbols at link time, except under
# the sanitizers whose runtimes supply symbols only at load time.
if(NOT CORVANE_SANITIZE AND NOT CORVANE_TSAN AND NOT CORVANE_FUZZ)
  set(CORVANE_NO_UNDEFINED -Wl,--no-undefined)
else()
  set(CORVANE_NO_UNDEFINED "")
endif()

# corvane_add_gtest(NAME SOURCES... [LIBS ...] [LABELS ...])
# One GoogleTest program registered with CTest test by test.
include(GoogleTest)
function(corvane_add_gtest name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS;LABELS;PROPERTIES" ${ARGN})
  add_executable(${name} ${ARG_SOURCES} ${ARG_UNPARSED_ARGUMENTS})
  target_link_libraries(${name} PRIVATE GTest::gtest GTest::gtest_main corvane_warnings ${ARG_LIBS})
  gtest_discover_tests(${name}
    DISCOVERY_TIMEOUT 60
    PROPERTIES LABELS "${ARG_LABELS}" ${ARG_PROPERTIES})
endfunction()

# corvane_shared_library(NAME) gives a deliverable or fixture library its
# Windows-free file name: <name>.so, no "lib" prefix.
function(corvane_plain_library_name target)
  set_target_properties(${target} PROPERTIES PREFIX "" SUFFIX ".so")
endfunction()
