# Fails when a source file includes a folder above its own layer.
#
#   cmake -DROOT=<source dir> -P cmake/CheckLayers.cmake
#
# The layers, lowest first, are listed in VORLAN_RANKS below (README says
# why this order). A file may include headers of its own folder and of
# folders of lower rank. Folders of one rank are peers and never include one
# another: the engines meet only through the solver's interfaces.
# Tests, benchmarks and examples obey the layer of the folder they test
# (tests/<folder>/...); their own support headers are free.

if(NOT ROOT)
  message(FATAL_ERROR "CheckLayers: pass -DROOT=<source dir>")
endif()

# folder=rank; equal ranks are peers.
set(VORLAN_RANKS
  core=0 model=1 solver=2 algorithms=3 diagrams=4 presolve=5
  localsearch=6 scheduling=6 nonlinear=6 routing=6 blackbox=6
  io=7 remote=8 modeler=9 api=10
  fuzz=11)  # fuzz targets (tests only) may reach any layer
foreach(entry IN LISTS VORLAN_RANKS)
  string(REPLACE "=" ";" pair "${entry}")
  list(GET pair 0 folder)
  list(GET pair 1 value)
  set(rank_${folder} ${value})
endforeach()

file(GLOB_RECURSE sources RELATIVE "${ROOT}"
  "${ROOT}/src/*.h" "${ROOT}/src/*.cpp"
  "${ROOT}/tests/*.h" "${ROOT}/tests/*.cpp")

list(FILTER sources EXCLUDE REGEX "/data/")  # test fixtures

set(violations "")
foreach(path IN LISTS sources)
  string(REGEX MATCH "^(src|tests)/([a-z]+)/" _ "${path}")
  set(own "${CMAKE_MATCH_2}")
  if(NOT DEFINED rank_${own})
    list(APPEND violations "${path}: folder '${own}' has no layer (add it to cmake/CheckLayers.cmake)")
    continue()
  endif()
  file(STRINGS "${ROOT}/${path}" includes REGEX "^#include \"[a-z]+/")
  foreach(line IN LISTS includes)
    string(REGEX MATCH "^#include \"([a-z]+)/" _ "${line}")
    set(target "${CMAKE_MATCH_1}")
    if(target STREQUAL "vorlan")
      set(target api)  # the public C header belongs to the C interface
    endif()
    if(target STREQUAL own)
      continue()
    endif()
    if(path MATCHES "^tests/" AND EXISTS "${ROOT}/tests/${target}" AND NOT EXISTS "${ROOT}/src/${target}")
      continue()  # a test support folder
    endif()
    if(NOT DEFINED rank_${target})
      list(APPEND violations "${path}: includes '${target}/', which is no layer")
    elseif(NOT rank_${target} LESS rank_${own})
      list(APPEND violations "${path}: layer '${own}' includes '${target}/' (${line})")
    endif()
  endforeach()
endforeach()

if(violations)
  list(JOIN violations "\n  " text)
  message(FATAL_ERROR "Layering violations:\n  ${text}")
endif()
list(LENGTH sources count)
message(STATUS "Layering: ${count} files include only their own layer and the layers below it.")
