# The Linux module links statically against the musl C library, so that an
# installer made here starts on any x86_64 Linux: no dynamic loader, no
# glibc version. Debian ships musl for C only (musl-tools); the module's C++
# needs no C++ library at run time (no exceptions, no RTTI, no iostreams),
# so its sources are compiled with the compiler's own C++ headers over the
# musl C headers (see musl/compat.h) and linked with the musl start files.
#
# Sets VX_MUSL_FOUND, VX_MUSL_COMPILE_OPTIONS and VX_MUSL_LINK_OPTIONS.
set(VX_MUSL_FOUND OFF)
find_file(VX_MUSL_SPECS musl-gcc.specs
          PATHS /usr/lib/x86_64-linux-musl /usr/lib/musl/lib /usr/local/musl/lib NO_DEFAULT_PATH)
find_path(VX_MUSL_INCLUDE stdio.h
          PATHS /usr/include/x86_64-linux-musl /usr/lib/musl/include /usr/local/musl/include
          NO_DEFAULT_PATH)
if(NOT VX_MUSL_SPECS OR NOT VX_MUSL_INCLUDE OR NOT CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  return()
endif()

# The C++ headers and the compiler's own headers (stddef.h, stdarg.h, ...),
# without the glibc folders. (Options are given as "SHELL:" pairs: CMake
# would otherwise fold the repeated -isystem into one.)
set(cxx_includes)
set(compiler_includes)
foreach(dir IN LISTS CMAKE_CXX_IMPLICIT_INCLUDE_DIRECTORIES)
  if(dir MATCHES "/c\\+\\+/")
    list(APPEND cxx_includes "SHELL:-isystem ${dir}")
  elseif(dir MATCHES "/gcc/.*/include$")
    list(APPEND compiler_includes "SHELL:-isystem ${dir}")
  endif()
endforeach()
if(NOT cxx_includes OR NOT compiler_includes)
  return()
endif()

set(VX_MUSL_FOUND ON)
set(VX_MUSL_COMPILE_OPTIONS
    -nostdinc "SHELL:-isystem ${CMAKE_SOURCE_DIR}/cmake/musl" ${cxx_includes}
    "SHELL:-isystem ${VX_MUSL_INCLUDE}" ${compiler_includes}
    "SHELL:-include ${CMAKE_SOURCE_DIR}/cmake/musl/compat.h"
    -fno-exceptions -fno-rtti -fno-threadsafe-statics -fno-asynchronous-unwind-tables)
# The specs file brings the musl start files and library folder; the
# default libraries (the C++ library among them) stay out.
set(VX_MUSL_LINK_OPTIONS -static -specs=${VX_MUSL_SPECS} -nodefaultlibs)
set(VX_MUSL_LINK_LIBRARIES c gcc)
