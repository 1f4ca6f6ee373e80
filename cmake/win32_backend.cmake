# The Windows pieces that need no web view, and their tests under Wine: the data folder, the
# global-shortcut service, the tray icon and its menus, the cursor and secure-input probes.

# mingw-w64's headers lack UI Automation's client interfaces; Wine's generated ones (libwine-dev)
# declare them for any Windows compiler. Only those two headers are taken, so that they do not
# stand in for mingw-w64's own.
set(TOVI_WINE_HEADERS /usr/include/wine/wine/windows CACHE PATH "Wine's Windows headers (package libwine-dev)")
set(tovi_uia_headers ${CMAKE_CURRENT_BINARY_DIR}/uia-headers)
foreach(header IN ITEMS uiautomationclient.h uiautomationcore.h)
  if(NOT EXISTS ${TOVI_WINE_HEADERS}/${header})
    message(FATAL_ERROR "${TOVI_WINE_HEADERS}/${header} is missing: the Windows build needs libwine-dev")
  endif()
  configure_file(${TOVI_WINE_HEADERS}/${header} ${tovi_uia_headers}/${header} COPYONLY)
endforeach()

cmake_path(GET CMAKE_CURRENT_LIST_DIR PARENT_PATH tovi_root)
tovi_layer(tovi_win32 4-backends
  SOURCES
    ${tovi_root}/host/4-backends/win32/shortcut_service_win32.cpp
    ${tovi_root}/host/4-backends/win32/tray_win32.cpp
    ${tovi_root}/host/4-backends/win32/win32_data_dir.cpp
    ${tovi_root}/host/4-backends/win32/win32_input.cpp
    ${tovi_root}/host/4-backends/win32/win32_text.cpp
  LINKS tovi_parts
  PRIVATE_LINKS ole32 shell32 uuid)
target_include_directories(tovi_win32 SYSTEM PRIVATE ${tovi_uia_headers})

if(BUILD_TESTING)
  # Each test owns the Wine desktop while it runs: injected keys, the cursor and the focus are
  # shared by every program on it.
  function(tovi_win32_test name)
    add_executable(${name} ${tovi_root}/tests/win32/${name}.cpp ${ARGN})
    target_link_libraries(${name} PRIVATE tovi_win32 GTest::gtest_main)
    target_include_directories(${name} PRIVATE ${tovi_root}/tests/win32)
    strict_warnings(${name})
    add_test(NAME ${name} COMMAND ${name})
    set_tests_properties(${name} PROPERTIES LABELS windows TIMEOUT 120 RESOURCE_LOCK wine_desktop)
  endfunction()

  tovi_win32_test(win32_data_dir_test)
  tovi_win32_test(shortcut_service_win32_test)
  tovi_win32_test(tray_win32_test)
  tovi_win32_test(win32_input_test)
  # The combination held by another program: a second process of its own, beside the test.
  add_executable(hot_key_holder ${tovi_root}/tests/win32/hot_key_holder.cpp)
  strict_warnings(hot_key_holder)
  add_dependencies(shortcut_service_win32_test hot_key_holder)
  set_target_properties(hot_key_holder shortcut_service_win32_test PROPERTIES
    RUNTIME_OUTPUT_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}/win32-tests)

  # The text rules are platform-free and run on Linux as well.
  add_executable(win32_text_test ${tovi_root}/tests/unit/win32_text_test.cpp)
  target_link_libraries(win32_text_test PRIVATE tovi_win32 GTest::gtest_main)
  strict_warnings(win32_text_test)
  add_test(NAME win32_text_test COMMAND win32_text_test)
  set_tests_properties(win32_text_test PROPERTIES LABELS windows TIMEOUT 60)
endif()
