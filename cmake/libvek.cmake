# libvek: the C API (player/vek_api.cpp) over the session layer, as a
# versioned shared library that exports the vek_ calls only and as a static
# library that holds every object it needs; with its headers, a pkg-config
# file and a CMake package (target vek::vek).

set(vek_api_sources ${PROJECT_SOURCE_DIR}/player/vek_api.cpp)
set(vek_public_headers ${PROJECT_SOURCE_DIR}/include/vek/vek.h ${PROJECT_SOURCE_DIR}/include/vek/vek.hpp)
# Only the C API leaves the shared library.
set(vek_export_map ${PROJECT_SOURCE_DIR}/cmake/libvek.map)

set_source_files_properties(${vek_api_sources} PROPERTIES COMPILE_DEFINITIONS VEK_VERSION_STRING="${PROJECT_VERSION}")

add_library(vek_shared SHARED ${vek_api_sources})
target_compile_options(vek_shared PRIVATE ${VEK_WARNINGS})
target_include_directories(vek_shared
  PUBLIC $<BUILD_INTERFACE:${PROJECT_SOURCE_DIR}/include> $<INSTALL_INTERFACE:${CMAKE_INSTALL_INCLUDEDIR}>
  PRIVATE ${PROJECT_SOURCE_DIR})
target_link_libraries(vek_shared PRIVATE vek_player)
target_link_options(vek_shared PRIVATE -Wl,--version-script=${vek_export_map} -Wl,--no-undefined)
set_target_properties(vek_shared PROPERTIES
  OUTPUT_NAME vek
  EXPORT_NAME vek
  VERSION ${PROJECT_VERSION}
  SOVERSION ${PROJECT_VERSION_MAJOR}
  LINK_DEPENDS ${vek_export_map})

# The static library carries the objects of every library below the API, so
# a program links it alone (plus the system libraries vek.pc names).
set(vek_internal_libraries vek_player vek_driver vek_format vek_audio vek_engine vek_card vek_machine)
set(vek_internal_objects)
foreach(lib IN LISTS vek_internal_libraries)
  list(APPEND vek_internal_objects $<TARGET_OBJECTS:${lib}>)
endforeach()
add_library(vek_static STATIC ${vek_api_sources} ${vek_internal_objects})
target_compile_options(vek_static PRIVATE ${VEK_WARNINGS})
target_include_directories(vek_static
  PUBLIC $<BUILD_INTERFACE:${PROJECT_SOURCE_DIR}/include> $<INSTALL_INTERFACE:${CMAKE_INSTALL_INCLUDEDIR}>
  PRIVATE ${PROJECT_SOURCE_DIR})
target_link_libraries(vek_static PRIVATE vek_player)
set_target_properties(vek_static PROPERTIES OUTPUT_NAME vek)

install(FILES ${vek_public_headers} DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/vek)
install(TARGETS vek_shared EXPORT vekTargets
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
  RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR}
  INCLUDES DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
install(TARGETS vek_static ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR})

# pkg-config: what a static link needs beyond libvek.a itself.
set(VEK_PC_REQUIRES_PRIVATE "soxr")
set(VEK_PC_LIBS_PRIVATE "-lstdc++ -lm")
foreach(lib IN LISTS CMAKE_DL_LIBS)
  string(APPEND VEK_PC_LIBS_PRIVATE " -l${lib}")
endforeach()
# The file finds the prefix from its own place, so that it holds wherever
# `cmake --install --prefix` puts it.
file(RELATIVE_PATH VEK_PC_PREFIX /root/${CMAKE_INSTALL_LIBDIR}/pkgconfig /root)
configure_file(${PROJECT_SOURCE_DIR}/cmake/vek.pc.in ${PROJECT_BINARY_DIR}/vek.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/vek.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)

include(CMakePackageConfigHelpers)
set(vek_cmake_dir ${CMAKE_INSTALL_LIBDIR}/cmake/vek)
install(EXPORT vekTargets NAMESPACE vek:: DESTINATION ${vek_cmake_dir})
configure_package_config_file(${PROJECT_SOURCE_DIR}/cmake/vekConfig.cmake.in
  ${PROJECT_BINARY_DIR}/vekConfig.cmake INSTALL_DESTINATION ${vek_cmake_dir})
write_basic_package_version_file(${PROJECT_BINARY_DIR}/vekConfigVersion.cmake
  VERSION ${PROJECT_VERSION} COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/vekConfig.cmake ${PROJECT_BINARY_DIR}/vekConfigVersion.cmake
  DESTINATION ${vek_cmake_dir})
