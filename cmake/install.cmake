# The installation (`cmake --install <build> --prefix P`): the bundle under P/libexec/corvel, the command
# P/bin/corvel (a relative link to the bundle's program, which finds its companions beside its real path),
# and the desktop integration made here from data/ and icons/: the desktop entry, the AppStream metainfo,
# hicolor icons, the man page and the licence. The target `corvel-bundle` builds exactly what is installed.
include(GNUInstallDirs)

set(CORVEL_APP_ID com.corvel.Corvel)
set(CORVEL_INSTALL_BUNDLE_DIR ${CMAKE_INSTALL_LIBEXECDIR}/corvel CACHE STRING
    "Where the bundle goes, relative to the prefix")
# Dates in generated files follow SOURCE_DATE_EPOCH when it is set, so that a rebuild makes the same bytes.
string(TIMESTAMP CORVEL_RELEASE_DATE "%Y-%m-%d" UTC)

set(integration ${CMAKE_BINARY_DIR}/integration)
configure_file(${CMAKE_SOURCE_DIR}/data/${CORVEL_APP_ID}.metainfo.xml.in
               ${integration}/${CORVEL_APP_ID}.metainfo.xml @ONLY)
configure_file(${CMAKE_SOURCE_DIR}/data/corvel.1.in ${integration}/corvel.1 @ONLY)

# Hicolor icons at every size a desktop asks for, scaled from the committed 256-pixel drawing.
set(icon_source ${CMAKE_SOURCE_DIR}/icons/128x128@2x.png)
set(icon_outputs "")
foreach(size 32 48 64 128 256)
  set(out ${integration}/icons/hicolor/${size}x${size}/apps/${CORVEL_APP_ID}.png)
  add_custom_command(OUTPUT ${out}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${integration}/icons/hicolor/${size}x${size}/apps
    COMMAND ${CORVEL_CONVERT} ${icon_source} -resize ${size}x${size} -strip
            -define png:exclude-chunks=date,time PNG32:${out}
    DEPENDS ${icon_source}
    COMMENT "Scaling the icon to ${size}x${size}"
    VERBATIM)
  list(APPEND icon_outputs ${out})
endforeach()
add_custom_target(corvel-icons ALL DEPENDS ${icon_outputs})

add_custom_target(corvel-bundle)
add_dependencies(corvel-bundle corvel quelt_updater_io quelt_webext quelt_supervisor corvel-bundle-companions corvel-icons)

# The bundle, laid out as in the build tree.
install(TARGETS corvel RUNTIME DESTINATION ${CORVEL_INSTALL_BUNDLE_DIR})
install(TARGETS quelt_updater_io LIBRARY DESTINATION ${CORVEL_INSTALL_BUNDLE_DIR})
install(TARGETS quelt_webext LIBRARY DESTINATION ${CORVEL_INSTALL_BUNDLE_DIR}/webext)
install(TARGETS quelt_supervisor RUNTIME DESTINATION ${CORVEL_INSTALL_BUNDLE_DIR})
install(PROGRAMS ${CORVEL_BUNDLE_DIR}/corvel-backend DESTINATION ${CORVEL_INSTALL_BUNDLE_DIR})
install(PROGRAMS ${CORVEL_BUNDLE_DIR}/corvel-tts DESTINATION ${CORVEL_INSTALL_BUNDLE_DIR} OPTIONAL)
install(DIRECTORY ${CORVEL_BUNDLE_DIR}/resources DESTINATION ${CORVEL_INSTALL_BUNDLE_DIR})

# P/bin/corvel -> the bundle's program, relative so that the tree can be moved or packaged (DESTDIR).
cmake_path(RELATIVE_PATH CORVEL_INSTALL_BUNDLE_DIR BASE_DIRECTORY ${CMAKE_INSTALL_BINDIR}
           OUTPUT_VARIABLE bundle_from_bin)
install(CODE "
  set(link \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/corvel\")
  file(MAKE_DIRECTORY \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}\")
  file(REMOVE \"\${link}\")
  file(CREATE_LINK \"${bundle_from_bin}/corvel\" \"\${link}\" SYMBOLIC)
  message(STATUS \"Installing: \${link} -> ${bundle_from_bin}/corvel\")
")

install(FILES ${CMAKE_SOURCE_DIR}/data/${CORVEL_APP_ID}.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${integration}/${CORVEL_APP_ID}.metainfo.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
install(DIRECTORY ${integration}/icons DESTINATION ${CMAKE_INSTALL_DATADIR})
install(FILES ${CMAKE_SOURCE_DIR}/icons/${CORVEL_APP_ID}.svg
        DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
install(FILES ${integration}/corvel.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${CMAKE_SOURCE_DIR}/LICENSE DESTINATION ${CMAKE_INSTALL_DOCDIR})
