# The install tree and the Debian package:
#   bin/                      vox, ctlsetup, regsvr, dispcall, vocaproof-locks, Startdesk (a link)
#   lib/vocaproof/            the modules vocaproof.so and Voxbridge.so
#   lib/libvp_platform.a      the component layer applications create objects with
#   lib/libvocaproof-kit.so.1 the kit library (vp::kit::Kit), with its links .so and .so.<version>
#   include/vocaproof/vp/     the headers of the component layer, of VoxEngine and of the kit
#                             (vp/kit/ and the vp/sphericity/sphericity.h they include)
#   lib/cmake/Vocaproof/      find_package(Vocaproof): Vocaproof::Vocaproof and Vocaproof::kit
#   lib/pkgconfig/vocaproof.pc, vocaproof-kit.pc
#   lib/systemd/user/         vocaproof-locks.service
#   share/vocaproof/ml1.text  the model list a working folder starts from
#   share/vocaproof/calibration.text  the calibrated scorer's parameters and cohort
#   share/vocaproof/kit/      the starter panel's kit folder (cmake/vp_kit.cmake) and
#                             Startdesk itself (installed by panel/)
#   share/man/man1/vox.1
#   lib/python3/dist-packages/vocaproof/   the Python package (python/), when pybind11 is found;
#                             the folder is the interpreter's own site folder below the prefix
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

set(VP_INSTALL_MODULEDIR "${CMAKE_INSTALL_LIBDIR}/vocaproof")
set(VP_INSTALL_DATADIR "${CMAKE_INSTALL_DATADIR}/vocaproof")
set(VP_INSTALL_CMAKEDIR "${CMAKE_INSTALL_LIBDIR}/cmake/Vocaproof")

install(TARGETS vocaproof Voxbridge LIBRARY DESTINATION ${VP_INSTALL_MODULEDIR})
install(TARGETS vox ctlsetup regsvr dispcall RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES tools/vox/vox.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES engine/model/ml1.text engine/calibration/calibration.text DESTINATION ${VP_INSTALL_DATADIR})
include(cmake/vp_kit.cmake)

# The application interface: an imported target over the component layer and
# the public headers of the component layer and of VoxEngine.
install(DIRECTORY platform/include/vp/platform client/include/vp/voxbridge
        DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/vocaproof/vp)
add_library(vp_application_interface INTERFACE)
set_target_properties(vp_application_interface PROPERTIES EXPORT_NAME Vocaproof)
target_link_libraries(vp_application_interface INTERFACE vp_platform)
target_include_directories(vp_application_interface INTERFACE
  $<INSTALL_INTERFACE:${CMAKE_INSTALL_INCLUDEDIR}/vocaproof>)
install(TARGETS vp_application_interface vp_platform EXPORT VocaproofTargets
        ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR}
        INCLUDES DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/vocaproof)

# The kit library: libvocaproof-kit.so and its headers, exported as
# Vocaproof::kit. Its public headers include sphericity.h and nlohmann/json.hpp
# (found by the package's config file); nothing else of the build.
install(DIRECTORY kit/include/vp/kit DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/vocaproof/vp
        FILES_MATCHING PATTERN "*.h")
install(FILES engine/sphericity/include/vp/sphericity/sphericity.h
        DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/vocaproof/vp/sphericity)
install(TARGETS vp_kit_shared EXPORT VocaproofTargets
        LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR})
install(EXPORT VocaproofTargets NAMESPACE Vocaproof:: DESTINATION ${VP_INSTALL_CMAKEDIR})
configure_package_config_file(cmake/VocaproofConfig.cmake.in "${PROJECT_BINARY_DIR}/VocaproofConfig.cmake"
  INSTALL_DESTINATION ${VP_INSTALL_CMAKEDIR}
  PATH_VARS VP_INSTALL_MODULEDIR VP_INSTALL_DATADIR)
write_basic_package_version_file("${PROJECT_BINARY_DIR}/VocaproofConfigVersion.cmake"
  COMPATIBILITY SameMajorVersion)
install(FILES "${PROJECT_BINARY_DIR}/VocaproofConfig.cmake" "${PROJECT_BINARY_DIR}/VocaproofConfigVersion.cmake"
        DESTINATION ${VP_INSTALL_CMAKEDIR})
# The .pc file finds its prefix from its own place, so the same file serves
# `cmake --install --prefix P` and the package (prefix /usr).
file(RELATIVE_PATH VP_PC_TO_PREFIX "/prefix/${CMAKE_INSTALL_LIBDIR}/pkgconfig" "/prefix")
string(REGEX REPLACE "/$" "" VP_PC_TO_PREFIX "${VP_PC_TO_PREFIX}")
configure_file(cmake/vocaproof.pc.in "${PROJECT_BINARY_DIR}/vocaproof.pc" @ONLY)
configure_file(cmake/vocaproof-kit.pc.in "${PROJECT_BINARY_DIR}/vocaproof-kit.pc" @ONLY)
install(FILES "${PROJECT_BINARY_DIR}/vocaproof.pc" "${PROJECT_BINARY_DIR}/vocaproof-kit.pc"
        DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)

# cpack -G DEB: one package with the same tree.
set(CPACK_PACKAGE_NAME vocaproof)
# The whole product version (four parts): CPack would otherwise take only
# major.minor.patch, and the package would not say what `vox --version` says.
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
set(CPACK_PACKAGE_VENDOR "Vocaproof")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Speaker verification kit: engine, client engine, vox command")
set(CPACK_PACKAGE_CONTACT "Vocaproof developers <support@vocaproof.invalid>")
set(CPACK_DEBIAN_PACKAGE_SECTION sound)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
# libpq5 although no file of the package links it: the kit loads libpq.so.5
# when a PostgreSQL store is opened (vox --store postgresql://...).
set(CPACK_DEBIAN_PACKAGE_DEPENDS
    "libsndfile1, libresample1, libpugixml1v5, libasound2, libglib2.0-0, libsqlite3-0, libpq5, libssl3, libqt6widgets6, libqt6gui6, libqt6core6, libstdc++6, libc6")
# The Python package vocaproof, when the binding is built.
if(VP_PYTHON_PACKAGE_DEPENDS)
  string(APPEND CPACK_DEBIAN_PACKAGE_DEPENDS ", ${VP_PYTHON_PACKAGE_DEPENDS}")
endif()
# Building an application against the static component layer needs pugixml's
# development files, against the kit library nlohmann's JSON headers; running
# the kit needs neither.
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "libpugixml-dev, nlohmann-json3-dev, pkg-config, cmake")
# The kit library's shlibs file, and the ldconfig trigger that makes
# libvocaproof-kit.so.1 known on install and forgotten on removal.
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
# The client engine never writes into the package's folders; postrm removes
# the copy of a recording that earlier versions left there, and nothing else.
set(VP_PACKAGE_MODULEDIR "${CPACK_PACKAGING_INSTALL_PREFIX}/${VP_INSTALL_MODULEDIR}")
configure_file(cmake/debian/postrm.in "${PROJECT_BINARY_DIR}/debian/postrm" @ONLY
               FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA "${PROJECT_BINARY_DIR}/debian/postrm")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
include(CPack)
