# Installs the build tree under a fresh prefix and builds a small program
# against the installed engine and loader, once through find_package and
# once through pkg-config, with nothing of the build or source tree on its
# paths; runs both on the sample pair and compares what each method found
# with the planned copies.
#   cmake -DBUILD=<build tree> -DWORK=<scratch folder> -DSOURCE=<source tree>
#         -DCXX=<C++ compiler> [-DFLAGS=<extra compile and link flags>]
#         -P checkLibrary.cmake
set(consumer ${SOURCE}/dist/consumer)
set(samples ${SOURCE}/samples)
set(prefix ${WORK}/prefix)

# Runs a command; its standard output in `out`.
function(run what)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "${what} failed (${rc}):\n${out}\n${err}")
  endif()
  set(out "${out}" PARENT_SCOPE)
endfunction()

file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK})
run("cmake --install" ${CMAKE_COMMAND} --install ${BUILD} --prefix ${prefix})

# The public headers (the matcher's, the solution list its solutions()
# hands out with the check and the large-buffer type it includes, the
# loader's), and none of the engine's inner ones.
foreach(h patternMatch.h doubleLists.h ZO_check.h ZO_hugePages.h ZO_largeBuffer.h imageLoad.h)
  if(NOT EXISTS ${prefix}/include/patternmatch/${h})
    message(FATAL_ERROR "not installed: include/patternmatch/${h}")
  endif()
endforeach()
file(GLOB_RECURSE inner RELATIVE ${prefix} ${prefix}/include/*abf* ${prefix}/include/*hsv*
     ${prefix}/include/*uchar* ${prefix}/include/*kod* ${prefix}/include/*kernels*)
if(inner)
  message(FATAL_ERROR "inner headers installed: ${inner}")
endif()

# What the program must print: the planned copies, each method in turn.
file(STRINGS ${samples}/occurrences.txt lines REGEX "^[0-9]")
set(expected "")
foreach(m abf kod naive)
  foreach(l ${lines})
    string(APPEND expected "${m} ${l}\n")
  endforeach()
endforeach()
set(args ${samples}/left.png ${samples}/target.png 10 10 40 40)

# find_package, with the package registries off: only the prefix is seen.
run("configuring the program" ${CMAKE_COMMAND} -S ${consumer} -B ${WORK}/with-cmake
    -DCMAKE_CXX_COMPILER=${CXX} "-DCMAKE_CXX_FLAGS=${FLAGS}" "-DCMAKE_EXE_LINKER_FLAGS=${FLAGS}"
    -DCMAKE_PREFIX_PATH=${prefix} -DPM_EXPECT_PREFIX=${prefix}
    -DCMAKE_FIND_USE_PACKAGE_REGISTRY=OFF -DCMAKE_FIND_USE_SYSTEM_PACKAGE_REGISTRY=OFF)
run("building the program with CMake" ${CMAKE_COMMAND} --build ${WORK}/with-cmake)
run("the program built with CMake" ${WORK}/with-cmake/pm_consumer ${args})
if(NOT out STREQUAL expected)
  message(FATAL_ERROR "the program built with CMake printed:\n${out}\nexpected:\n${expected}")
endif()

# pkg-config, finding patternmatch.pc in the prefix only.
file(GLOB_RECURSE pc ${prefix}/patternmatch.pc)
list(LENGTH pc n)
if(NOT n EQUAL 1)
  message(FATAL_ERROR "expected one patternmatch.pc under ${prefix}: ${pc}")
endif()
get_filename_component(pcdir ${pc} DIRECTORY)
run("pkg-config" ${CMAKE_COMMAND} -E env PKG_CONFIG_PATH=${pcdir}
    pkg-config --cflags --libs patternmatch)
string(STRIP "${out}" pcflags)
separate_arguments(pcflags UNIX_COMMAND "${pcflags}")
separate_arguments(extra UNIX_COMMAND "${FLAGS}")
string(FIND "${pcflags}" "-L${prefix}/" at)
if(at EQUAL -1)
  message(FATAL_ERROR "pkg-config does not point into ${prefix}: ${pcflags}")
endif()
file(MAKE_DIRECTORY ${WORK}/with-pkg-config)
run("building the program with pkg-config" ${CXX} -std=c++17 ${extra} ${consumer}/main.cpp
    ${pcflags} -o ${WORK}/with-pkg-config/pm_consumer)
run("the program built with pkg-config" ${WORK}/with-pkg-config/pm_consumer ${args})
if(NOT out STREQUAL expected)
  message(FATAL_ERROR "the program built with pkg-config printed:\n${out}\nexpected:\n${expected}")
endif()
message(STATUS "built and ran against ${prefix}: CMake and pkg-config")
