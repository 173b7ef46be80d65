# The Debian package (cpack -G DEB, or the `package` target): the VST 3
# bundle in /usr/lib/vst3, the LV2 bundle in /usr/lib/lv2 when this build
# makes one, vesk-render with its man page, the factory presets in the shared
# VST 3 preset folder, the copyright and changelog files and the user's guide
# with its pictures. Dependencies
# are computed from the binaries by dpkg-shlibdeps.
#
# Only the `vesk` install component goes into the package, so that install
# rules of the SDK's own targets stay out of it.

set(VESK_DEB_DATA "${CMAKE_SOURCE_DIR}/cmake/debian")
set(VESK_DOC_DIR "share/doc/vesk-orvo")

if(DEFINED VESK_BUNDLE AND TARGET VeskOrvo)
  install(DIRECTORY "${VESK_BUNDLE}" DESTINATION lib/vst3 COMPONENT vesk USE_SOURCE_PERMISSIONS)
endif()
# The LV2 bundle, once the build has one: its target records the bundle
# folder in VESK_LV2_BUNDLE.
if(DEFINED VESK_LV2_BUNDLE)
  install(DIRECTORY "${VESK_LV2_BUNDLE}" DESTINATION lib/lv2 COMPONENT vesk USE_SOURCE_PERMISSIONS)
endif()
if(TARGET vesk-render)
  install(TARGETS vesk-render RUNTIME DESTINATION bin COMPONENT vesk)
  # Man pages and the changelog are compressed the Debian way: gzip -9n.
  find_program(VESK_GZIP gzip REQUIRED)
  set(man "${CMAKE_BINARY_DIR}/package/vesk-render.1.gz")
  set(changelog "${CMAKE_BINARY_DIR}/package/changelog.gz")
  add_custom_command(OUTPUT "${man}" "${changelog}"
    COMMAND ${CMAKE_COMMAND} -E make_directory "${CMAKE_BINARY_DIR}/package"
    COMMAND sh -c "${VESK_GZIP} -9n < \"$1\" > \"$2\"" sh "${CMAKE_SOURCE_DIR}/tools/render/vesk-render.1" "${man}"
    COMMAND sh -c "${VESK_GZIP} -9n < \"$1\" > \"$2\"" sh "${VESK_DEB_DATA}/changelog" "${changelog}"
    DEPENDS "${CMAKE_SOURCE_DIR}/tools/render/vesk-render.1" "${VESK_DEB_DATA}/changelog"
    COMMENT "Compressing the man page and the changelog"
    VERBATIM)
  add_custom_target(vesk_package_docs ALL DEPENDS "${man}" "${changelog}")
  install(FILES "${man}" DESTINATION share/man/man1 COMPONENT vesk)
  install(FILES "${changelog}" DESTINATION "${VESK_DOC_DIR}" COMPONENT vesk)
endif()
if(DEFINED VESK_PRESET_DIR)
  install(DIRECTORY "${VESK_PRESET_DIR}/" DESTINATION "share/vst3/presets/Vesk/Vesk Orvo" COMPONENT vesk
    FILES_MATCHING PATTERN "*.vstpreset")
endif()
install(FILES "${VESK_DEB_DATA}/copyright" DESTINATION "${VESK_DOC_DIR}" COMPONENT vesk)
# The user's guide with its pictures, which it links as pictures/NAME.png. It
# stays uncompressed, so that a Markdown viewer shows it with its pictures.
install(FILES "${CMAKE_SOURCE_DIR}/docs/guide.md" DESTINATION "${VESK_DOC_DIR}" COMPONENT vesk)
install(DIRECTORY "${CMAKE_SOURCE_DIR}/docs/pictures/" DESTINATION "${VESK_DOC_DIR}/pictures" COMPONENT vesk
  FILES_MATCHING PATTERN "*.png")

# The modules inside the bundles are copied as files, so they are stripped
# here, the way Debian strips shared objects.
if(CMAKE_STRIP)
  install(CODE "
    file(GLOB_RECURSE modules \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/lib/vst3/*.so\"
                               \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/lib/lv2/*.so\")
    foreach(m \${modules})
      execute_process(COMMAND \"${CMAKE_STRIP}\" --remove-section=.comment --remove-section=.note
                              --strip-unneeded \"\${m}\" RESULT_VARIABLE failed)
      if(failed)
        message(FATAL_ERROR \"cannot strip \${m}\")
      endif()
    endforeach()" COMPONENT vesk)
endif()

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME vesk-orvo)
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
set(CPACK_PACKAGE_VENDOR Vesk)
set(CPACK_PACKAGE_CONTACT "Vesk <info@vesk.audio>")
if(DEFINED VESK_LV2_BUNDLE)
  set(VESK_DEB_FORMATS "VST 3 and LV2")
else()
  set(VESK_DEB_FORMATS "VST 3")
endif()
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "stereo bus compressor plug-in (${VESK_DEB_FORMATS})")
set(CPACK_PACKAGE_DESCRIPTION
  "Vesk Orvo is a stereo bus compressor for digital audio workstations: a\n"
  "feedback compressor with stepped attack, release and ratio, automatic\n"
  "release, a sidechain high-pass filter, 2x and 4x oversampling with latency\n"
  "compensation, dry/wet mix and an external key input. Its editor shows a\n"
  "hardware panel with a gain-reduction meter.\n"
  "\n"
  "The package holds the ${VESK_DEB_FORMATS} plug-in, its factory presets and\n"
  "vesk-render, a command-line tool that renders audio files through the\n"
  "plug-in offline.")
string(REPLACE ";" "" CPACK_PACKAGE_DESCRIPTION "${CPACK_PACKAGE_DESCRIPTION}")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_INSTALL_CMAKE_PROJECTS "${CMAKE_BINARY_DIR};${PROJECT_NAME};vesk;/")
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION sound)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "https://www.vesk.audio")
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS OFF)
set(CPACK_DEBIAN_COMPRESSION_TYPE xz)
set(CPACK_PACKAGE_FILE_NAME "vesk-orvo_${PROJECT_VERSION}_amd64")
include(CPack)
