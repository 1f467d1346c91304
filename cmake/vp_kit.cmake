# Installs the kit folder of the starter panel as
# <prefix>/share/vocaproof/kit. The documents and samples are installed from
# the build tree's kit folder (docs/kit/CMakeLists.txt makes them); the setup
# step and the link to the client library depend on the install layout and
# are made here, in a staging folder, for it. The panel's own executable is
# installed by panel/.
set(VP_INSTALL_KITDIR "${VP_INSTALL_DATADIR}/kit")

foreach(folder IN ITEMS "SDK Introduction" "Help Documentation" "PME" "Requirements" "Redistribution"
                        "MaskedDemoDLL" "Samples (Applications)" "Programming Languages Samples"
                        "World Languages Samples")
  install(DIRECTORY "${VP_KIT_BUILD_DIR}/${folder}" DESTINATION "${VP_INSTALL_KITDIR}")
endforeach()

set(kit_stage "${PROJECT_BINARY_DIR}/kit-install-stage")
file(RELATIVE_PATH VP_KIT_VOX_FROM_SETUP "${CMAKE_INSTALL_FULL_DATADIR}/vocaproof/kit/Commontoall"
     "${CMAKE_INSTALL_FULL_BINDIR}/vox")
configure_file(docs/kit/setupcommon.in "${kit_stage}/Commontoall/setupcommon" @ONLY NEWLINE_STYLE UNIX
               FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE
                                WORLD_READ WORLD_EXECUTE)
file(RELATIVE_PATH kit_client_link "${CMAKE_INSTALL_FULL_DATADIR}/vocaproof/kit/MaskedDemoDLL1"
     "${CMAKE_INSTALL_FULL_LIBDIR}/vocaproof/Voxbridge.so")
file(MAKE_DIRECTORY "${kit_stage}/MaskedDemoDLL1")
file(CREATE_LINK "${kit_client_link}" "${kit_stage}/MaskedDemoDLL1/Voxbridge.so" SYMBOLIC)
install(DIRECTORY "${kit_stage}/" DESTINATION "${VP_INSTALL_KITDIR}" USE_SOURCE_PERMISSIONS)
