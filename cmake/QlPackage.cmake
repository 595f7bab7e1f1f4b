# The installed package (cmake --install build --prefix P): the platform
# library and the images in P/lib (the images are found beside
# libqlplatform.so, as in the build's image directory), the programs in P/bin,
# the public headers in P/include, a CMake package (find_package(QlDriverSet)
# gives QlDriverSet::platform) and a pkg-config file (qldriverset).
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

# The deliverables and the platform library; those this build does not make
# are left out.
set(QL_INSTALLED_LIBRARIES qlplatform qlicd qlbkqxdx qlbkqxmp qlbkqxnt qlbkqxut qlbkqdrw qlbkqxkx QLBKQTAB qloglgfx)
# Every program a user runs.
set(QL_INSTALLED_PROGRAMS qlinstall qldemo qldesktop qlmaxhost qlstress qltab QLBREVANEINIT qlbkqrmv)
foreach(target ${QL_INSTALLED_LIBRARIES})
  if(TARGET ${target})
    set_target_properties(${target} PROPERTIES INSTALL_RPATH "$ORIGIN")
    install(TARGETS ${target} LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR})
  endif()
endforeach()
# What the install puts in place, and nothing else, built by one target:
# cmake --build --preset default --target qldriverset.
add_custom_target(qldriverset)
foreach(target ${QL_INSTALLED_LIBRARIES} ${QL_INSTALLED_PROGRAMS})
  if(TARGET ${target})
    add_dependencies(qldriverset ${target})
  endif()
endforeach()
file(RELATIVE_PATH QL_BIN_TO_LIB /prefix/${CMAKE_INSTALL_BINDIR} /prefix/${CMAKE_INSTALL_LIBDIR})
foreach(target ${QL_INSTALLED_PROGRAMS})
  if(TARGET ${target})
    set_target_properties(${target} PROPERTIES INSTALL_RPATH "$ORIGIN/${QL_BIN_TO_LIB}")
    install(TARGETS ${target} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  endif()
endforeach()

foreach(glob ${QL_PUBLIC_HEADER_GLOBS})
  get_filename_component(dir ${glob} DIRECTORY)
  get_filename_component(name ${dir} NAME)
  install(DIRECTORY ${dir}/ DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/${name} FILES_MATCHING PATTERN "*.h")
endforeach()

set(QL_PACKAGE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/QlDriverSet)
configure_package_config_file(${PROJECT_SOURCE_DIR}/cmake/QlDriverSetConfig.cmake.in
  ${CMAKE_BINARY_DIR}/package/QlDriverSetConfig.cmake
  INSTALL_DESTINATION ${QL_PACKAGE_DIR}
  PATH_VARS CMAKE_INSTALL_LIBDIR CMAKE_INSTALL_INCLUDEDIR)
install(FILES ${CMAKE_BINARY_DIR}/package/QlDriverSetConfig.cmake DESTINATION ${QL_PACKAGE_DIR})

# The pkg-config file finds the prefix from its own place.
file(RELATIVE_PATH QL_PC_PREFIX /prefix/${CMAKE_INSTALL_LIBDIR}/pkgconfig /prefix)
string(REGEX REPLACE "/$" "" QL_PC_PREFIX "${QL_PC_PREFIX}")
configure_file(${PROJECT_SOURCE_DIR}/cmake/qldriverset.pc.in ${CMAKE_BINARY_DIR}/package/qldriverset.pc @ONLY)
install(FILES ${CMAKE_BINARY_DIR}/package/qldriverset.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
