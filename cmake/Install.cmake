# The installation that `cmake --install <build> --prefix <root>` lays out:
#
#   <root>/Common/     the common installation folder: Modulon64.so,
#                      TesswayB64.so, Stowmaster64 (its pictures and style
#                      sheet are built into it) and corvane-dialog
#   <root>/SKU/        one catalogue file per installed product, read from
#                      "<common>/../SKU"; product installers fill it
#   <root>/SKUIcons/   the products' pictures
#   <root>/bin/        corvane-reg and corvane-install-settings, which writes
#                      the settings that point at <root>/Common
#
# The installation-status file, <root>/InstallationStatusFile.xml, belongs to
# the product installers; without it no product counts as installed.
if(CMAKE_INSTALL_PREFIX_INITIALIZED_TO_DEFAULT)
  set(CMAKE_INSTALL_PREFIX /opt/Corvane CACHE PATH "Installation root" FORCE)
endif()

install(TARGETS Modulon64 TesswayB64 LIBRARY DESTINATION Common)
install(TARGETS Stowmaster64 corvane-dialog RUNTIME DESTINATION Common)
install(DIRECTORY DESTINATION SKU)
install(DIRECTORY DESTINATION SKUIcons)
install(PROGRAMS ${PROJECT_SOURCE_DIR}/scripts/corvane-install-settings DESTINATION bin)
