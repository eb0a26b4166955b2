# Registers the cases of one gtest executable with ctest in batches: one
# entry per test suite, a suite of more than BATCH_SIZE cases split into
# entries of at most that many, each entry one process that runs its cases
# through --gtest_filter. Included by ctest (see vorlan_test in
# tests/CMakeLists.txt) when the executable is newer than the list it wrote.
#
# Why batches: a process of these executables (30 to 80 MB) costs more to
# start than most of their cases take to run; with a process per case the
# presolve and local-search suites took about 45% longer on two cores. A
# failing case is still named in the entry's output ("[  FAILED  ]
# Suite.Case"), a hung one by its last "[ RUN      ]" line, and the ctest
# timeout holds for each entry.
#
# Entries are named after their suite ("Suite", or "Suite:2/3" for the
# second of three). A case of a parameterized test (Test/3, Test/name) keeps
# an entry of its own under its full name: such tables hold the oracles whose
# rows run for minutes, and a batch of them would leave the timeout of one
# case far behind. Cases named DISABLED_ are registered one per entry as
# disabled, as gtest_discover_tests does.

function(vorlan_write_gtest_batches)
  cmake_parse_arguments(ARG "" "EXECUTABLE;WORKING_DIRECTORY;BATCH_SIZE;OUTPUT;DISCOVERY_TIMEOUT" "" ${ARGN})
  execute_process(COMMAND "${ARG_EXECUTABLE}" --gtest_list_tests
    WORKING_DIRECTORY "${ARG_WORKING_DIRECTORY}"
    TIMEOUT ${ARG_DISCOVERY_TIMEOUT}
    OUTPUT_VARIABLE output
    ERROR_VARIABLE errors
    RESULT_VARIABLE result)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "Listing the tests of ${ARG_EXECUTABLE} failed (${result}):\n${output}\n${errors}")
  endif()
  # A comment after a name (a type or value parameter) may hold any
  # character: those a CMake list splits on are held aside while the lines
  # are split.
  string(REPLACE ";" "<vn:sc>" output "${output}")
  string(REPLACE "[" "<vn:lb>" output "${output}")
  string(REPLACE "]" "<vn:rb>" output "${output}")
  string(REPLACE "\n" ";" lines "${output}")

  set(script "")
  set(suite "")
  set(cases "")
  foreach(line IN LISTS lines)
    if(line MATCHES "^  ([^ ]+)(  # GetParam\\(\\) = (.*))?$")
      set(case "${suite}${CMAKE_MATCH_1}")
      set(value "${CMAKE_MATCH_3}")
      if(case MATCHES "(^|[./])DISABLED_")
        _vorlan_gtest_entry("${case}" "${case}" "--gtest_also_run_disabled_tests")
        string(APPEND script "set_tests_properties([==[${case}]==] PROPERTIES DISABLED TRUE)\n")
      elseif(case MATCHES "^[^.]*\\.[^/]*/")
        # A numbered case is named by the value gtest prints for it when
        # that is a plain word (MixedInteger24_TimeLimit_1Thread), as
        # gtest_discover_tests names it; a byte dump of a struct, which
        # shows its padding, would name it differently in every run.
        set(entry "${case}")
        if(case MATCHES "/[0-9]+$" AND value MATCHES "^[-+.A-Za-z0-9_]+$")
          string(FIND "${case}" "/" slash REVERSE)
          string(SUBSTRING "${case}" 0 ${slash} entry)
          string(APPEND entry "/${value}")
        endif()
        _vorlan_gtest_entry("${entry}" "${case}" "")
      else()
        list(APPEND cases "${case}")
      endif()
      continue()
    endif()
    # A new suite line (or the end): the cases gathered so far are flushed.
    if(cases)
      _vorlan_gtest_batches_of_suite()
    endif()
    set(cases "")
    set(suite "")
    if(line MATCHES "^([^ ]+\\.)(  #.*)?$")
      set(suite "${CMAKE_MATCH_1}")
    endif()
  endforeach()
  if(cases)
    _vorlan_gtest_batches_of_suite()
  endif()
  file(WRITE "${ARG_OUTPUT}" "${script}")
endfunction()

# Appends to script the entries of the cases of one suite.
macro(_vorlan_gtest_batches_of_suite)
  string(REGEX REPLACE "\\.$" "" suite_name "${suite}")
  set(enabled "${cases}")
  list(LENGTH enabled count)
  if(count GREATER 0)
    # Batches of nearly equal size: 23 cases in batches of 10 run as 8, 8, 7.
    math(EXPR batches "(${count} + ${ARG_BATCH_SIZE} - 1) / ${ARG_BATCH_SIZE}")
    set(first 0)
    foreach(batch RANGE 1 ${batches})
      math(EXPR end "${count} * ${batch} / ${batches}")
      math(EXPR length "${end} - ${first}")
      list(SUBLIST enabled ${first} ${length} members)
      list(JOIN members ":" filter)
      if(batches EQUAL 1)
        set(entry "${suite_name}")
      else()
        set(entry "${suite_name}:${batch}/${batches}")
      endif()
      _vorlan_gtest_entry("${entry}" "${filter}" "")
      set(first ${end})
    endforeach()
  endif()
endmacro()

macro(_vorlan_gtest_entry entry filter extra)
  string(APPEND script "add_test([==[${entry}]==] [==[${ARG_EXECUTABLE}]==] [==[--gtest_filter=${filter}]==] ${extra})\n"
    "set_tests_properties([==[${entry}]==] PROPERTIES WORKING_DIRECTORY [==[${ARG_WORKING_DIRECTORY}]==])\n")
endmacro()
