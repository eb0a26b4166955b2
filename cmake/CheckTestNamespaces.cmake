# Fails when a test or benchmark source keeps its helpers in an anonymous
# namespace.
#
#   cmake -DROOT=<source dir> -P cmake/CheckTestNamespaces.cmake
#
# Test and benchmark executables are unity builds: the sources of a batch are
# one translation unit, so two files' anonymous namespaces are one namespace
# and two helpers of one name clash, as soon as a new file moves the batch
# boundaries. Each file names its own namespace after itself instead
# (tests/core/SkipListTest.cpp: namespace vorlan::skip_list_test).

if(NOT ROOT)
  message(FATAL_ERROR "CheckTestNamespaces: pass -DROOT=<source dir>")
endif()

file(GLOB_RECURSE sources RELATIVE "${ROOT}" "${ROOT}/tests/*.cpp" "${ROOT}/bench/*.cpp")
set(offenders)
foreach(source IN LISTS sources)
  # The fuzz targets are single-source executables, never merged.
  if(source MATCHES "^tests/fuzz/")
    continue()
  endif()
  file(STRINGS "${ROOT}/${source}" lines REGEX "^[ \t]*namespace[ \t]*{")
  if(lines)
    list(APPEND offenders "${source}")
  endif()
endforeach()
if(offenders)
  list(JOIN offenders "\n  " text)
  message(FATAL_ERROR "anonymous namespace in a unity-built source (name it after the file):\n  ${text}")
endif()
