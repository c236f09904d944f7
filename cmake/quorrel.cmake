# quorrel_area(NAME [DEPS ...]): one static library per folder, built from the folder's own *.cpp
# files (not its subfolders). Headers are included from src/ ("bus/bus.h").
function(quorrel_area name)
  cmake_parse_arguments(A "" "" "DEPS;EXCLUDE" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/*.cpp")
  foreach(ex IN LISTS A_EXCLUDE)
    list(FILTER sources EXCLUDE REGEX "/${ex}$")
  endforeach()
  if(NOT sources)
    # An area whose code has not landed yet still builds, so every target can link it.
    file(WRITE "${CMAKE_CURRENT_BINARY_DIR}/${name}_empty.cpp" "namespace quorrel {}\n")
    set(sources "${CMAKE_CURRENT_BINARY_DIR}/${name}_empty.cpp")
  endif()
  add_library(${name} STATIC ${sources})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR}/src)
  target_link_libraries(${name} PUBLIC ${A_DEPS})
endfunction()

# quorrel_test(NAME [LIBS ...] [PROPERTIES ...]): one test program per tests/ folder, from its
# test_*.cpp files, with one CTest entry per GoogleTest case; PROPERTIES are added to each entry.
function(quorrel_test name)
  cmake_parse_arguments(A "" "" "LIBS;EXTRA;PROPERTIES" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/test_*.cpp")
  if(NOT sources)
    return()
  endif()
  add_executable(${name} ${sources} ${A_EXTRA})
  target_link_libraries(${name} PRIVATE ${A_LIBS} GTest::gtest GTest::gmock GTest::gtest_main)
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/src ${PROJECT_SOURCE_DIR}/tests)
  target_compile_definitions(${name} PRIVATE
    QUORREL_SOURCE_DIR="${PROJECT_SOURCE_DIR}"
    QUORREL_BINARY_DIR="${PROJECT_BINARY_DIR}"
    QUORREL_SAMPLES_DIR="${PROJECT_SOURCE_DIR}/tests/samples")
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 120 PROPERTIES TIMEOUT 600 ${A_PROPERTIES})
endfunction()

# quorrel_plugin(ID [DEPS ...]): the library of one plugin folder (src/plugins/<id>/), also
# collected for the catalogue.
function(quorrel_plugin id)
  cmake_parse_arguments(A "" "" "DEPS" ${ARGN})
  quorrel_area(quorrel_plugin_${id} DEPS quorrel_plugins ${A_DEPS})
  set_property(GLOBAL APPEND PROPERTY QUORREL_PLUGIN_LIBS quorrel_plugin_${id})
endfunction()

# quorrel_embed(TARGET SYMBOL FILE): stores FILE's bytes in the program as
# `extern const unsigned char SYMBOL[]` and `extern const std::size_t SYMBOL_size`.
function(quorrel_embed target symbol file)
  set(out "${CMAKE_CURRENT_BINARY_DIR}/embed_${symbol}.cpp")
  add_custom_command(
    OUTPUT "${out}"
    COMMAND ${CMAKE_COMMAND} -DIN=${file} -DOUT=${out} -DSYMBOL=${symbol} -P ${PROJECT_SOURCE_DIR}/cmake/embed.cmake
    DEPENDS "${file}" ${PROJECT_SOURCE_DIR}/cmake/embed.cmake
    VERBATIM)
  target_sources(${target} PRIVATE "${out}")
endfunction()
