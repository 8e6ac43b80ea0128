# SPDX-License-Identifier: GPL-2.0-or-later
# Builds the page in its own build directory, for the plain build (gateway/CMakeLists.txt):
#   cmake -DEMCMAKE=... -DSOURCE=platform/web -DBINARY=DIR -DOUT=DIR -P build_page.cmake
# emcmake's own words are kept unless something fails; the page's files are copied to OUT.
foreach(v EMCMAKE SOURCE BINARY OUT)
  if(NOT DEFINED ${v})
    message(FATAL_ERROR "build_page.cmake wants -D${v}=...")
  endif()
endforeach()
# Debian's emcc finds its JavaScript modules only in Debian's node path; the native build's
# flags from the environment (a package build's hardening) are not the page's, nor is the outer
# make's job server.
set(ENV{NODE_PATH} /usr/share/nodejs)
foreach(v CFLAGS CXXFLAGS CPPFLAGS LDFLAGS MAKEFLAGS MFLAGS MAKELEVEL)
  unset(ENV{${v}})
endforeach()
if(NOT EXISTS ${BINARY}/CMakeCache.txt)
  execute_process(COMMAND ${EMCMAKE} ${CMAKE_COMMAND} -S ${SOURCE} -B ${BINARY}
                          -DCMAKE_BUILD_TYPE=Release
                  RESULT_VARIABLE failed OUTPUT_VARIABLE said ERROR_VARIABLE said)
  if(failed)
    message(FATAL_ERROR "The page's build could not be configured:\n${said}")
  endif()
endif()
execute_process(COMMAND ${CMAKE_COMMAND} --build ${BINARY} --parallel 4
                RESULT_VARIABLE failed OUTPUT_VARIABLE said ERROR_VARIABLE said)
if(failed)
  message(FATAL_ERROR "The page did not build:\n${said}")
endif()
file(MAKE_DIRECTORY ${OUT})
file(COPY ${BINARY}/page/ DESTINATION ${OUT})
# Each file the gateway serves, gzipped beside it (kalvor.wasm.gz...), for browsers that take it:
# the same bytes for every request, made once here. -n: no name or time inside, so the same page
# gives the same bytes.
find_program(GZIP gzip REQUIRED)
foreach(f index.html page.js page.css kalvor.js kalvor.wasm)
  if(EXISTS ${OUT}/${f})
    execute_process(COMMAND ${GZIP} -9 -n -k -f ${OUT}/${f} RESULT_VARIABLE failed)
    if(failed)
      message(FATAL_ERROR "gzip could not compress ${OUT}/${f}")
    endif()
  endif()
endforeach()
