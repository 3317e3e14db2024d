# wb_library(<target> DEPS <targets...>)
# One static library per source folder: every .cpp file of the folder (not its
# subfolders) is compiled in; headers are included as "folder/file.h" from src/.
function(wb_library target)
  cmake_parse_arguments(ARG "" "" "DEPS" ${ARGN})
  file(GLOB _src CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  if(_src)
    add_library(${target} STATIC ${_src})
    target_include_directories(${target} PUBLIC ${PROJECT_SOURCE_DIR}/src)
    target_link_libraries(${target} PUBLIC ${ARG_DEPS})
    # The program's code looks at every result of the data layer (see
    # WB_CHECKED); the engine itself is exempt, tests and tools too.
    if(NOT target STREQUAL "wb_dbf")
      target_compile_definitions(${target} PRIVATE WB_CHECK_RESULTS)
    endif()
  else()
    add_library(${target} INTERFACE)
    target_include_directories(${target} INTERFACE ${PROJECT_SOURCE_DIR}/src)
    target_link_libraries(${target} INTERFACE ${ARG_DEPS})
  endif()
endfunction()

# wb_test_dir(<name> LIBS <targets...>)
# One GoogleTest executable per test folder from its *_test.cpp files.
function(wb_test_dir name)
  cmake_parse_arguments(ARG "" "" "LIBS;SOURCES" ${ARGN})
  file(GLOB _src CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*_test.cpp)
  if(NOT _src)
    return()
  endif()
  add_executable(test_${name} ${_src} ${ARG_SOURCES} ${PROJECT_SOURCE_DIR}/tests/support/test_env.cpp)
  target_compile_definitions(test_${name} PRIVATE
    WB_TEST_SOURCE_DIR="${PROJECT_SOURCE_DIR}" WB_TEST_BIN_DIR="${CMAKE_BINARY_DIR}")
  target_include_directories(test_${name} PRIVATE ${PROJECT_SOURCE_DIR}/src ${PROJECT_SOURCE_DIR}/tests)
  target_link_libraries(test_${name} PRIVATE ${ARG_LIBS} GTest::gtest GTest::gtest_main GTest::gmock Threads::Threads)
  gtest_discover_tests(test_${name}
    WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}
    DISCOVERY_TIMEOUT 60)
endfunction()

# wb_add_subfolders(): adds every subfolder that has a CMakeLists.txt, so a new
# program or test folder needs no edit above it.
function(wb_add_subfolders)
  file(GLOB _dirs LIST_DIRECTORIES true CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*)
  foreach(_d ${_dirs})
    if(IS_DIRECTORY ${_d} AND EXISTS ${_d}/CMakeLists.txt)
      add_subdirectory(${_d})
    endif()
  endforeach()
endfunction()
