# Installation of the executable and the Debian package (cpack -G DEB).
install(TARGETS chronivo RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME chronivo)
set(CPACK_PACKAGE_VENDOR "Chronivo")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Zeitmessung für Rallye, Bergrennen und Slalom")
set(CPACK_PACKAGE_DESCRIPTION
    "Chronivo misst die Laufzeiten bei Rallyes, Bergrennen und Slaloms. Starts und Ziele \
kommen von Tasten, von zwei Lichtschranken an einer seriellen Schnittstelle oder vom \
AutoStart; mehrere Fahrzeuge können gleichzeitig auf der Strecke sein. Eine große \
Siebensegmentanzeige zeigt die Rennuhr, das Protokoll wird nach jedem Lauf sortiert und \
lässt sich als Text, Word-, Excel- oder HTML-Datei speichern und drucken.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "Chronivo-Entwickler <chronivo@localhost>")
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# Libraries the executable links come from dpkg-shlibdeps; the plug-ins Qt loads at run
# time (the X11 and Wayland window-system plug-ins) and Qt's German texts for its own
# dialogs are named here.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "qt6-qpa-plugins, qt6-translations-l10n")
# The manual and exported pages open in the desktop's browser through xdg-open.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "xdg-utils")
# Legacy .xls workbooks that freexl cannot read are converted by LibreOffice Calc.
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "libreoffice-calc")
include(CPack)
