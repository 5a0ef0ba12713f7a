# The Debian package (`cpack` in the build directory): the programs, the built data sets and the
# help pages together in one directory, where the programs find them by their own location;
# links on the PATH; a desktop entry and icon for the desktop's menu.
#
# Destinations are relative to the root, so that the package, `cmake --install` and
# `DESTDIR=... cmake --install` all lay out the same tree.
if(NOT TARGET tarvio OR NOT TARGET tarvio-cli OR NOT TARGET tarvio-data)
    return()
endif()

set(TARVIO_INSTALL_DIR /opt/tarvio CACHE PATH "Directory of the installed programs, data and help")
string(REGEX REPLACE "^/" "" _tarvio_home "${TARVIO_INSTALL_DIR}")
if(CMAKE_INSTALL_PREFIX_INITIALIZED_TO_DEFAULT)
    set(CMAKE_INSTALL_PREFIX / CACHE PATH "Install root" FORCE)
endif()

# The version the program shows and the address users write to, read from the sources so that
# the package never disagrees with them.
function(tarvio_source_text file name out)
    file(STRINGS ${CMAKE_SOURCE_DIR}/${file} _line REGEX "${name} = \"")
    string(REGEX REPLACE ".*${name} = \"([^\"]*)\".*" "\\1" _text "${_line}")
    if(_text STREQUAL "" OR _text STREQUAL "${_line}")
        message(FATAL_ERROR "${name} not found in ${file}")
    endif()
    set(${out} ${_text} PARENT_SCOPE)
endfunction()
tarvio_source_text(app/tvappstate.h ProgramVersion _tarvio_version)
tarvio_source_text(app/tvcontact.h TvSupportEmail _tarvio_email)
tarvio_source_text(app/tvcontact.h TvWebSite _tarvio_site)

install(TARGETS tarvio tarvio-cli RUNTIME DESTINATION ${_tarvio_home})

set(_tarvio_data_files)
foreach(_name DrugData Regimens)
    foreach(_ext .txd .kxb .klg .kxs)
        list(APPEND _tarvio_data_files ${CMAKE_RUNTIME_OUTPUT_DIRECTORY}/Data/${_name}${_ext})
    endforeach()
endforeach()
install(FILES ${_tarvio_data_files} DESTINATION ${_tarvio_home}/Data)

# The same pages the build copies beside the programs (TarvioHelp.cmake).
foreach(_page ${_tarvio_help_pages})
    if(NOT IS_DIRECTORY ${_page})
        install(FILES ${_page} DESTINATION ${_tarvio_home}/help)
    endif()
endforeach()

# Absolute links, as Debian asks for links between top-level directories; the programs follow
# them back to their own directory through /proc/self/exe.
set(_tarvio_links ${CMAKE_BINARY_DIR}/package-links)
file(MAKE_DIRECTORY ${_tarvio_links})
foreach(_program tarvio tarvio-cli)
    file(CREATE_LINK ${TARVIO_INSTALL_DIR}/${_program} ${_tarvio_links}/${_program} SYMBOLIC)
    install(FILES ${_tarvio_links}/${_program} DESTINATION usr/bin)
endforeach()

install(FILES ${CMAKE_SOURCE_DIR}/packaging/tarvio.desktop DESTINATION usr/share/applications)
install(FILES ${CMAKE_SOURCE_DIR}/packaging/tarvio.svg
        DESTINATION usr/share/icons/hicolor/scalable/apps)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME tarvio)
set(CPACK_PACKAGE_VERSION ${_tarvio_version})
set(CPACK_PACKAGE_VENDOR "Tarvio")
set(CPACK_PACKAGE_CONTACT "Tarvio support <${_tarvio_email}>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "antineoplastic drug database for cancer registrars")
string(CONCAT CPACK_PACKAGE_DESCRIPTION
    "Tarvio finds antineoplastic drugs by generic or brand name, abbreviation, category or NSC "
    "number, and chemotherapy regimens by abbreviation with how each of their drugs is coded. "
    "The drug and regimen data sets come with the package.")
set(CPACK_PACKAGING_INSTALL_PREFIX /)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION science)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE ${_tarvio_site})
# The libraries come from dpkg-shlibdeps; what the programs load or start at run time is named
# here: the display plugins, the faces that stand in for the ones the windows name, and the
# helpers that open mail and web links.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "qt6-qpa-plugins, fonts-liberation, xdg-utils")
include(CPack)

# The package is built, unpacked into a scratch root and run from there. A sanitizer build is
# no product, so only the normal build packages itself.
if(NOT TARVIO_SANITIZE)
    add_test(NAME package.install_and_run
             COMMAND bash ${CMAKE_SOURCE_DIR}/tests/package/test_package.sh ${CMAKE_BINARY_DIR})
    set_tests_properties(package.install_and_run PROPERTIES LABELS package TIMEOUT 300)
endif()
