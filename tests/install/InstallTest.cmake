# The installed package as a host sees it. Run with cmake -P and
#   -DSTEP=install    install the build into PREFIX and check what is there
#   -DSTEP=cmake      build and run a consumer through find_package(Scrivel)
#                     (-DWIDGETS=OFF: components core and sim, with Qt
#                     kept out of the search, so that finding it would fail)
#   -DSTEP=pkgconfig  build and run the same consumer through pkg-config,
#                     with the compiler's own default standard
# and -DBUILD_DIR, -DSOURCE_DIR (this folder), -DWORK_DIR (scratch),
# -DCXX (the compiler of the build), -DCXX_FLAGS (its sanitizer flags),
# -DWIDGETS (ON when the widget library was built), -DGENERATOR.
cmake_minimum_required(VERSION 3.25)
set(PREFIX ${WORK_DIR}/prefix)

function(run)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT rc EQUAL 0)
    string(REPLACE ";" " " line "${ARGN}")
    message(FATAL_ERROR "failed (${rc}): ${line}\n${out}\n${err}")
  endif()
  set(RUN_OUTPUT "${out}" PARENT_SCOPE)
endfunction()

if(STEP STREQUAL "install")
  file(REMOVE_RECURSE ${WORK_DIR})
  run(${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${PREFIX})
  # Where GNUInstallDirs put the libraries differs between systems.
  file(GLOB_RECURSE configs ${PREFIX}/*/ScrivelConfig.cmake)
  file(GLOB_RECURSE pcs ${PREFIX}/*/scrivel.pc)
  list(LENGTH configs nconfigs)
  list(LENGTH pcs npcs)
  if(NOT nconfigs EQUAL 1 OR NOT npcs EQUAL 1)
    message(FATAL_ERROR "package files missing: '${configs}' '${pcs}'")
  endif()
  set(expected
    bin/scrivel
    include/scrivel/ScrivelControl.h
    include/scrivel/ScrivelSimulator.h
    share/man/man1/scrivel.1
    share/scrivel/Scrivel.ini
    share/scrivel/udev/70-scrivel.rules)
  if(WIDGETS)
    list(APPEND expected include/scrivel/Scrivel.h bin/scrivel-demo share/man/man1/scrivel-demo.1)
  endif()
  # The browser bridge's client, demo page and user unit, when it was built.
  if(EXISTS ${BUILD_DIR}/tools/scrivel-serve.service)
    list(APPEND expected share/scrivel/web/scrivel.js share/scrivel/web/scrivel.d.ts
                         share/scrivel/web/index.html lib/systemd/user/scrivel-serve.service)
  endif()
  foreach(f ${expected})
    if(NOT EXISTS ${PREFIX}/${f})
      message(FATAL_ERROR "not installed: ${f}")
    endif()
  endforeach()
  # Only the public headers: a host must not need the library's sources.
  file(GLOB_RECURSE headers RELATIVE ${PREFIX}/include ${PREFIX}/include/*)
  foreach(h ${headers})
    if(NOT h MATCHES "^scrivel/[A-Za-z]+\\.h$")
      message(FATAL_ERROR "unexpected header installed: ${h}")
    endif()
  endforeach()
  run(${PREFIX}/bin/scrivel --help)
elseif(STEP STREQUAL "cmake")
  set(build ${WORK_DIR}/cmake-consumer-${WIDGETS})
  if(WIDGETS)
    set(no_qt OFF)
  else()
    set(no_qt ON)
  endif()
  file(REMOVE_RECURSE ${build})
  run(${CMAKE_COMMAND} -S ${SOURCE_DIR}/consumer -B ${build} -G ${GENERATOR}
    -DCMAKE_CXX_COMPILER=${CXX}
    "-DCMAKE_CXX_FLAGS=${CXX_FLAGS}"
    "-DCMAKE_EXE_LINKER_FLAGS=${CXX_FLAGS}"
    -DCMAKE_PREFIX_PATH=${PREFIX}
    -DCMAKE_FIND_USE_PACKAGE_REGISTRY=OFF
    -DCONSUMER_WIDGETS=${WIDGETS}
    -DCMAKE_DISABLE_FIND_PACKAGE_Qt6=${no_qt})
  run(${CMAKE_COMMAND} --build ${build})
  run(${build}/consumer)
elseif(STEP STREQUAL "pkgconfig")
  file(GLOB_RECURSE pcs ${PREFIX}/*/scrivel.pc)
  get_filename_component(pcdir "${pcs}" DIRECTORY)
  set(modules scrivel-sim scrivel)
  set(defines "")
  if(WIDGETS)
    set(modules scrivel-sim scrivel-widgets)
    set(defines -DCONSUMER_WIDGETS=1)
  endif()
  set(ENV{PKG_CONFIG_PATH} ${pcdir})
  # A shared library keeps what it links to itself: its users need none of
  # those packages' development files, so its .pc requires none (pkg-config
  # reads Requires.private for --cflags too, and fails where one is missing).
  file(GLOB shared ${pcdir}/../libscrivel.so)
  if(shared)
    run(pkg-config --print-requires-private scrivel)
    string(STRIP "${RUN_OUTPUT}" private)
    if(NOT private STREQUAL "")
      message(FATAL_ERROR "the shared build's scrivel.pc requires privately: ${private}")
    endif()
  endif()
  run(pkg-config --cflags --libs ${modules})
  string(STRIP "${RUN_OUTPUT}" flags)
  separate_arguments(flags UNIX_COMMAND "${flags}")
  separate_arguments(extra UNIX_COMMAND "${CXX_FLAGS}")
  file(MAKE_DIRECTORY ${WORK_DIR}/pc-consumer)
  # Each public header compiles on its own, from the prefix alone.
  file(GLOB headers ${PREFIX}/include/scrivel/*.h)
  foreach(h ${headers})
    run(${CXX} ${extra} ${flags} -fsyntax-only -x c++ ${h})
  endforeach()
  run(${CXX} ${extra} ${defines} ${SOURCE_DIR}/consumer/main.cpp ${flags}
      -o ${WORK_DIR}/pc-consumer/consumer)
  # A shared build in a prefix the loader does not search, as a packager's
  # staging folder is.
  run(pkg-config --variable=libdir scrivel)
  string(STRIP "${RUN_OUTPUT}" libdir)
  set(ENV{LD_LIBRARY_PATH} ${libdir})
  run(${WORK_DIR}/pc-consumer/consumer)
else()
  message(FATAL_ERROR "unknown STEP '${STEP}'")
endif()
