# Each library is every .cpp below its folder, so adding a file needs no edit here.
function(amb_library name dir)
  cmake_parse_arguments(ARG "" "EXCLUDE" "PUBLIC;PRIVATE" ${ARGN})
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${dir}/*.cpp)
  if(ARG_EXCLUDE)
    list(FILTER sources EXCLUDE REGEX "${ARG_EXCLUDE}")
  endif()
  if(sources)
    add_library(${name} STATIC ${sources})
    target_include_directories(${name} PUBLIC ${CMAKE_SOURCE_DIR}/Sources)
    target_link_libraries(${name} PUBLIC ${ARG_PUBLIC} PRIVATE ${ARG_PRIVATE})
  else()
    # Not written yet: an empty interface keeps dependants linking.
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE ${CMAKE_SOURCE_DIR}/Sources)
    target_link_libraries(${name} INTERFACE ${ARG_PUBLIC})
  endif()
endfunction()

# One GoogleTest program per test folder; every case becomes a CTest test with the given labels.
function(amb_test_suite name dir)
  cmake_parse_arguments(ARG "" "" "LIBS;LABELS;PROPERTIES" ${ARGN})
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${dir}/*.cpp)
  if(NOT sources)
    message(FATAL_ERROR "${name}: no test sources in ${dir}")
  endif()
  add_executable(${name} ${sources})
  target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR}/Tests)
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} TestSupport GTest::gtest GTest::gmock GTest::gtest_main)
  gtest_discover_tests(${name}
    DISCOVERY_TIMEOUT 60
    PROPERTIES ${ARG_PROPERTIES})
  # Labels are set after discovery: passed through PROPERTIES, a list of labels ("unit;tsan") falls apart
  # into separate words on the way into the generated test file.
  set(labels_file ${CMAKE_CURRENT_BINARY_DIR}/${name}_labels.cmake)
  file(WRITE ${labels_file}
    "foreach(test IN LISTS ${name}_TESTS)\n  set_tests_properties(\"\${test}\" PROPERTIES LABELS \"${ARG_LABELS}\")\nendforeach()\n")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${labels_file})
  foreach(label IN LISTS ARG_LABELS)
    set_property(GLOBAL APPEND PROPERTY AMB_TEST_LABELS ${label})
    set_property(GLOBAL APPEND PROPERTY AMB_TEST_TARGETS_${label} ${name})
  endforeach()
endfunction()

# Writes <build>/test-targets/<label>: the test programs that carry the label, one a line, so that a stage
# running one label builds just those programs (and what they depend on).
function(amb_write_test_targets)
  get_property(labels GLOBAL PROPERTY AMB_TEST_LABELS)
  list(REMOVE_DUPLICATES labels)
  file(REMOVE_RECURSE ${CMAKE_BINARY_DIR}/test-targets)
  foreach(label IN LISTS labels)
    get_property(targets GLOBAL PROPERTY AMB_TEST_TARGETS_${label})
    list(JOIN targets "\n" lines)
    file(WRITE ${CMAKE_BINARY_DIR}/test-targets/${label} "${lines}\n")
  endforeach()
endfunction()

function(amb_program name dir)
  cmake_parse_arguments(ARG "" "" "LIBS" ${ARGN})
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${dir}/*.cpp)
  add_executable(${name} ${sources})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS})
endfunction()
