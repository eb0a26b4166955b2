# The built-in trust set: the public root certificates of the distribution's
# certificate list, compiled into the library as PEM text.
#
# Included from a CMakeLists.txt, it defines
#   vorlan_trusted_roots(<target>)
# which adds <build>/generated/remote/TrustedRoots.cpp to <target>, made at
# build time by running this file as a script:
#   cmake -DCERT_DIR=<folder of .crt files> -DOUTPUT=<file> -P GenerateTrustedRoots.cmake
#
# The certificates are taken in the byte order of their file names, so the
# output depends only on the files' contents and ccache hits across trees.
# They are also cut into four consecutive blocks (the TLS context and the
# HTTP client add them block by block), sized in the proportions 38, 41, 38
# and 33 out of 150: the cumulative bounds are rounded to the nearest whole
# certificate.

set(VORLAN_TRUSTED_ROOTS_DIR "/usr/share/ca-certificates/mozilla" CACHE PATH
    "Folder of the PEM root certificates (*.crt) compiled into the library")

if(NOT CMAKE_SCRIPT_MODE_FILE)
  set(VORLAN_TRUSTED_ROOTS_SCRIPT "${CMAKE_CURRENT_LIST_FILE}")

  function(vorlan_trusted_roots target)
    # A certificate added or removed changes the list: the build configures
    # again.
    file(GLOB certificates CONFIGURE_DEPENDS "${VORLAN_TRUSTED_ROOTS_DIR}/*.crt")
    if(NOT certificates)
      message(FATAL_ERROR "No root certificates (*.crt) in ${VORLAN_TRUSTED_ROOTS_DIR}: install the "
                          "ca-certificates package or set VORLAN_TRUSTED_ROOTS_DIR.")
    endif()
    set(output "${PROJECT_BINARY_DIR}/generated/remote/TrustedRoots.cpp")
    add_custom_command(
      OUTPUT "${output}"
      COMMAND ${CMAKE_COMMAND} "-DCERT_DIR=${VORLAN_TRUSTED_ROOTS_DIR}" "-DOUTPUT=${output}"
              -P "${VORLAN_TRUSTED_ROOTS_SCRIPT}"
      DEPENDS "${VORLAN_TRUSTED_ROOTS_SCRIPT}" ${certificates}
      COMMENT "Generating the built-in trusted root certificates"
      VERBATIM)
    target_sources(${target} PRIVATE "${output}")
    # One large literal: compiled on its own, outside the unity batches.
    set_source_files_properties("${output}" PROPERTIES GENERATED TRUE SKIP_UNITY_BUILD_INCLUSION ON)
  endfunction()
  return()
endif()

# ---- Script mode: write OUTPUT from the certificates in CERT_DIR. ----
if(NOT CERT_DIR OR NOT OUTPUT)
  message(FATAL_ERROR "GenerateTrustedRoots: pass -DCERT_DIR=<folder> -DOUTPUT=<file>")
endif()

file(GLOB files "${CERT_DIR}/*.crt")
# GLOB sorts already; sorting again states the order the output relies on.
list(SORT files COMPARE STRING)
list(LENGTH files fileCount)
if(fileCount EQUAL 0)
  message(FATAL_ERROR "GenerateTrustedRoots: no *.crt file in ${CERT_DIR}")
endif()

set(body "")
set(views "")
set(offset 0)
set(count 0)
set(certificateEnds "")
foreach(file IN LISTS files)
  get_filename_component(name "${file}" NAME)
  file(STRINGS "${file}" lines)
  set(inside FALSE)
  set(blockCount 0)
  foreach(line IN LISTS lines)
    string(STRIP "${line}" line)
    if(line STREQUAL "-----BEGIN CERTIFICATE-----")
      if(inside)
        message(FATAL_ERROR "GenerateTrustedRoots: ${name}: BEGIN inside a certificate")
      endif()
      set(inside TRUE)
      set(start ${offset})
      string(APPEND body "    // ${name}\n")
    endif()
    if(inside)
      if(NOT line MATCHES "^(-----(BEGIN|END) CERTIFICATE-----|[A-Za-z0-9+/=]+)$")
        message(FATAL_ERROR "GenerateTrustedRoots: ${name}: unexpected line '${line}'")
      endif()
      string(APPEND body "    \"${line}\\n\"\n")
      string(LENGTH "${line}" length)
      math(EXPR offset "${offset} + ${length} + 1")
    endif()
    if(line STREQUAL "-----END CERTIFICATE-----")
      if(NOT inside)
        message(FATAL_ERROR "GenerateTrustedRoots: ${name}: END outside a certificate")
      endif()
      set(inside FALSE)
      math(EXPR size "${offset} - ${start}")
      string(APPEND views "    std::string_view(kTrustedRootPem + ${start}, ${size}),\n")
      list(APPEND certificateEnds ${offset})
      math(EXPR count "${count} + 1")
      math(EXPR blockCount "${blockCount} + 1")
    endif()
  endforeach()
  if(inside OR blockCount EQUAL 0)
    message(FATAL_ERROR "GenerateTrustedRoots: ${name} holds no complete PEM certificate")
  endif()
endforeach()

# Block bounds: round(count * cumulative / 150) for the cumulative weights.
set(blocks "")
set(previousEnd 0)
set(previousIndex 0)
set(sizes "")
foreach(cumulative 38 79 117 150)
  math(EXPR index "(${count} * ${cumulative} * 2 + 150) / 300")
  if(index EQUAL previousIndex)
    message(FATAL_ERROR "GenerateTrustedRoots: too few certificates (${count}) for four blocks")
  endif()
  math(EXPR last "${index} - 1")
  list(GET certificateEnds ${last} end)
  math(EXPR size "${end} - ${previousEnd}")
  math(EXPR blockSize "${index} - ${previousIndex}")
  list(APPEND sizes ${blockSize})
  string(APPEND blocks "    std::string_view(kTrustedRootPem + ${previousEnd}, ${size}),  // ${blockSize} certificates\n")
  set(previousEnd ${end})
  set(previousIndex ${index})
endforeach()
list(JOIN sizes ", " sizesText)

set(text "// Generated at build time by cmake/GenerateTrustedRoots.cmake from the
// ${count} root certificates of the distribution's certificate list. Do not edit.
#include \"remote/TrustedRoots.h\"

#include <array>

namespace vorlan {
namespace {

constexpr char kTrustedRootPem[] =
${body};

constexpr std::array<std::string_view, ${count}> kTrustedRootViews{
${views}};

// ${sizesText} certificates.
constexpr std::array<std::string_view, 4> kTrustedRootBlockViews{
${blocks}};

}  // namespace

std::span<const std::string_view> trustedRootCertificates() { return kTrustedRootViews; }

std::span<const std::string_view> trustedRootCertificateBlocks() { return kTrustedRootBlockViews; }

}  // namespace vorlan
")

# Rewritten only when it changes, so an unchanged list recompiles nothing.
set(old "")
if(EXISTS "${OUTPUT}")
  file(READ "${OUTPUT}" old)
endif()
if(NOT old STREQUAL text)
  file(WRITE "${OUTPUT}" "${text}")
endif()
