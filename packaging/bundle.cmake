# The portable folder for a game sold as a download, which players on any distribution start
# with a double-click: the launcher, the libraries it needs that a desktop does not bring, the
# Qt plugins the dialog loads, the probe's helper, a qt.conf and a README. `make bundle` installs the component
# "bundle" into a staging folder and packs build/gamestarter-VERSION-ARCH.tar.gz. Its rules
# are EXCLUDE_FROM_ALL: a full install, and so the Debian package, never sees them.
set(bundle_name gamestarter-${PROJECT_VERSION}-${CMAKE_SYSTEM_PROCESSOR})
# Everything but the launcher, its probe helper, qt.conf and the README, in one folder with a name of its own:
# the game's folder may well have a lib/ of its own.
set(bundle_runtime gamestarter-runtime)
set(bundle_staging ${CMAKE_BINARY_DIR}/bundle-staging)
set(bundle_archive ${CMAKE_BINARY_DIR}/${bundle_name}.tar.gz)

# The probe's helper loads SDL with dlopen, by this very name, from its own code: no dependency
# scan sees it, so it is named here, and the helper's RUNPATH finds it.
set(bundle_sdl_soname libSDL2-2.0.so.0)
find_library(GAMESTARTER_BUNDLE_SDL ${bundle_sdl_soname} REQUIRED)
set(bundle_qt_plugins ${QT6_INSTALL_PREFIX}/${QT6_INSTALL_PLUGINS})
# The plugins the dialog loads, and those a player's session may ask for. PNG is built into
# QtGui; the dialog loads every image format plugin it finds, and the credits may show GIF or
# JPEG images. Qt's GTK platform theme is left out: it links GTK, which a portable folder can
# neither ship whole nor take from the player's system beside its own GLib. The dialog then
# uses Qt's own theme and Fusion style on every desktop, with fontconfig's default font.
set(bundle_plugins
    platforms/libqxcb.so
    xcbglintegrations/libqxcb-glx-integration.so
    xcbglintegrations/libqxcb-egl-integration.so
    platforms/libqwayland-generic.so
    platforms/libqwayland-egl.so
    wayland-shell-integration/libxdg-shell.so
    wayland-decoration-client/libbradient.so
    wayland-graphics-integration-client/libqt-plugin-wayland-egl.so
    platforminputcontexts/libcomposeplatforminputcontextplugin.so
    imageformats/libqgif.so
    imageformats/libqico.so
    imageformats/libqjpeg.so)

# The folder's own launcher and helper: the same code, linked with a search path into the
# folder. An RPATH rather than a RUNPATH: the loader uses an executable's RPATH for every library
# and plugin loaded after it too, so the bundled libraries stay Debian's files, unchanged, and
# they come before LD_LIBRARY_PATH, which a game's other programs may set for their own.
add_executable(gamestarter-portable EXCLUDE_FROM_ALL ${PROJECT_SOURCE_DIR}/app/main.cpp)
target_link_libraries(gamestarter-portable PRIVATE gamestarter_core)
# Its Qt has no platform theme and must take no plugin from the machine (app/portablefolder.h).
target_compile_definitions(gamestarter-portable PRIVATE GAMESTARTER_PORTABLE)
add_executable(gamestarter-probe-portable EXCLUDE_FROM_ALL ${PROJECT_SOURCE_DIR}/probe/probehelper.cpp)
target_link_libraries(gamestarter-probe-portable PRIVATE gamestarter_probe)
target_link_options(gamestarter-probe-portable PRIVATE
                    $<TARGET_PROPERTY:gamestarter-probe,LINK_OPTIONS>)
foreach(program gamestarter gamestarter-probe)
    set_target_properties(${program}-portable PROPERTIES
        OUTPUT_NAME ${program}
        RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/portable
        BUILD_WITH_INSTALL_RPATH ON
        INSTALL_RPATH "\$ORIGIN/${bundle_runtime}/lib")
    target_link_options(${program}-portable PRIVATE LINKER:--disable-new-dtags)
endforeach()
# The helper beside the launcher, where the launcher looks for it first.
install(TARGETS gamestarter-portable gamestarter-probe-portable RUNTIME DESTINATION .
        COMPONENT bundle EXCLUDE_FROM_ALL)
install(FILES bundle/qt.conf bundle/README DESTINATION . COMPONENT bundle EXCLUDE_FROM_ALL)
configure_file(bundle-runtime.cmake.in bundle-runtime.cmake @ONLY)
install(SCRIPT ${CMAKE_CURRENT_BINARY_DIR}/bundle-runtime.cmake
        COMPONENT bundle EXCLUDE_FROM_ALL)

add_custom_target(bundle
    COMMAND ${CMAKE_COMMAND} -E rm -rf ${bundle_staging}
    COMMAND ${CMAKE_COMMAND} --install ${CMAKE_BINARY_DIR} --component bundle --strip
            --prefix ${bundle_staging}/${bundle_name}
    COMMAND tar --sort=name --owner=0 --group=0 --numeric-owner -czf ${bundle_archive}
            -C ${bundle_staging} ${bundle_name}
    COMMAND ${CMAKE_COMMAND} -E echo "Bundle: ${bundle_archive}"
    DEPENDS gamestarter-portable gamestarter-probe-portable
    COMMENT "Packing ${bundle_name}.tar.gz"
    VERBATIM)
