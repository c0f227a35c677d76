# Installing Vistorra as a desktop program (`cmake --install`) and the Debian package made of
# that install (`cpack -G DEB`, which scripts/package runs). The files it installs beside the
# programs are in packaging/linux/.
#
# The program keeps its files in the directory that is current when it starts, so the desktop
# entries run a small launcher that makes and enters the user's data folder for it first.
include(GNUInstallDirs)

# Who and where the project is, as the package and its AppStream data tell users. Set them
# when the project has a public home; the screenshots are the repository's docs/ folder.
set(VISTORRA_PACKAGE_MAINTAINER "The Vistorra developers <developers@vistorra.org>"
    CACHE STRING "Maintainer of the Debian package, \"Name <address>\"")
set(VISTORRA_HOMEPAGE "https://vistorra.org/" CACHE STRING "The project's home page")
set(VISTORRA_SCREENSHOT_URL "https://vistorra.org/docs"
    CACHE STRING "Where the files of the repository's docs/ folder are published")

set(_source ${PROJECT_SOURCE_DIR}/packaging/linux)
set(_out ${PROJECT_BINARY_DIR}/packaging)
set(VISTORRA_PROGRAM ${CMAKE_INSTALL_FULL_BINDIR}/vistorra)
set(VISTORRA_LAUNCHER ${CMAKE_INSTALL_FULL_LIBEXECDIR}/vistorra/start-in-data-folder)

install(TARGETS vistorra vistorra-prepare RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

configure_file(${_source}/start-in-data-folder.in ${_out}/start-in-data-folder @ONLY)
install(PROGRAMS ${_out}/start-in-data-folder DESTINATION ${CMAKE_INSTALL_LIBEXECDIR}/vistorra)

# The menu entry, and the autostart entry that users copy or link into ~/.config/autostart to
# start the program at login (off until they do).
configure_file(${_source}/vistorra.desktop.in ${_out}/vistorra.desktop @ONLY)
configure_file(${_source}/vistorra-autostart.desktop.in ${_out}/autostart/vistorra.desktop @ONLY)
install(FILES ${_out}/vistorra.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${_out}/autostart/vistorra.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/vistorra/autostart)

configure_file(${_source}/org.vistorra.vistorra.metainfo.xml.in ${_out}/org.vistorra.vistorra.metainfo.xml @ONLY)
install(FILES ${_out}/org.vistorra.vistorra.metainfo.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)

# Icons: the pixel sizes as the program draws them for itself, and a vector drawing of the
# same shapes for the scalable size.
add_executable(vistorra-render-icons ${_source}/render_icons.cpp)
target_link_libraries(vistorra-render-icons PRIVATE vistorra_qt)
set(_icon_sizes 16 32 48)
set(_icons)
foreach(size IN LISTS _icon_sizes)
  list(APPEND _icons ${_out}/icons/${size}x${size}/apps/vistorra.png)
endforeach()
# In the sanitizer build the leak checker would count what Qt keeps until exit as leaks.
add_custom_command(OUTPUT ${_icons}
  COMMAND ${CMAKE_COMMAND} -E env ASAN_OPTIONS=detect_leaks=0 $<TARGET_FILE:vistorra-render-icons> ${_out}/icons
  DEPENDS vistorra-render-icons
  COMMENT "Drawing the program's icons"
  VERBATIM)
foreach(size IN LISTS _icon_sizes)
  install(FILES ${_out}/icons/${size}x${size}/apps/vistorra.png
          DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps)
endforeach()
install(FILES ${_source}/vistorra.svg DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)

# Manual pages and the package's change log, compressed as Debian wants them (-n: no time
# stamp, so the same sources give the same package).
set(_compressed)
function(_vistorra_gzip input output)
  add_custom_command(OUTPUT ${output}
    COMMAND sh -c "gzip -9n < \"$1\" > \"$2\"" sh ${input} ${output}
    DEPENDS ${input}
    VERBATIM)
  set(_compressed ${_compressed} ${output} PARENT_SCOPE)
endfunction()
foreach(page vistorra vistorra-prepare)
  configure_file(${_source}/${page}.1.in ${_out}/${page}.1 @ONLY)
  _vistorra_gzip(${_out}/${page}.1 ${_out}/${page}.1.gz)
  install(FILES ${_out}/${page}.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
endforeach()
configure_file(${_source}/changelog.in ${_out}/changelog @ONLY)
_vistorra_gzip(${_out}/changelog ${_out}/changelog.gz)
install(FILES ${_out}/changelog.gz ${_source}/copyright DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/vistorra)

add_custom_target(vistorra-desktop-files ALL DEPENDS ${_icons} ${_compressed})

# The Debian package.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME vistorra)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "The Vistorra developers")
set(CPACK_PACKAGE_CONTACT "${VISTORRA_PACKAGE_MAINTAINER}")
set(CPACK_PACKAGE_HOMEPAGE_URL "${VISTORRA_HOMEPAGE}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "wallpaper changer for the notification area")
# CPack indents the lines and marks the empty one, but does not wrap them.
set(CPACK_PACKAGE_DESCRIPTION "\
Vistorra lives in the notification area and replaces the desktop wallpaper
at a fixed interval, or on demand, with a picture chosen at random from the
folders you list. It reads pictures of 39 file extensions and sets the
wallpaper the way each desktop expects: GNOME and the desktops built on it,
Cinnamon, MATE, Xfce, KDE Plasma, LXQt, sway and other wlroots compositors,
and any other X11 session through the root window.

Its windows and menus are in Russian.")
# The paths written into the launcher, the desktop entries and the manual pages are those of
# CMAKE_INSTALL_PREFIX, so the package installs there too (scripts/package sets /usr).
set(CPACK_PACKAGING_INSTALL_PREFIX ${CMAKE_INSTALL_PREFIX})
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION graphics)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# The libraries come from the programs themselves; Qt loads its platform plugins at run time,
# which no library dependency shows. Ghostscript in bubblewrap's sandbox draws EPS files
# without a preview; the windows prefer Liberation Sans; metafiles' symbol fonts (Symbol,
# Wingdings) are drawn with DejaVu Sans's and OpenSymbol's glyphs.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "qt6-qpa-plugins")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "ghostscript, bubblewrap, fonts-liberation2, fonts-dejavu-core, fonts-opensymbol")
# GNOME Shell shows no notification-area icon without this extension.
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "gnome-shell-extension-appindicator")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
include(CPack)
