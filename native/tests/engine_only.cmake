# The tests of an engine-only build: the Word engine's own (those that go
# through the host's bridge need the host, which this build has not) and,
# on Windows, the contract tests of its platform files. Run under Wine when
# cross-built: ctest runs them through CMAKE_CROSSCOMPILING_EMULATOR, here
# a wrapper that keeps what the shell starts away from ctest's pipes.
if(CMAKE_CROSSCOMPILING AND CMAKE_SYSTEM_NAME STREQUAL "Windows")
  set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_CURRENT_SOURCE_DIR}/windows/run_under_wine.sh)
endif()
add_executable(kestrium_engine_tests
  docx/date_time_test.cpp
  docx/granularity_test.cpp
  docx/inplace_edits_test.cpp
  docx/numbering_test.cpp
  docx/reader_test.cpp
  docx/redline_writer_test.cpp
  docx/word_diff_test.cpp
  docx/xml_tokenizer_test.cpp)
target_include_directories(kestrium_engine_tests PRIVATE ${CMAKE_CURRENT_SOURCE_DIR})
# Wine sees the Linux root as its drive Z:.
set(fixtures ${CMAKE_CURRENT_SOURCE_DIR}/docx/fixtures)
if(CMAKE_CROSSCOMPILING AND WIN32)
  set(fixtures Z:${fixtures})
endif()
target_compile_definitions(kestrium_engine_tests PRIVATE KESTRIUM_ENGINE_ONLY KESTRIUM_CORPUS="${KESTRIUM_CORPUS_DIR}"
                                                         KESTRIUM_TEST_FIXTURES="${fixtures}")
target_link_libraries(kestrium_engine_tests PRIVATE kestrium_docx GTest::gtest GTest::gtest_main)
kestrium_warnings(kestrium_engine_tests)
add_test(NAME engine_tests COMMAND kestrium_engine_tests)

if(WIN32)
  add_executable(kestrium_windows_platform_tests
    platform/dialogs_windows_test.cpp
    platform/file_url_contract_test.cpp
    platform/files_contract_test.cpp
    platform/opener_windows_test.cpp
    platform/single_instance_windows_test.cpp
    platform/windows_seams_test.cpp)
  target_include_directories(kestrium_windows_platform_tests PRIVATE ${CMAKE_CURRENT_SOURCE_DIR})
  target_link_libraries(kestrium_windows_platform_tests PRIVATE kestrium_platform_windows GTest::gtest GTest::gtest_main)
  kestrium_warnings(kestrium_windows_platform_tests)
  add_test(NAME windows_platform_tests COMMAND kestrium_windows_platform_tests)

  # What the shell starts for the opener's tests.
  add_executable(opener_probe platform/opener_probe.cpp)
  target_link_libraries(opener_probe PRIVATE kestrium_platform_windows)
  target_link_options(opener_probe PRIVATE -municode)
  kestrium_warnings(opener_probe)
  # A later start of the app, as far as the one-instance check goes.
  add_executable(instance_probe_windows platform/instance_probe_windows.cpp)
  target_link_libraries(instance_probe_windows PRIVATE kestrium_platform_windows)
  target_link_options(instance_probe_windows PRIVATE -municode)
  kestrium_warnings(instance_probe_windows)
  add_dependencies(kestrium_windows_platform_tests opener_probe instance_probe_windows)
  target_compile_definitions(kestrium_windows_platform_tests PRIVATE
                             KESTRIUM_OPENER_PROBE="$<TARGET_FILE:opener_probe>"
                             KESTRIUM_INSTANCE_PROBE="$<TARGET_FILE:instance_probe_windows>")
endif()

# The shared HTTP client over this system's curl, against a loopback server.
if(TARGET kestrium_http)
  add_executable(kestrium_http_tests platform/http_client_windows_test.cpp)
  target_link_libraries(kestrium_http_tests PRIVATE kestrium_http GTest::gtest GTest::gtest_main)
  kestrium_warnings(kestrium_http_tests)
  find_package(Python3 REQUIRED COMPONENTS Interpreter)
  set(emulator "")
  if(CMAKE_CROSSCOMPILING_EMULATOR)
    set(emulator ${CMAKE_CROSSCOMPILING_EMULATOR})
  endif()
  add_test(NAME http_client_tests COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_SOURCE_DIR}/windows/http_server.py
                                          ${emulator} $<TARGET_FILE:kestrium_http_tests>)
endif()
