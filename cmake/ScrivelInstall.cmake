# Installation: the libraries with their public headers, a CMake package and
# pkg-config files, the tools, the man page and the example configuration.
#
# The libraries are shared unless BUILD_SHARED_LIBS is OFF. The public classes
# carry their data members in the headers, so any change to them changes the
# binary interface; while the version is 0.x the soname carries the minor
# version (libscrivel.so.0.1), so a host stays with the build it was linked
# against until it is rebuilt. The installed programs find the libraries
# through a relative RPATH. A static build keeps a host on exactly that build.
#
# Each component has its own export set, so find_package(Scrivel COMPONENTS
# core) loads neither the widget's targets nor Qt.
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

set(SCRIVEL_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/Scrivel)

set(scrivel_libraries scrivel_core)
set(SCRIVEL_INSTALL_SIM FALSE)
set(SCRIVEL_INSTALL_WIDGETS FALSE)
if(TARGET scrivel_sim)
  list(APPEND scrivel_libraries scrivel_sim)
  set(SCRIVEL_INSTALL_SIM TRUE)
endif()
if(TARGET scrivel_widgets)
  list(APPEND scrivel_libraries scrivel_widgets)
  set(SCRIVEL_INSTALL_WIDGETS TRUE)
endif()

set_target_properties(scrivel_core PROPERTIES EXPORT_NAME core)
if(SCRIVEL_INSTALL_SIM)
  set_target_properties(scrivel_sim PROPERTIES EXPORT_NAME sim)
endif()
if(SCRIVEL_INSTALL_WIDGETS)
  set_target_properties(scrivel_widgets PROPERTIES EXPORT_NAME widgets)
endif()
foreach(lib ${scrivel_libraries})
  target_include_directories(${lib} INTERFACE $<INSTALL_INTERFACE:${CMAKE_INSTALL_INCLUDEDIR}>)
  if(BUILD_SHARED_LIBS)
    set_target_properties(${lib} PROPERTIES
      VERSION ${PROJECT_VERSION}
      SOVERSION ${PROJECT_VERSION_MAJOR}.${PROJECT_VERSION_MINOR})
  endif()
endforeach()

set(SCRIVEL_COMPONENTS "")
foreach(lib ${scrivel_libraries})
  get_target_property(component ${lib} EXPORT_NAME)
  list(APPEND SCRIVEL_COMPONENTS ${component})
  string(SUBSTRING ${component} 0 1 first)
  string(TOUPPER ${first} first)
  string(SUBSTRING ${component} 1 -1 rest)
  install(TARGETS ${lib}
    EXPORT Scrivel${first}${rest}Targets
    ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR}
    LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
    RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  install(EXPORT Scrivel${first}${rest}Targets NAMESPACE Scrivel:: DESTINATION ${SCRIVEL_CMAKE_DIR})
endforeach()

# Public headers: only those whose library is built. They include nothing
# from src/, so an installed prefix is all a host needs.
file(GLOB scrivel_headers ${PROJECT_SOURCE_DIR}/include/scrivel/*.h)
if(NOT SCRIVEL_INSTALL_WIDGETS)
  list(REMOVE_ITEM scrivel_headers ${PROJECT_SOURCE_DIR}/include/scrivel/Scrivel.h)
endif()
if(NOT SCRIVEL_INSTALL_SIM)
  list(REMOVE_ITEM scrivel_headers ${PROJECT_SOURCE_DIR}/include/scrivel/ScrivelSimulator.h)
endif()
install(FILES ${scrivel_headers} DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/scrivel)

# What the libraries link privately reaches a host only when they are static:
# the package then finds it too, and the pkg-config files require it.
set(SCRIVEL_FIND_PRIVATE "")
set(SCRIVEL_PC_REQUIRES "")
set(SCRIVEL_PC_REQUIRES_PRIVATE "")
get_target_property(core_links scrivel_core_objects LINK_LIBRARIES)
# (pkg-config reads Requires.private for --cflags as well, so a shared build
# names libpng nowhere: its users need no libpng headers.)
if("PNG::PNG" IN_LIST core_links AND NOT BUILD_SHARED_LIBS)
  string(APPEND SCRIVEL_FIND_PRIVATE "find_dependency(PNG)\n")
  set(SCRIVEL_PC_REQUIRES "libpng")
endif()

# The same holds for libcrypto, libevdev and libudev: a shared library
# names none of them, so its users need none of their development files.
if("OpenSSL::Crypto" IN_LIST core_links AND NOT BUILD_SHARED_LIBS)
  string(APPEND SCRIVEL_FIND_PRIVATE "find_dependency(OpenSSL 3 COMPONENTS Crypto)\n")
  string(APPEND SCRIVEL_PC_REQUIRES " libcrypto")
endif()
# The pkg-config modules linked as PkgConfig::<PREFIX>, recreated the same way.
foreach(module libevdev:LIBEVDEV libudev:LIBUDEV)
  string(REPLACE ":" ";" module ${module})
  list(GET module 0 pc_name)
  list(GET module 1 pc_prefix)
  if("PkgConfig::${pc_prefix}" IN_LIST core_links AND NOT BUILD_SHARED_LIBS)
    if(NOT SCRIVEL_FIND_PRIVATE MATCHES "find_dependency\\(PkgConfig\\)")
      string(APPEND SCRIVEL_FIND_PRIVATE "find_dependency(PkgConfig)\n")
    endif()
    string(APPEND SCRIVEL_FIND_PRIVATE
      "pkg_check_modules(${pc_prefix} REQUIRED IMPORTED_TARGET ${pc_name})\n")
    string(JOIN " " SCRIVEL_PC_REQUIRES ${SCRIVEL_PC_REQUIRES} ${pc_name})
  endif()
endforeach()

configure_package_config_file(${PROJECT_SOURCE_DIR}/cmake/ScrivelConfig.cmake.in
  ${PROJECT_BINARY_DIR}/ScrivelConfig.cmake
  INSTALL_DESTINATION ${SCRIVEL_CMAKE_DIR})
# Until 1.0 a minor version may break the interface, so only the same
# minor version counts as compatible.
write_basic_package_version_file(${PROJECT_BINARY_DIR}/ScrivelConfigVersion.cmake
  COMPATIBILITY SameMinorVersion)
install(FILES ${PROJECT_BINARY_DIR}/ScrivelConfig.cmake
              ${PROJECT_BINARY_DIR}/ScrivelConfigVersion.cmake
  DESTINATION ${SCRIVEL_CMAKE_DIR})

# pkg-config files locate the prefix from their own place, so they stay right
# when the prefix is chosen at install time (cmake --install --prefix).
if(IS_ABSOLUTE "${CMAKE_INSTALL_LIBDIR}")
  set(SCRIVEL_PC_PREFIX "${CMAKE_INSTALL_PREFIX}")
  set(SCRIVEL_PC_LIBDIR "${CMAKE_INSTALL_LIBDIR}")
else()
  file(RELATIVE_PATH pc_to_prefix "/scrivel-root/${CMAKE_INSTALL_LIBDIR}/pkgconfig" "/scrivel-root")
  string(REGEX REPLACE "/$" "" pc_to_prefix "${pc_to_prefix}")
  set(SCRIVEL_PC_PREFIX "\${pcfiledir}/${pc_to_prefix}")
  set(SCRIVEL_PC_LIBDIR "\${prefix}/${CMAKE_INSTALL_LIBDIR}")
endif()
if(IS_ABSOLUTE "${CMAKE_INSTALL_INCLUDEDIR}")
  set(SCRIVEL_PC_INCLUDEDIR "${CMAKE_INSTALL_INCLUDEDIR}")
else()
  set(SCRIVEL_PC_INCLUDEDIR "\${prefix}/${CMAKE_INSTALL_INCLUDEDIR}")
endif()
# A static library leaves its thread dependency to whoever links it.
set(SCRIVEL_PC_THREADS "")
if(NOT BUILD_SHARED_LIBS)
  set(SCRIVEL_PC_THREADS "-pthread")
endif()
set(scrivel_pc_files scrivel)
if(SCRIVEL_INSTALL_SIM)
  list(APPEND scrivel_pc_files scrivel-sim)
endif()
if(SCRIVEL_INSTALL_WIDGETS)
  list(APPEND scrivel_pc_files scrivel-widgets)
endif()
foreach(pc ${scrivel_pc_files})
  configure_file(${PROJECT_SOURCE_DIR}/cmake/${pc}.pc.in ${PROJECT_BINARY_DIR}/${pc}.pc @ONLY)
  install(FILES ${PROJECT_BINARY_DIR}/${pc}.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
endforeach()

# The programs.
set(scrivel_programs "")
set(scrivel_libdir_is_system FALSE)
if("${CMAKE_INSTALL_FULL_LIBDIR}" IN_LIST CMAKE_PLATFORM_IMPLICIT_LINK_DIRECTORIES OR
   "${CMAKE_INSTALL_FULL_LIBDIR}" IN_LIST CMAKE_CXX_IMPLICIT_LINK_DIRECTORIES)
  set(scrivel_libdir_is_system TRUE)
endif()
foreach(program scrivel scrivel-demo)
  if(TARGET ${program})
    list(APPEND scrivel_programs ${program})
    # No RPATH where the loader looks anyway (a /usr install, as a
    # distribution's package is): it would only override the system's order.
    if(BUILD_SHARED_LIBS AND NOT scrivel_libdir_is_system)
      file(RELATIVE_PATH bin_to_lib "/scrivel-root/${CMAKE_INSTALL_BINDIR}"
           "/scrivel-root/${CMAKE_INSTALL_LIBDIR}")
      set_target_properties(${program} PROPERTIES INSTALL_RPATH "$ORIGIN/${bin_to_lib}")
    endif()
  endif()
endforeach()
if(scrivel_programs)
  install(TARGETS ${scrivel_programs} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
endif()

# Examples for the system's administrator: the configuration file with every
# key at its default, and device permissions for pads.
install(FILES ${PROJECT_SOURCE_DIR}/doc/Scrivel.ini
  DESTINATION ${CMAKE_INSTALL_DATADIR}/scrivel)
install(FILES ${PROJECT_SOURCE_DIR}/doc/70-scrivel.rules
  DESTINATION ${CMAKE_INSTALL_DATADIR}/scrivel/udev)

# The manual page, made from the tool's own help texts when the tool is built.
if(TARGET scrivel)
  set(scrivel_man ${PROJECT_BINARY_DIR}/man/scrivel.1)
  set(run_tool "")
  if(SCRIVEL_SANITIZE STREQUAL "thread")
    # ThreadSanitizer needs an address space without randomisation on some
    # kernels; the tests get the same treatment from ./run.
    set(run_tool setarch ${CMAKE_HOST_SYSTEM_PROCESSOR} -R)
  endif()
  add_custom_command(OUTPUT ${scrivel_man}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${PROJECT_BINARY_DIR}/man
    COMMAND ${run_tool} $<TARGET_FILE:scrivel> help --man > ${scrivel_man}
    DEPENDS scrivel
    COMMENT "Writing the manual page scrivel.1")
  add_custom_target(scrivel_man ALL DEPENDS ${scrivel_man})
  install(FILES ${scrivel_man} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
endif()
if(TARGET scrivel-demo)
  # The demo's manual page, made from its --help (which needs no display).
  set(demo_man ${PROJECT_BINARY_DIR}/man/scrivel-demo.1)
  add_custom_command(OUTPUT ${demo_man}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${PROJECT_BINARY_DIR}/man
    # A sanitised build checks for leaks at exit, which --help has no need of.
    COMMAND ${CMAKE_COMMAND} -E env ASAN_OPTIONS=detect_leaks=0
            ${CMAKE_COMMAND} -DPROGRAM=$<TARGET_FILE:scrivel-demo> -DNAME=scrivel-demo
            "-DSUMMARY=the Scrivel signature widget in a window" -DVERSION=${PROJECT_VERSION}
            -DOUT=${demo_man} -P ${PROJECT_SOURCE_DIR}/cmake/HelpToMan.cmake
    DEPENDS scrivel-demo ${PROJECT_SOURCE_DIR}/cmake/HelpToMan.cmake
    COMMENT "Writing the manual page scrivel-demo.1")
  add_custom_target(scrivel_demo_man ALL DEPENDS ${demo_man})
  install(FILES ${demo_man} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
endif()
