# Shared build settings for every target of the project.

# Reference files that sit beside the checkout (PST files made by Outlook, for the reader tests).
set(OSTRIM_REFERENCE_DIR "${PROJECT_SOURCE_DIR}/../shared/reference" CACHE PATH
    "Folder of reference files beside the checkout")
add_library(ostrim_settings INTERFACE)
target_compile_options(ostrim_settings INTERFACE -Wall -Wextra)
# Line tables are what profilers and sanitizer reports need; full debug information doubles the
# compile time of the template-heavy sources. OSTRIM_FULL_DEBUG_INFO=ON keeps it, for a debugger.
option(OSTRIM_FULL_DEBUG_INFO "Full debug information instead of line tables" OFF)
if(NOT OSTRIM_FULL_DEBUG_INFO AND CMAKE_BUILD_TYPE MATCHES "^(Debug|RelWithDebInfo)$")
  target_compile_options(ostrim_settings INTERFACE -g1)
endif()
if(OSTRIM_WERROR)
  target_compile_options(ostrim_settings INTERFACE -Werror)
endif()
if(OSTRIM_SANITIZE)
  target_compile_options(ostrim_settings INTERFACE -fsanitize=address,undefined -fno-omit-frame-pointer
                                                   -fno-sanitize-recover=undefined)
  target_link_options(ostrim_settings INTERFACE -fsanitize=address,undefined)
endif()
if(OSTRIM_SANITIZE_THREAD)
  if(OSTRIM_SANITIZE)
    message(FATAL_ERROR "ThreadSanitizer does not go with AddressSanitizer: one of the two")
  endif()
  target_compile_options(ostrim_settings INTERFACE -fsanitize=thread -fno-omit-frame-pointer)
  target_link_options(ostrim_settings INTERFACE -fsanitize=thread)
endif()

# ostrim_allocator(TARGET): the program allocates with jemalloc. The conversion's reading thread
# allocates what its writing thread frees; glibc's malloc makes every such free take the other
# thread's arena lock, and the two threads then wait on each other (about one futex call per
# item), where jemalloc's thread caches return such memory in batches. The sanitizers bring
# allocators of their own, so their builds keep glibc's.
function(ostrim_allocator target)
  if(OSTRIM_SANITIZE OR OSTRIM_SANITIZE_THREAD)
    return()
  endif()
  find_library(OSTRIM_JEMALLOC NAMES jemalloc REQUIRED)
  # Linked even though nothing names it: its malloc replaces the C library's.
  target_link_libraries(${target} PRIVATE -Wl,--push-state,--no-as-needed ${OSTRIM_JEMALLOC}
                                          -Wl,--pop-state)
endfunction()

# ostrim_library(NAME SOURCES ... [LIBS ...]): a static library of the project.
function(ostrim_library name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  add_library(${name} STATIC ${ARG_SOURCES})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
  target_link_libraries(${name} PUBLIC ostrim_settings ${ARG_LIBS})
endfunction()

# ostrim_test(NAME SOURCES ... [LIBS ...]): one GoogleTest executable, registered with CTest.
# Tests run with the source tree's root as OSTRIM_SOURCE_DIR and a build-tree scratch folder.
function(ostrim_test name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ostrim_settings ${ARG_LIBS} GTest::gtest GTest::gmock
                                        GTest::gtest_main)
  target_compile_definitions(${name} PRIVATE OSTRIM_SOURCE_DIR="${PROJECT_SOURCE_DIR}"
                                             OSTRIM_BINARY_DIR="${PROJECT_BINARY_DIR}")
  add_test(NAME ${name} COMMAND ${name})
  target_compile_definitions(${name} PRIVATE OSTRIM_REFERENCE_DIR="${OSTRIM_REFERENCE_DIR}")
  # Each test program gets a MAPI profile registry of its own, so that the stores its
  # conversions add never reach the user's profiles, nor another program running beside it.
  set_tests_properties(${name} PROPERTIES ENVIRONMENT
                       "OSTRIM_SOURCE_DIR=${PROJECT_SOURCE_DIR};OSTRIM_BINARY_DIR=${PROJECT_BINARY_DIR};OSTRIM_MAPI_PROFILES=${PROJECT_BINARY_DIR}/test-scratch/profiles/${name}.json")
endfunction()

# ostrim_benchmark(NAME SOURCES ... [LIBS ...]): a benchmark program; built, never run by CTest.
function(ostrim_benchmark name)
  if(NOT OSTRIM_BENCHMARKS)
    return()
  endif()
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ostrim_settings ${ARG_LIBS})
endfunction()
