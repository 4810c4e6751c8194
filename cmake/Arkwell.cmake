# Shared build rules: warnings, one static library per folder, GoogleTest registration.

set(ARKWELL_WARNINGS -Wall -Wextra -Wpedantic -Wshadow -Wnon-virtual-dtor -Wcast-align
    -Woverloaded-virtual -Wimplicit-fallthrough)
if(ARKWELL_WERROR)
  list(APPEND ARKWELL_WARNINGS -Werror)
endif()

# arkwell_warnings(<target>): the project's warning set on one target.
function(arkwell_warnings target)
  target_compile_options(${target} PRIVATE ${ARKWELL_WARNINGS})
endfunction()

# arkwell_library(<name> [ROOMS folders...] [DEPS targets...]): static library
# arkwell_<name> from every .cpp of the calling folder and of the subfolders named in ROOMS
# (not its tests/, fuzz/ or tools/), headers included as "<folder>/Header.h" or
# "<folder>/<room>/Header.h" from the source root.
function(arkwell_library name)
  cmake_parse_arguments(ARG "" "" "ROOMS;DEPS" ${ARGN})
  set(patterns ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  foreach(room ${ARG_ROOMS})
    list(APPEND patterns ${CMAKE_CURRENT_SOURCE_DIR}/${room}/*.cpp)
  endforeach()
  file(GLOB sources CONFIGURE_DEPENDS ${patterns})
  if(NOT sources)  # headers only, so far
    add_library(arkwell_${name} INTERFACE)
    target_include_directories(arkwell_${name} INTERFACE ${PROJECT_SOURCE_DIR})
    target_link_libraries(arkwell_${name} INTERFACE ${ARG_DEPS})
    return()
  endif()
  add_library(arkwell_${name} STATIC ${sources})
  target_include_directories(arkwell_${name} PUBLIC ${PROJECT_SOURCE_DIR})
  target_link_libraries(arkwell_${name} PUBLIC ${ARG_DEPS})
  arkwell_warnings(arkwell_${name})
endfunction()

# arkwell_sanitize(address|thread): every program and library of the build instrumented,
# so that the processes the tests start (the stand-in, the agent, the procedure it loads)
# report too. Line tables only, for reports that name lines without the cost of full debug
# information; no fortified functions, which would hide calls from the sanitizers.
function(arkwell_sanitize kind)
  if(kind STREQUAL "address")
    set(flags -fsanitize=address,undefined -fno-sanitize-recover=undefined)
  elseif(kind STREQUAL "thread")
    set(flags -fsanitize=thread)
  else()
    message(FATAL_ERROR "ARKWELL_SANITIZE is address or thread, not ${kind}")
  endif()
  add_compile_options(${flags} -fno-omit-frame-pointer -g1 -U_FORTIFY_SOURCE)
  add_link_options(${flags})
endfunction()

# arkwell_test(<name> LABEL unit|integration|gui SOURCES files... [DEPS targets...] [FIXTURES name]
#              [ONE_PROCESS]):
# one GoogleTest executable, every test case registered with CTest under the label. With
# ONE_PROCESS the program is one CTest test, so that a costly global environment (a started
# object store) serves all its cases once.
function(arkwell_test name)
  cmake_parse_arguments(ARG "ONE_PROCESS" "LABEL;TIMEOUT;FIXTURES" "SOURCES;DEPS" ${ARGN})
  if(NOT ARG_TIMEOUT)
    set(ARG_TIMEOUT 120)
  endif()
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} GTest::gtest GTest::gtest_main GTest::gmock Threads::Threads)
  arkwell_warnings(${name})
  set(prefix)
  if(ARKWELL_SANITIZE)
    # The processes it starts report to it (tests/sanitizers/); its tests are named after it,
    # so that scripts/sanitize.sh picks them by program.
    target_sources(${name} PRIVATE ${PROJECT_SOURCE_DIR}/tests/sanitizers/ChildReports.cpp)
    target_compile_definitions(${name} PRIVATE ARKWELL_SANITIZER_REPORTS="${CMAKE_BINARY_DIR}/sanitizer-reports")
    set(prefix TEST_PREFIX ${name}.)
    math(EXPR ARG_TIMEOUT "${ARG_TIMEOUT} * 5")  # instrumented code runs several times slower
  endif()
  include(GoogleTest)
  set(fixtures)
  if(ARG_FIXTURES)  # a CTest fixture every test of the executable needs
    set(fixtures FIXTURES_REQUIRED ${ARG_FIXTURES})
  endif()
  if(ARG_ONE_PROCESS)
    add_test(NAME ${name} COMMAND ${name})
    set_tests_properties(${name} PROPERTIES LABELS ${ARG_LABEL} TIMEOUT ${ARG_TIMEOUT} ${fixtures})
    return()
  endif()
  gtest_discover_tests(${name} ${prefix} PROPERTIES LABELS ${ARG_LABEL} TIMEOUT ${ARG_TIMEOUT} ${fixtures}
                       DISCOVERY_TIMEOUT 30)
endfunction()

# The installed layout (GNUInstallDirs): programs a user starts in bin/, the stand-in in
# sbin/, the programs and libraries only other programs start or load in lib/arkwell/, the
# help and other data in share/arkwell/. Relative to the prefix, so that a tree can be moved.
include(GNUInstallDirs)
set(ARKWELL_INSTALL_PKGLIBDIR lib/arkwell CACHE STRING "Private programs and libraries, relative to the prefix")
set(ARKWELL_INSTALL_PKGDATADIR ${CMAKE_INSTALL_DATADIR}/arkwell CACHE STRING "Data files, relative to the prefix")

# arkwell_fuzz_target(<name> SOURCES files... [DEPS targets...]): a libFuzzer program, built
# with -DARKWELL_FUZZ=ON and clang, which instrument every library it links as well
# (coverage, ASan, UBSan). Its seed corpus is corpus/<name>/ beside the CMakeLists that
# makes it; scripts/fuzz.sh builds target arkwell_fuzz and runs each from its corpus.
function(arkwell_fuzz_target name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_DEPS})
  target_link_options(${name} PRIVATE -fsanitize=fuzzer)
  arkwell_warnings(${name})
  add_dependencies(arkwell_fuzz ${name})
  set_property(GLOBAL APPEND PROPERTY ARKWELL_FUZZ_TARGETS
               "${name} $<TARGET_FILE:${name}> ${CMAKE_CURRENT_SOURCE_DIR}/corpus/${name}")
endfunction()
