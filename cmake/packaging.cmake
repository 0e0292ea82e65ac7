# The Debian package of an installed game, made by CPack from the install
# rules (`cpack` in a build folder; ./package does the whole of it in a
# Release build). Its run-time dependencies are worked out from the binary
# by dpkg-shlibdeps; libGL and libEGL are added by hand, since libepoxy
# opens them at run time and no link shows them.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME roughhaul)
set(CPACK_PACKAGE_VENDOR "Rough Haul Games")
set(CPACK_PACKAGE_CONTACT "Rough Haul Games <maintainers@roughhaul.example.org>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "off-road cargo-truck driving game")
set(CPACK_PACKAGE_DESCRIPTION
    "Drive a loaded cargo truck through fifteen off-road levels to the parking\n"
    "target before the countdown runs out, without driving into water, losing\n"
    "cargo or taking three rock hits. Coins from completed levels buy two\n"
    "stronger trucks. Plays with the keyboard or a gamepad.")
string(JOIN "" CPACK_PACKAGE_DESCRIPTION ${CPACK_PACKAGE_DESCRIPTION})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT) # roughhaul_VERSION_ARCH.deb
set(CPACK_DEBIAN_PACKAGE_SECTION games)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "https://roughhaul.example.org/")
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "libgl1, libegl1")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_DEBIAN_COMPRESSION_TYPE xz)

include(CPack)
