# The Linux program: the desktop's services, the GTK/WebKitGTK toolkit, the pages
# built by Vite and packed into the binary, and the program itself.
# The desktop's services, whatever draws the windows: the input capture and the password check,
# the global shortcuts (X11 grab, desktop portal, the key stream), the session, login start.
tovi_layer(tovi_linux 4-backends
  SOURCES
    host/4-backends/linux/accessibility_probe.cpp
    host/4-backends/linux/front_window.cpp
    host/4-backends/linux/input_reader.cpp
    host/4-backends/linux/input_source.cpp
    host/4-backends/linux/login_start.cpp
    host/4-backends/linux/portal_bus.cpp
    host/4-backends/linux/portal_trigger.cpp
    host/4-backends/linux/session.cpp
    host/4-backends/linux/session_bus.cpp
    host/4-backends/linux/shortcut_service_keys.cpp
    host/4-backends/linux/shortcut_service_portal.cpp
    host/4-backends/linux/shortcut_service_x11.cpp
  LINKS tovi_parts PkgConfig::GIO
  PRIVATE_LINKS PkgConfig::ATSPI PkgConfig::DBUS PkgConfig::X11 hookwise)

# The toolkit: windows, web views, the tray, the event loop.
tovi_layer(tovi_gtk 4-backends
  SOURCES
    host/4-backends/gtk/bridge_script.cpp
    host/4-backends/gtk/gtk_platform.cpp
    host/4-backends/gtk/gtk_scheme.cpp
    host/4-backends/gtk/gtk_web_view.cpp
    host/4-backends/gtk/gtk_windows.cpp
    host/4-backends/gtk/tray_gtk.cpp
    host/4-backends/gtk/worker_pool.cpp
  LINKS tovi_platform tovi_linux PkgConfig::GTK PkgConfig::WEBKIT PkgConfig::X11
  PRIVATE_LINKS PkgConfig::APPINDICATOR hookwise)
if(TOVI_DEV_SERVER)
  target_compile_definitions(tovi_gtk PUBLIC TOVI_DEV_SERVER_URL="http://localhost:1420/")
endif()

# --- the page bundle, built by Vite and compiled into the binary ---
add_executable(pack_bundle tools/pack_bundle.cpp)
target_link_libraries(pack_bundle PRIVATE PkgConfig::ZSTD)
strict_warnings(pack_bundle)

# Vite lists the files the bundle was made from in a depfile, so the pages are rebuilt exactly
# when one of them changes.
set(TOVI_DIST ${CMAKE_CURRENT_BINARY_DIR}/dist)
add_custom_command(
  OUTPUT ${TOVI_DIST}/index.html
  COMMAND ${CMAKE_COMMAND} -E env TOVI_DEPFILE=${CMAKE_CURRENT_BINARY_DIR}/pages.d TOVI_DEPFILE_TARGET=${TOVI_DIST}/index.html
          npx vite build --outDir ${TOVI_DIST} --logLevel warn
  WORKING_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR}
  DEPENDS page/index.html vite.config.ts package-lock.json
  DEPFILE ${CMAKE_CURRENT_BINARY_DIR}/pages.d
  COMMENT "Building the pages with Vite"
  VERBATIM)
add_custom_command(
  OUTPUT ${CMAKE_CURRENT_BINARY_DIR}/page_bundle_data.cpp
  COMMAND pack_bundle ${TOVI_DIST} ${CMAKE_CURRENT_BINARY_DIR}/page_bundle_data.cpp
  DEPENDS pack_bundle ${TOVI_DIST}/index.html
  COMMENT "Packing the page bundle"
  VERBATIM)

# The whole program but its entry point, so end-to-end tests can run it in-process.
tovi_layer(tovi_app 5-app
  SOURCES host/5-app/app/startup.cpp ${CMAKE_CURRENT_BINARY_DIR}/page_bundle_data.cpp
  LINKS tovi_gtk tovi_linux tovi_parts)

add_executable(tovi host/5-app/app/main.cpp)
target_link_libraries(tovi PRIVATE tovi_app)
strict_warnings(tovi)
