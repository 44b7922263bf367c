# Every module is one folder of .cc files that becomes one static library; its
# tests are the .cc files of a folder of their own, one test program per module.
# Files are found by glob so that adding a source file needs no edit here.

# zenta_library(<target> <dir> [DEPS <targets or libraries>...])
# A folder without sources yet becomes an interface library, so that other
# modules can already name it as a dependency.
function(zenta_library target dir)
  cmake_parse_arguments(Z "" "" "DEPS" ${ARGN})
  file(GLOB srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/${dir}/*.cc)
  if(srcs)
    add_library(${target} STATIC ${srcs})
    target_include_directories(${target} PUBLIC ${PROJECT_SOURCE_DIR})
    target_link_libraries(${target} PUBLIC ${Z_DEPS})
  else()
    add_library(${target} INTERFACE)
    target_include_directories(${target} INTERFACE ${PROJECT_SOURCE_DIR})
    target_link_libraries(${target} INTERFACE ${Z_DEPS})
  endif()
endfunction()

# zenta_tests(<target> <dir> [DEPS ...] [LABELS ...])
# Tests are discovered when ctest runs, labelled "unit" unless told otherwise.
function(zenta_tests target dir)
  cmake_parse_arguments(Z "" "" "DEPS;LABELS" ${ARGN})
  file(GLOB srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/${dir}/*.cc)
  if(NOT srcs)
    return()
  endif()
  if(NOT Z_LABELS)
    set(Z_LABELS unit)
  endif()
  add_executable(${target} ${srcs})
  target_link_libraries(${target} PRIVATE ${Z_DEPS} zenta-testkit GTest::gmock GTest::gtest GTest::gtest_main)
  gtest_discover_tests(${target}
    DISCOVERY_MODE PRE_TEST
    DISCOVERY_TIMEOUT 60
    PROPERTIES TIMEOUT 300)
  # Test discovery in CMake 3.25 cannot pass a list-valued property, so the
  # labels are set on the discovered tests by a script ctest reads after the
  # discovery's own.
  set(labels_script ${CMAKE_CURRENT_BINARY_DIR}/${target}-labels.cmake)
  file(WRITE ${labels_script}
    "if(${target}_TESTS)\n  set_tests_properties(\${${target}_TESTS} PROPERTIES LABELS \"${Z_LABELS}\")\nendif()\n")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${labels_script})
endfunction()
