# The Debian package of the module: built against the system's own OBS Studio,
# installed where that system's obs-studio looks for plug-ins, depending on the
# obs-studio release line of the headers it was compiled against.
if(NOT VANTIRO_USE_SYSTEM_OBS)
  message(FATAL_ERROR "a package is built against OBS Studio's installed development files: -DVANTIRO_USE_SYSTEM_OBS=ON")
endif()

# libobs keeps its interface within a major release; a module may use what the
# headers' minor release added.
if(NOT VANTIRO_OBS_VERSION MATCHES "^([0-9]+)\\.([0-9]+)")
  message(FATAL_ERROR "no version in OBS Studio's libobs package: '${VANTIRO_OBS_VERSION}'")
endif()
set(obs_major ${CMAKE_MATCH_1})
set(obs_minor ${CMAKE_MATCH_2})
math(EXPR obs_next_major "${obs_major} + 1")

# 0.3.3-1~deb12 and 0.3.3-1~deb13: one upstream version, one package per release.
cmake_host_system_information(RESULT distribution QUERY DISTRIB_ID)
cmake_host_system_information(RESULT distribution_version QUERY DISTRIB_VERSION_ID)
set(package_release 1)
if(distribution STREQUAL "debian" AND distribution_version MATCHES "^[0-9]+$")
  string(APPEND package_release "~deb${distribution_version}")
endif()

set(package_maintainer "Vantiro <support@vantiro.com>")

# Debian wants a changelog in every package: one entry for this build.
cmake_host_system_information(RESULT codename QUERY DISTRIB_VERSION_CODENAME)
if(NOT codename)
  set(codename unstable)
endif()
string(TIMESTAMP changelog_date "%a, %d %b %Y %H:%M:%S +0000" UTC)
file(WRITE ${PROJECT_BINARY_DIR}/package/changelog.Debian
  "obs-vantiro (${PROJECT_VERSION}-${package_release}) ${codename}; urgency=medium\n\n"
  "  * The plug-in ${PROJECT_VERSION} for OBS Studio ${obs_major} (Qt ${VANTIRO_QT_MAJOR}).\n\n"
  " -- ${package_maintainer}  ${changelog_date}\n")
file(ARCHIVE_CREATE OUTPUT ${PROJECT_BINARY_DIR}/package/changelog.Debian.gz
  PATHS ${PROJECT_BINARY_DIR}/package/changelog.Debian FORMAT raw COMPRESSION GZip COMPRESSION_LEVEL 9)
install(FILES ${PROJECT_BINARY_DIR}/package/changelog.Debian.gz DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/obs-vantiro)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME obs-vantiro)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR Vantiro)
set(CPACK_PACKAGE_CONTACT "${package_maintainer}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "plugin for OBS Studio to multistream through Vantiro")
set(CPACK_PACKAGE_DESCRIPTION
  "Adds five docks to OBS Studio for the Vantiro multistreaming service, which
receives one stream from OBS Studio and restreams it to Twitch, YouTube, Kick,
Facebook and Instagram: account, channels, stream information, stream health
and a merged chat. After sign-in it sets OBS Studio's streaming service to the
account's ingest server and keeps the session token in the desktop's
credential store.

Built for OBS Studio ${obs_major} with Qt ${VANTIRO_QT_MAJOR}.")
set(CPACK_DEBIAN_PACKAGE_RELEASE ${package_release})
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION video)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE https://vantiro.com)
# Qt and QtKeychain from the libraries the module links; OBS Studio itself from
# the headers, as the module binds libobs's functions from the running program.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "obs-studio (>= ${obs_major}.${obs_minor}), obs-studio (<< ${obs_next_major}~)")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_STRIP_FILES ON)
include(CPack)
