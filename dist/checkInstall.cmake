# Installs the build tree under a fresh prefix (left in <WORK>/prefix for
# the tests that run the installed programs) and packs it with CPack; fails
# unless both hold the programs, the manual pages, the desktop entry, the
# icon, the sample pair, the libraries and the package's documents in their
# usual places. With LINTIAN, also fails on any error or warning lintian
# gives the package.
#   cmake -DBUILD=<build tree> -DWORK=<scratch folder> [-DLINTIAN=<lintian>]
#         -P checkInstall.cmake
set(expected
  bin/patternmatch
  bin/pmfind
  share/man/man1/patternmatch.1.gz
  share/man/man1/pmfind.1.gz
  share/applications/patternmatch.desktop
  share/icons/hicolor/scalable/apps/patternmatch.svg
  share/patternmatch/left.png
  share/patternmatch/target.png
  share/doc/patternmatch/copyright
  share/doc/patternmatch/changelog.Debian.gz
  include/patternmatch/patternMatch.h
  include/patternmatch/imageLoad.h
  lib/python3/dist-packages/patternmatch/__init__.py
  lib/python3/dist-packages/patternmatch/dask.py)

file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK})
execute_process(COMMAND ${CMAKE_COMMAND} --install ${BUILD} --prefix ${WORK}/prefix
                RESULT_VARIABLE rc OUTPUT_QUIET)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "cmake --install failed: ${rc}")
endif()
foreach(f ${expected})
  if(NOT EXISTS ${WORK}/prefix/${f})
    message(FATAL_ERROR "not installed: ${f}")
  endif()
endforeach()
foreach(p bin/patternmatch bin/pmfind)
  execute_process(COMMAND ${WORK}/prefix/${p} --version RESULT_VARIABLE rc OUTPUT_VARIABLE out)
  if(NOT rc EQUAL 0 OR out STREQUAL "")
    message(FATAL_ERROR "${p} --version: status ${rc}, output '${out}'")
  endif()
endforeach()

# The plot module is found from the installed program's folder.
execute_process(COMMAND ${WORK}/prefix/bin/pmfind --compare --rect 0,0,4,4 --plot ${WORK}/plot.svg
                        ${WORK}/prefix/share/patternmatch/left.png
                        ${WORK}/prefix/share/patternmatch/target.png
                RESULT_VARIABLE rc OUTPUT_QUIET ERROR_VARIABLE err)
if(NOT rc EQUAL 0 OR NOT EXISTS ${WORK}/plot.svg)
  message(FATAL_ERROR "the installed pmfind --plot: status ${rc}: ${err}")
endif()

execute_process(COMMAND cpack -G DEB -B ${WORK}/deb --config ${BUILD}/CPackConfig.cmake
                WORKING_DIRECTORY ${BUILD} RESULT_VARIABLE rc OUTPUT_VARIABLE out
                ERROR_VARIABLE out)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "cpack failed: ${out}")
endif()
file(GLOB debs ${WORK}/deb/*.deb)
list(LENGTH debs n)
if(NOT n EQUAL 1)
  message(FATAL_ERROR "expected one package, found: ${debs}")
endif()
execute_process(COMMAND dpkg-deb --contents ${debs} OUTPUT_VARIABLE listing RESULT_VARIABLE rc)
execute_process(COMMAND dpkg-deb --field ${debs} Package Depends OUTPUT_VARIABLE fields)
foreach(f ${expected})
  string(FIND "${listing}" "./usr/${f}" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "not in the package: /usr/${f}\n${listing}")
  endif()
endforeach()
foreach(dep libforms libpng libplplot python3-numpy)
  string(FIND "${fields}" "${dep}" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "the package does not depend on ${dep}:\n${fields}")
  endif()
endforeach()
string(REGEX MATCH "\\./usr/lib[^ \n]*/patternmatch/pmfind-plot\\.so" at "${listing}")
if(NOT at)
  message(FATAL_ERROR "not in the package: the plot module\n${listing}")
endif()
foreach(lib pmengine pmloader)
  string(REGEX MATCH "\\./usr/lib[^ \n]*/lib${lib}\\.a" at "${listing}")
  if(NOT at)
    message(FATAL_ERROR "not in the package: lib${lib}.a\n${listing}")
  endif()
endforeach()
foreach(f patternmatchConfig.cmake patternmatch.pc)
  string(FIND "${listing}" "/${f}\n" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "not in the package: ${f}\n${listing}")
  endif()
endforeach()
message(STATUS "installed and packed: ${debs}")

if(LINTIAN)
  string(TIMESTAMP t0 "%s")
  execute_process(COMMAND ${LINTIAN} --fail-on error,warning --tag-display-limit 0
                          ${debs}
                  RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
  string(TIMESTAMP t1 "%s")
  math(EXPR took "${t1} - ${t0}")
  message(STATUS "lintian (${took} s):\n${out}")
  string(REGEX MATCH "(^|\n)[EW]: [^\n]*" tag "${out}")
  if(NOT rc EQUAL 0 OR tag)
    message(FATAL_ERROR "lintian: status ${rc}\n${out}")
  endif()
endif()
