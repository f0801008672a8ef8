# The Debian package: `cpack -G DEB` in the build tree makes model6284_<version>-<release>_<arch>.deb
# from everything the install rules lay out, so a file installed later (such as the office
# extension) is packaged without a change here.

# Sanitized programs are for testing only and are never packaged.
if(MODEL6284_SANITIZE)
  return()
endif()

set(MODEL6284_PACKAGE_NAME model6284)
set(MODEL6284_PACKAGE_RELEASE 1)
set(MODEL6284_PACKAGE_CONTACT
    "The model 6284 software developers <developers@veltrano-labs.example>")

add_subdirectory(packaging)

# The programs look for their data under the prefix they were built for, so the package is only
# right when that prefix is the package's (the default preset configures /usr).
if(NOT CMAKE_INSTALL_PREFIX STREQUAL "/usr")
  message(STATUS "CMAKE_INSTALL_PREFIX is ${CMAKE_INSTALL_PREFIX}: a .deb made from this tree "
                 "would look for its data there; configure with -DCMAKE_INSTALL_PREFIX=/usr")
endif()

# The first changelog entry has to name the package version.
file(STRINGS ${PROJECT_SOURCE_DIR}/packaging/changelog changelog_head LIMIT_COUNT 1)
set(MODEL6284_PACKAGE_VERSION ${PROJECT_VERSION}-${MODEL6284_PACKAGE_RELEASE})
if(NOT changelog_head MATCHES "^${MODEL6284_PACKAGE_NAME} \\(${MODEL6284_PACKAGE_VERSION}\\) ")
  message(WARNING "packaging/changelog does not start with version ${MODEL6284_PACKAGE_VERSION}: "
                  "add an entry for it")
endif()

set(CPACK_PACKAGE_NAME ${MODEL6284_PACKAGE_NAME})
set(CPACK_PACKAGE_VENDOR "The model 6284 software developers")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT ${MODEL6284_PACKAGE_CONTACT})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "model 6284 frequency counter software")
# Lines of the extended description stay under 80 columns, as Debian's tools show them.
set(CPACK_PACKAGE_DESCRIPTION
    "The desktop software of the model 6284 universal frequency counter/timer:
the front panel (model6284-ap), which configures the counter, takes
continuous readings with statistics and a trend graph and keeps them in
record files; model6284-records, which reads and exports those records;
a VISA library for USB-TMC, GPIB and TCP/IP (VXI-11, HiSLIP, raw sockets)
with the visa-query tool; the spreadsheet logging library with its
command-line front end meterlog-cli; the device list widget; the office
launcher model6284-load; and counter-sim, a simulated counter for trying
all of it without an instrument.")
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_GENERATOR DEB)
set(CPACK_SOURCE_GENERATOR "")

set(CPACK_DEBIAN_PACKAGE_RELEASE ${MODEL6284_PACKAGE_RELEASE})
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER ${MODEL6284_PACKAGE_CONTACT})
set(CPACK_DEBIAN_PACKAGE_SECTION electronics)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE ${MODEL6284_MAKER_URL})
# Dependencies come from the libraries the programs link. Our own libraries are in the package:
# dpkg-shlibdeps (run in the staging root) finds them there, and the shlibs file generated for them
# lets other packages depend on them.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS
    ${CPACK_PACKAGING_INSTALL_PREFIX}/${CMAKE_INSTALL_LIBDIR})
string(REGEX REPLACE "^/" "" CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS
       "${CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS}")
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS_POLICY ">=")
# Our own maintainer scripts take the place of CPack's, which call ldconfig directly: the ldconfig
# trigger does that, and the scripts apply the udev rule to instruments already plugged in.
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA
    ${PROJECT_SOURCE_DIR}/packaging/triggers ${PROJECT_SOURCE_DIR}/packaging/postinst
    ${PROJECT_SOURCE_DIR}/packaging/postrm)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)

include(CPack)
