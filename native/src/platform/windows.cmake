# The Windows file of every seam but the window. Built by scripts/build-windows
# and tested under Wine (native/tests/engine_only.cmake).
add_library(kestrium_platform_windows STATIC
  src/bridge/main_queue.cpp
  src/platform/credentials_windows.cpp
  src/platform/dialogs_windows.cpp
  src/platform/file_url_windows.cpp
  src/platform/files_windows.cpp
  src/platform/known_folders_windows.cpp
  src/platform/opener_windows.cpp
  src/platform/single_instance_windows.cpp
  src/platform/text_recognizer_windows.cpp)
target_include_directories(kestrium_platform_windows PUBLIC src)
target_compile_definitions(kestrium_platform_windows PUBLIC UNICODE _UNICODE WIN32_LEAN_AND_MEAN NOMINMAX
                                                            _WIN32_WINNT=0x0A00)
target_link_libraries(kestrium_platform_windows PUBLIC kestrium_foundation advapi32 shell32 ole32 uuid)
kestrium_warnings(kestrium_platform_windows)
