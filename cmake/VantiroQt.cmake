# SPDX-License-Identifier: GPL-2.0-or-later
# Picks Qt 5 or Qt 6 for the module, and QtKeychain built for the same Qt.
if(NOT VANTIRO_QT_MAJOR MATCHES "^(5|6)$")
  message(FATAL_ERROR "VANTIRO_QT_MAJOR must be 5 or 6, not '${VANTIRO_QT_MAJOR}'")
endif()
set(QT_VERSION_MAJOR ${VANTIRO_QT_MAJOR})
if(VANTIRO_QT_MAJOR STREQUAL "5")
  find_package(Qt5 5.15 REQUIRED COMPONENTS Core Gui Widgets Network)
else()
  find_package(Qt6 6.4 REQUIRED COMPONENTS Core Gui Widgets Network)
endif()
find_package(Qt${VANTIRO_QT_MAJOR}Keychain REQUIRED)
set(VANTIRO_QT_LIBS
  Qt${VANTIRO_QT_MAJOR}::Core Qt${VANTIRO_QT_MAJOR}::Gui Qt${VANTIRO_QT_MAJOR}::Widgets Qt${VANTIRO_QT_MAJOR}::Network)
set(VANTIRO_KEYCHAIN_LIB Qt${VANTIRO_QT_MAJOR}Keychain::Qt${VANTIRO_QT_MAJOR}Keychain)
