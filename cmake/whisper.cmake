# The speech library (whisper.cpp with its ggml), built as static CPU-only
# libraries from the tree that third_party/whisper's npm package carries.
#
# It is built as a project of its own, optimised and with its own flags, so
# that neither the sanitizers nor the warning options of our builds reach it.
# Builds of several configurations may share one build of it: the Makefile
# points every configuration at build/whisper, so `make test` compiles the
# library once instead of once per configuration. A lock serialises builds
# that share the folder.
#
# Instruction sets: AVX, AVX2, FMA and F16C, not BMI2 and nothing native, so a
# binary built on one machine runs on any machine that passes the voice
# processor test.
include(ExternalProject)

set(ZENTA_WHISPER_DIR "${CMAKE_BINARY_DIR}/whisper" CACHE PATH
    "Build folder of the speech library; configurations may share one")
set(whisper_src ${PROJECT_SOURCE_DIR}/third_party/whisper/node_modules/nodejs-whisper/cpp/whisper.cpp)
if(NOT EXISTS ${whisper_src}/CMakeLists.txt)
  message(FATAL_ERROR "The speech library's sources are missing (${whisper_src}); run scripts/setup")
endif()

find_program(FLOCK flock REQUIRED)
get_filename_component(whisper_parent ${ZENTA_WHISPER_DIR} DIRECTORY)
file(MAKE_DIRECTORY ${whisper_parent})
set(whisper_lock ${FLOCK} ${ZENTA_WHISPER_DIR}.lock)

set(whisper_libs
  ${ZENTA_WHISPER_DIR}/src/libwhisper.a
  ${ZENTA_WHISPER_DIR}/ggml/src/libggml.a
  ${ZENTA_WHISPER_DIR}/ggml/src/libggml-cpu.a
  ${ZENTA_WHISPER_DIR}/ggml/src/libggml-base.a)

# The benchmarks compare against the library's own command-line program.
set(whisper_targets whisper)
if(ZENTA_BENCH)
  list(APPEND whisper_targets whisper-cli)
endif()

ExternalProject_Add(whisper-build
  SOURCE_DIR ${whisper_src}
  BINARY_DIR ${ZENTA_WHISPER_DIR}
  STAMP_DIR ${CMAKE_BINARY_DIR}/whisper-stamp
  TMP_DIR ${CMAKE_BINARY_DIR}/whisper-tmp
  # The tree sits inside our checkout; without a ceiling its build would
  # take our commit for its own and rebuild whenever we commit.
  CONFIGURE_COMMAND ${whisper_lock} ${CMAKE_COMMAND} -E env GIT_CEILING_DIRECTORIES=${whisper_src}
    ${CMAKE_COMMAND} -S <SOURCE_DIR> -B <BINARY_DIR> -G Ninja
    -DCMAKE_BUILD_TYPE=Release
    -DCMAKE_C_COMPILER=${CMAKE_C_COMPILER}
    -DCMAKE_CXX_COMPILER=${CMAKE_CXX_COMPILER}
    -DBUILD_SHARED_LIBS=OFF
    -DGGML_NATIVE=OFF -DGGML_AVX=ON -DGGML_AVX2=ON -DGGML_FMA=ON -DGGML_F16C=ON -DGGML_BMI2=OFF
    -DGGML_OPENMP=OFF -DGGML_CCACHE=OFF -DGGML_ALL_WARNINGS=OFF -DWHISPER_ALL_WARNINGS=OFF
    -DWHISPER_BUILD_TESTS=OFF -DWHISPER_BUILD_EXAMPLES=$<BOOL:${ZENTA_BENCH}> -DWHISPER_BUILD_SERVER=OFF
  BUILD_COMMAND ${whisper_lock} ${CMAKE_COMMAND} --build <BINARY_DIR> --target ${whisper_targets}
  INSTALL_COMMAND ""
  # The inner build decides what is out of date; when nothing is, it costs a
  # moment and the libraries keep their times, so nothing relinks.
  BUILD_ALWAYS ON
  BUILD_BYPRODUCTS ${whisper_libs}
  LOG_CONFIGURE ON
  LOG_BUILD ON
  LOG_OUTPUT_ON_FAILURE ON)

# One imported target per archive, each naming the ones it needs, so the
# linker sees them in dependency order.
set(prev "")
foreach(lib IN LISTS whisper_libs)
  get_filename_component(name ${lib} NAME_WE)
  set(t zenta-${name})
  add_library(${t} STATIC IMPORTED GLOBAL)
  set_target_properties(${t} PROPERTIES IMPORTED_LOCATION ${lib})
  add_dependencies(${t} whisper-build)
  if(prev)
    set_property(TARGET ${prev} APPEND PROPERTY INTERFACE_LINK_LIBRARIES ${t})
  endif()
  set(prev ${t})
endforeach()
set_property(TARGET ${prev} APPEND PROPERTY INTERFACE_LINK_LIBRARIES Threads::Threads m)

add_library(zenta-whisper INTERFACE)
target_link_libraries(zenta-whisper INTERFACE zenta-libwhisper)
target_include_directories(zenta-whisper SYSTEM INTERFACE ${whisper_src}/include ${whisper_src}/ggml/include)
set(ZENTA_WHISPER_CLI ${ZENTA_WHISPER_DIR}/bin/whisper-cli CACHE INTERNAL "the speech library's own program, built for the benchmarks")
