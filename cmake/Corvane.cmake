# Project-wide compiler settings and helper functions.

add_library(corvane_warnings INTERFACE)
target_compile_options(corvane_warnings INTERFACE
  -Wall -Wextra -Wno-unused-parameter
  $<$<BOOL:${CORVANE_WERROR}>:-Werror>)

if(CORVANE_SANITIZE AND CORVANE_TSAN)
  message(FATAL_ERROR "CORVANE_SANITIZE and CORVANE_TSAN cannot be combined")
endif()
# The vptr check stays off: every object the system calls through its binary
# interfaces (effect libraries, effects, host objects, textures) may be
# written in C or built without run-time type information, and the check
# takes such an object for a bad one and aborts at the first call.
set(CORVANE_UNDEFINED_CHECKS -fsanitize=undefined -fno-sanitize=vptr -fno-sanitize-recover=undefined)
if(CORVANE_SANITIZE)
  add_compile_options(-fsanitize=address ${CORVANE_UNDEFINED_CHECKS} -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined)
endif()
if(CORVANE_TSAN)
  add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
  add_link_options(-fsanitize=thread)
endif()

# libFuzzer targets: all code is built with coverage instrumentation and the
# address and undefined-behaviour sanitizers; corvane_add_fuzzer links
# libFuzzer's main. The aggregate target corvane_fuzzers builds every fuzz
# target; scripts/fuzz.sh runs them (never ctest).
if(CORVANE_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    message(FATAL_ERROR "CORVANE_FUZZ needs clang (use the preset \"fuzz\")")
  endif()
  add_compile_options(-fsanitize=fuzzer-no-link,address ${CORVANE_UNDEFINED_CHECKS} -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined)
  add_custom_target(corvane_fuzzers)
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
    PROPERTIES ${ARG_PROPERTIES})
  # The discovered tests' properties pass through a command line and a
  # generated script, which keep only the first of several labels; the labels
  # are set afterwards on the list of tests the discovery leaves behind.
  if(ARG_LABELS)
    set(labels_script "${CMAKE_CURRENT_BINARY_DIR}/${name}_labels.cmake")
    file(WRITE "${labels_script}"
      "if(${name}_TESTS)\n  set_tests_properties(\${${name}_TESTS} PROPERTIES LABELS \"${ARG_LABELS}\")\nendif()\n")
    set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES "${labels_script}")
  endif()
endfunction()

# corvane_layer_include(TARGET PUBLIC|PRIVATE|INTERFACE LAYER...)
# Every header of ours is included by its path from the source root
# ("platform/settings/SettingsStore.h", "common/CVString.h"), yet the source
# root itself is on no include path. Each layer gets a folder of its own in the
# build tree that holds only that layer, as a link named by its path, and a
# target sees the layers it was given here and those of the targets it links.
# An include that reaches into a layer the target does not use therefore fails
# to compile.
function(corvane_layer_include target scope)
  foreach(layer IN LISTS ARGN)
    string(REPLACE "/" "." name "${layer}")
    set(root "${PROJECT_BINARY_DIR}/layers/${name}")
    set(link "${root}/${layer}")
    if(NOT EXISTS "${link}")
      get_filename_component(parent "${link}" DIRECTORY)
      file(MAKE_DIRECTORY "${parent}")
      file(CREATE_LINK "${PROJECT_SOURCE_DIR}/${layer}" "${link}" SYMBOLIC)
    endif()
    target_include_directories(${target} ${scope} "${root}")
  endforeach()
endfunction()

# corvane_shared_library(NAME) gives a deliverable or fixture library its
# Windows-free file name: <name>.so, no "lib" prefix.
function(corvane_plain_library_name target)
  set_target_properties(${target} PROPERTIES PREFIX "" SUFFIX ".so")
endfunction()

# corvane_version_resource(TARGET PRODUCT_NAME name VERSION a.b.c.d COPYRIGHT text)
# Gives a program or shared library its version resource: an ELF section
# ".cvversion" holding "ProductName=", "ProductVersion=" and "LegalCopyright="
# entries, each ended by a NUL, which the version reader in platform/version
# takes from the file without loading it.
function(corvane_version_resource target)
  cmake_parse_arguments(ARG "" "PRODUCT_NAME;VERSION;COPYRIGHT" "" ${ARGN})
  if(NOT ARG_VERSION)
    message(FATAL_ERROR "corvane_version_resource(${target}): VERSION is required")
  endif()
  # Emitted as byte values so that no text of the entries needs C escaping.
  set(bytes "")
  foreach(entry IN ITEMS PRODUCT_NAME VERSION COPYRIGHT)
    if(entry STREQUAL "PRODUCT_NAME")
      set(line "ProductName=${ARG_PRODUCT_NAME}")
    elseif(entry STREQUAL "VERSION")
      set(line "ProductVersion=${ARG_VERSION}")
    else()
      set(line "LegalCopyright=${ARG_COPYRIGHT}")
    endif()
    string(HEX "${line}" hex)
    string(APPEND bytes "${hex}00")
  endforeach()
  string(REGEX REPLACE "(..)" "0x\\1," bytes "${bytes}")
  string(REGEX REPLACE ",$" "" bytes "${bytes}")
  set(source "${CMAKE_CURRENT_BINARY_DIR}/${target}_version_resource.c")
  # Written in assembly so that the section carries the "retain" flag (R):
  # linking with --gc-sections keeps it although no code refers to it.
  file(CONFIGURE OUTPUT "${source}" CONTENT
"/* Version resource of ${target}, written by corvane_version_resource(). */
__asm__(\".pushsection .cvversion,\\\"aR\\\",@progbits\\n\"
        \".byte ${bytes}\\n\"
        \".popsection\\n\");
" @ONLY)
  target_sources(${target} PRIVATE "${source}")
endfunction()

# corvane_add_fuzzer(fuzz_NAME SOURCES ... [LIBS ...] [SEEDS files-or-folders ...] [DICT file])
# A libFuzzer program in <build>/fuzz/, with its seed corpus copied to
# <build>/fuzz/fuzz_NAME.seeds/ and its dictionary to fuzz_NAME.dict, which
# scripts/fuzz.sh picks up by those names. Does nothing unless CORVANE_FUZZ.
function(corvane_add_fuzzer name)
  if(NOT CORVANE_FUZZ)
    return()
  endif()
  if(NOT name MATCHES "^fuzz_")
    message(FATAL_ERROR "fuzz target names begin with fuzz_: ${name}")
  endif()
  cmake_parse_arguments(ARG "" "DICT" "SOURCES;LIBS;SEEDS" ${ARGN})
  set(out ${PROJECT_BINARY_DIR}/fuzz)
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE corvane_warnings ${ARG_LIBS})
  target_link_options(${name} PRIVATE -fsanitize=fuzzer)
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${out})
  set(copy_seeds ${CMAKE_COMMAND} -E make_directory ${out}/${name}.seeds)
  add_custom_command(TARGET ${name} POST_BUILD COMMAND ${copy_seeds})
  foreach(seed IN LISTS ARG_SEEDS)
    if(IS_DIRECTORY ${seed})
      add_custom_command(TARGET ${name} POST_BUILD
        COMMAND ${CMAKE_COMMAND} -E copy_directory ${seed} ${out}/${name}.seeds)
    else()
      add_custom_command(TARGET ${name} POST_BUILD
        COMMAND ${CMAKE_COMMAND} -E copy ${seed} ${out}/${name}.seeds/)
    endif()
  endforeach()
  if(ARG_DICT)
    add_custom_command(TARGET ${name} POST_BUILD
      COMMAND ${CMAKE_COMMAND} -E copy ${ARG_DICT} ${out}/${name}.dict)
  endif()
  add_dependencies(corvane_fuzzers ${name})
endfunction()
