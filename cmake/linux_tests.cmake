# The tests that need Linux: zstd for the page bundle, the desktop's input capture, and the real
# web view and desktop (label "x11").
tovi_test(bundle_test unit tests/unit/bundle_test.cpp)
target_link_libraries(bundle_test PRIVATE tovi_fake PkgConfig::ZSTD)

tovi_test(shortcut_service_keys_test unit tests/unit/shortcut_service_keys_test.cpp)
target_link_libraries(shortcut_service_keys_test PRIVATE tovi_fake tovi_linux)
# The reader's consent waited for off the UI thread, with stand-in readers.
tovi_test(input_reader_test unit tests/unit/input_reader_test.cpp)
target_link_libraries(input_reader_test PRIVATE tovi_fake tovi_linux)
target_include_directories(input_reader_test PRIVATE hookwise/tests)
# A portal of its own on a private session bus: no display needed.
tovi_test(shortcut_service_portal_test unit tests/gtk/shortcut_service_portal_test.cpp)
target_link_libraries(shortcut_service_portal_test PRIVATE tovi_linux)
tovi_test(input_capture_x11_test x11 tests/gtk/input_capture_x11_test.cpp)
target_link_libraries(input_capture_x11_test PRIVATE tovi_fake tovi_linux)
tovi_test(front_window_x11_test x11 tests/gtk/front_window_x11_test.cpp)
target_link_libraries(front_window_x11_test PRIVATE tovi_linux PkgConfig::X11)
tovi_test(input_accessibility_test x11 tests/gtk/input_accessibility_test.cpp)
target_link_libraries(input_accessibility_test PRIVATE tovi_linux PkgConfig::GTK)
foreach(name IN ITEMS bridge_test crash_recovery_test end_to_end_test login_start_e2e_test pet_window_size_test
                  shortcut_service_x11_test tray_gtk_test)
  tovi_test(${name} x11 tests/gtk/${name}.cpp)
  target_link_libraries(${name} PRIVATE tovi_app)
endforeach()
# The drop test drags with the pointer, through the toolkit's own drag and drop.
target_link_libraries(bridge_test PRIVATE PkgConfig::XTST)
# The input shape is read back from the server through the X Shape extension.
pkg_check_modules(XEXT REQUIRED IMPORTED_TARGET xext)
tovi_test(pet_input_shape_test x11 tests/gtk/pet_input_shape_test.cpp)
target_link_libraries(pet_input_shape_test PRIVATE tovi_app PkgConfig::XEXT)

# The replacement's system calls one by one, through the POSIX seam of base/atomic_file_posix.hpp.
tovi_test(atomic_file_steps_test unit tests/unit/atomic_file_steps_test.cpp)
target_link_libraries(atomic_file_steps_test PRIVATE tovi_base)

# The key tables against the kernel's and X's own names (hookwise's tests derive those names).
tovi_test(shortcut_key_codes_test unit tests/unit/shortcut_key_codes_test.cpp)
target_link_libraries(shortcut_key_codes_test PRIVATE tovi_base PkgConfig::LIBEVDEV)
target_include_directories(shortcut_key_codes_test PRIVATE hookwise/tests)
target_link_libraries(shortcut_service_portal_test PRIVATE PkgConfig::HOOKWISE_XKB)
target_include_directories(shortcut_service_portal_test PRIVATE hookwise/tests)
