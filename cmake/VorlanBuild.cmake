# Common build settings: visibility, warnings, floating-point discipline,
# sanitizers and compiler caching, plus the helper that declares one static
# library per subsystem folder.

set(CMAKE_POSITION_INDEPENDENT_CODE ON)
set(CMAKE_C_VISIBILITY_PRESET hidden)
set(CMAKE_CXX_VISIBILITY_PRESET hidden)
set(CMAKE_VISIBILITY_INLINES_HIDDEN ON)

# Compiler cache, shared by every checkout on the machine: ccache rewrites the
# paths under the source root into paths relative to the build directory and
# leaves the working directory out of the hash, and the objects name the root
# ".", so a fresh clone in another folder hits the entries of the last one.
# The sloppiness lets compilations that use a precompiled header hit too (the
# header is rebuilt just before them). A launcher given by the caller wins.
find_program(VORLAN_CCACHE ccache)
if(VORLAN_CCACHE AND NOT CMAKE_CXX_COMPILER_LAUNCHER)
  set(VORLAN_CCACHE_LAUNCHER ${CMAKE_COMMAND} -E env
    CCACHE_BASEDIR=${PROJECT_SOURCE_DIR} CCACHE_NOHASHDIR=1
    CCACHE_SLOPPINESS=pch_defines,time_macros,include_file_mtime,include_file_ctime
    ${VORLAN_CCACHE})
  set(CMAKE_C_COMPILER_LAUNCHER ${VORLAN_CCACHE_LAUNCHER})
  set(CMAKE_CXX_COMPILER_LAUNCHER ${VORLAN_CCACHE_LAUNCHER})
endif()
add_compile_options(-ffile-prefix-map=${PROJECT_SOURCE_DIR}=.)

# lld links the test executables, hundreds of megabytes with their debug
# information, about ten times faster than the default linker; on a
# two-core machine the links of a cold build take minutes with the latter.
include(CheckLinkerFlag)
check_linker_flag(CXX -fuse-ld=lld VORLAN_HAS_LLD)
if(VORLAN_HAS_LLD)
  add_link_options(-fuse-ld=lld)
endif()
# The executables' debug sections are written compressed: a build tree is
# about half the size (a shared CI disk once ran out during the links), and
# gdb and the sanitizers' symbolizer read them as they are.
check_linker_flag(CXX -Wl,--compress-debug-sections=zlib VORLAN_HAS_COMPRESSED_DEBUG)
if(VORLAN_HAS_COMPRESSED_DEBUG)
  add_link_options(-Wl,--compress-debug-sections=zlib)
endif()
# So are the object files' and the static libraries', which hold as much
# again.
include(CheckCXXCompilerFlag)
check_cxx_compiler_flag(-gz=zlib VORLAN_HAS_COMPRESSED_OBJECT_DEBUG)
if(VORLAN_HAS_COMPRESSED_OBJECT_DEBUG)
  add_compile_options(-gz=zlib)
endif()

# Results must not depend on the compiler fusing multiplies and adds, and no
# part of the library is built with fast-math.
add_compile_options(-ffp-contract=off -fno-fast-math)

if(VORLAN_SANITIZE AND VORLAN_TSAN)
  message(FATAL_ERROR "VORLAN_SANITIZE and VORLAN_TSAN exclude each other: ThreadSanitizer cannot run with "
                      "AddressSanitizer. Configure one build directory for each.")
endif()
if(VORLAN_SANITIZE)
  # GCC's "undefined" leaves out float-to-integer conversions out of range
  # (a NaN or infinity converted to an integer among them); clang's takes
  # them in. Named here, both compilers catch them.
  add_compile_options(-fsanitize=address,undefined,float-cast-overflow -fno-omit-frame-pointer
                      -fno-sanitize-recover=undefined,float-cast-overflow)
  add_link_options(-fsanitize=address,undefined,float-cast-overflow)
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    # The instrumentation defeats GCC's flow analysis: it reports
    # "may be used uninitialized" inside std::regex and Beast's HTTP parser,
    # which the ordinary builds compile without a warning.
    add_compile_options(-Wno-maybe-uninitialized)
  endif()
elseif(VORLAN_TSAN)
  add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    # GCC warns that ThreadSanitizer does not instrument
    # std::atomic_thread_fence; the only fences are in Asio's headers, and
    # with warnings as errors no file that uses Asio would compile.
    add_compile_options(-Wno-tsan)
  endif()
  add_link_options(-fsanitize=thread)
endif()
if(VORLAN_SANITIZE OR VORLAN_TSAN)
  # Tests that give the search a time budget give more under a sanitizer.
  add_compile_definitions(VORLAN_SANITIZED)
  if(CMAKE_C_COMPILER_ID MATCHES "Clang")
    # clang links the sanitizer runtimes into executables only, and its C
    # driver leaves out their C++ part, which the C++ library's checks call;
    # C hosts take it, with the C++ library it rests on.
    add_link_options("$<$<LINK_LANGUAGE:C>:-fsanitize-link-c++-runtime;-lstdc++>")
  endif()
endif()

set(VORLAN_WARNINGS -Wall -Wextra)
if(VORLAN_WERROR)
  list(APPEND VORLAN_WARNINGS -Werror)
endif()

# Options of the unity build of the subsystem libraries (also given to the
# ctest that checks the merged sources). GCC warns about a class of one
# source holding a type of that source's anonymous namespace as soon as the
# source is included into another file, which is what a unity build does:
# a false alarm there.
set(VORLAN_UNITY_OPTIONS)
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  list(APPEND VORLAN_UNITY_OPTIONS -Wno-subobject-linkage)
endif()

# vorlan_warnings(target): the project's warning set on one target.
function(vorlan_warnings target)
  target_compile_options(${target} PRIVATE ${VORLAN_WARNINGS})
endfunction()

# vorlan_unity(target): the target compiles as a unity build (batches of
# eight sources, one translation unit each) when VORLAN_UNITY_BUILD is on.
# Headers the sources share are then parsed once per batch instead of once
# per source, which halves the cold build. A compiler error still names the
# source and line it comes from.
function(vorlan_unity target)
  if(VORLAN_UNITY_BUILD)
    set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE 8)
    target_compile_options(${target} PRIVATE ${VORLAN_UNITY_OPTIONS})
  endif()
endfunction()

# vorlan_light_debug_info(target): the libraries, tests and benchmarks keep
# line tables and function names in RelWithDebInfo (enough for a backtrace or
# a profile), not the descriptions of every local and type, which cost a
# sixth of a library's compile time and a third of a test's. A debugger
# session wants the Debug build.
function(vorlan_light_debug_info target)
  target_compile_options(${target} PRIVATE $<$<CONFIG:RelWithDebInfo>:-g1>)
endfunction()

# vorlan_subsystem(name SOURCES ... [DEPS ...] [PRIVATE_DEPS ...])
# Declares the static library vorlan_<name> for the folder src/<name>.
function(vorlan_subsystem name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS;PRIVATE_DEPS" ${ARGN})
  set(target vorlan_${name})
  add_library(${target} STATIC ${ARG_SOURCES})
  target_include_directories(${target} PUBLIC ${PROJECT_SOURCE_DIR}/src ${PROJECT_SOURCE_DIR}/include)
  target_compile_definitions(${target} PRIVATE VORLAN_BUILDING_LIBRARY)
  target_link_libraries(${target} PUBLIC ${ARG_DEPS} PRIVATE ${ARG_PRIVATE_DEPS})
  vorlan_warnings(${target})
  vorlan_unity(${target})
  vorlan_light_debug_info(${target})
  set_property(GLOBAL APPEND PROPERTY VORLAN_SUBSYSTEM_TARGETS ${target})
endfunction()
