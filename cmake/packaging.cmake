# What `make package` puts into the Debian package, and the package's own fields. CPack's DEB
# generator builds it from these install rules and the build folder, so the package is made from
# the very binary the tests ran.
include(GNUInstallDirs)

set(TOVI_APP_ID com.corvel.tovi)
set(TOVI_PACKAGING ${CMAKE_CURRENT_SOURCE_DIR}/packaging)
set(TOVI_PACKAGE_OUT ${CMAKE_CURRENT_BINARY_DIR}/packaging)

# The package's folders are 0755 whatever the umask of whoever builds it.
set(CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

# --- icons: the PNG sizes are drawn from the SVGs at build time, so they cannot drift apart ---
find_program(RSVG_CONVERT rsvg-convert REQUIRED)
set(TOVI_ICON_SIZES 16 32 48 64 128 256)
set(tovi_icon_files)
foreach(size IN LISTS TOVI_ICON_SIZES)
  # Scaled down from the large drawing, the 16-pixel icon blurs; it has a drawing of its own.
  if(size EQUAL 16)
    set(source ${TOVI_PACKAGING}/${TOVI_APP_ID}-16.svg)
  else()
    set(source ${TOVI_PACKAGING}/${TOVI_APP_ID}.svg)
  endif()
  set(folder ${TOVI_PACKAGE_OUT}/icons/${size}x${size}/apps)
  add_custom_command(
    OUTPUT ${folder}/${TOVI_APP_ID}.png
    COMMAND ${CMAKE_COMMAND} -E make_directory ${folder}
    COMMAND ${RSVG_CONVERT} --width ${size} --height ${size} --output ${folder}/${TOVI_APP_ID}.png ${source}
    DEPENDS ${source}
    VERBATIM)
  list(APPEND tovi_icon_files ${folder}/${TOVI_APP_ID}.png)
  install(FILES ${folder}/${TOVI_APP_ID}.png DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps)
endforeach()

# Debian wants the man page and changelog compressed at the highest level and without a time stamp,
# so the package's bytes depend only on the sources.
set(tovi_compressed)
foreach(name IN ITEMS tovi.1 changelog)
  add_custom_command(
    OUTPUT ${TOVI_PACKAGE_OUT}/${name}.gz
    COMMAND ${CMAKE_COMMAND} -E copy ${TOVI_PACKAGING}/${name} ${TOVI_PACKAGE_OUT}/${name}
    COMMAND gzip -9nf ${TOVI_PACKAGE_OUT}/${name}
    DEPENDS ${TOVI_PACKAGING}/${name}
    VERBATIM)
  list(APPEND tovi_compressed ${TOVI_PACKAGE_OUT}/${name}.gz)
endforeach()
add_custom_target(tovi_package_files ALL DEPENDS ${tovi_icon_files} ${tovi_compressed})

install(TARGETS tovi RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
# The input reader beside the binary's private files, and the polkit action that lets it start:
# the action's exec.path and the host name /usr/libexec/tovi/tovi-input-reader.
install(TARGETS tovi-input-reader RUNTIME DESTINATION ${CMAKE_INSTALL_LIBEXECDIR}/tovi)
install(FILES input-reader/com.corvel.tovi.read-input.policy DESTINATION ${CMAKE_INSTALL_DATADIR}/polkit-1/actions)
install(FILES ${TOVI_PACKAGING}/${TOVI_APP_ID}.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${TOVI_PACKAGING}/${TOVI_APP_ID}.svg DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
install(FILES ${TOVI_PACKAGING}/${TOVI_APP_ID}.metainfo.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
install(FILES ${TOVI_PACKAGE_OUT}/tovi.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${TOVI_PACKAGING}/copyright ${TOVI_PACKAGE_OUT}/changelog.gz DESTINATION ${CMAKE_INSTALL_DOCDIR})

# --- the package ---
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME tovi)
set(CPACK_PACKAGE_VENDOR Corvel)
set(CPACK_PACKAGE_CONTACT "Tovi maintainers <tovi@corvel.example>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "desktop cat that types along with you")
set(CPACK_PACKAGE_DESCRIPTION
    "Tovi is a small 3D cat that keeps you company while you work. It sits in a
transparent, always-on-top window behind a miniature keyboard and mouse:
while you type in any application its paws tap the keys, mouse use makes it
paw the mouse, holding the pointer on its head pets it, and left alone it
breathes, blinks, licks its paw and falls asleep.

Privacy mode hides which keys and buttons you press; the paws still move.
Nothing you type is written anywhere.")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION x11)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# dpkg-shlibdeps reads the libraries off the binary, so the dependencies follow the link line.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Password fields are detected through the accessibility bus; without it keys typed into them may light up.
# The input reader starts through pkexec; without it Wayland users have the input group alone.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "at-spi2-core, pkexec")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_STRIP_FILES ON)
include(CPack)
