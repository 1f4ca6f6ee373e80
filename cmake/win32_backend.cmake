# The Windows pieces that need no web view, and their tests under Wine: the data folder, the
# global-shortcut service, the tray icon and its menus, the cursor and secure-input probes, the
# window in front.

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

tovi_layer(tovi_win32 4-backends
  SOURCES
    host/4-backends/win32/shortcut_service_win32.cpp
    host/4-backends/win32/tray_win32.cpp
    host/4-backends/win32/data_dir.cpp
    host/4-backends/win32/front_window.cpp
    host/4-backends/win32/input_source.cpp
    host/4-backends/win32/text.cpp
  LINKS tovi_parts
  PRIVATE_LINKS ole32 shell32 uuid)
target_include_directories(tovi_win32 SYSTEM PRIVATE ${tovi_uia_headers})

if(BUILD_TESTING)
  # Label "windows" for the tests on the Wine desktop, which hold its lock as hookwise's capture
  # test does: injected keys, the cursor and the focus are shared by every program on it.
  function(tovi_win32_test name label)
    add_executable(${name} tests/win32/${name}.cpp)
    target_link_libraries(${name} PRIVATE tovi_win32 GTest::gtest_main)
    target_include_directories(${name} PRIVATE tests/win32)
    strict_warnings(${name})
    add_test(NAME ${name} COMMAND ${name})
    set_tests_properties(${name} PROPERTIES LABELS ${label} TIMEOUT 300)
    if(label STREQUAL "windows")
      set_tests_properties(${name} PROPERTIES RESOURCE_LOCK wine_desktop)
    endif()
  endfunction()

  tovi_win32_test(win32_data_dir_test unit)
  tovi_win32_test(shortcut_service_win32_test windows)
  tovi_win32_test(tray_win32_test windows)
  tovi_win32_test(win32_input_test windows)
  tovi_win32_test(win32_front_window_test windows)
  # The combination held by another program: a process of its own, found beside the test.
  add_executable(hot_key_holder tests/win32/hot_key_holder.cpp)
  strict_warnings(hot_key_holder)
  add_dependencies(shortcut_service_win32_test hot_key_holder)
  # The key table against winuser.h's names, which hookwise's tests derive.
  target_include_directories(shortcut_service_win32_test PRIVATE hookwise/tests)
  set_target_properties(hot_key_holder shortcut_service_win32_test PROPERTIES
    RUNTIME_OUTPUT_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}/win32-tests)
endif()
