# Compiles and runs the README's Java example with the README's own commands.
#
#   cmake -DREADME=<README.md> -DLIBRARY_DIR=<folder of libvorlan.so and vorlan.jar>
#         -DJAVAC=<javac> -DJAVA=<java> -DWORK_DIR=<scratch folder> -P RunReadmeJavaExample.cmake
#
# The Java section runs from "In Java" to the next heading. Its first indented
# block is the program, saved under the name of its public class; its indented
# lines that start with "javac " or "java " are the commands, run in order in
# WORK_DIR with build/src/api standing for LIBRARY_DIR. The program must print
# the line "value 84".

foreach(variable README LIBRARY_DIR JAVAC JAVA WORK_DIR)
  if(NOT ${variable})
    message(FATAL_ERROR "RunReadmeJavaExample: pass -D${variable}=...")
  endif()
endforeach()

file(READ "${README}" text)
string(FIND "${text}" "\nIn Java" start)
if(start LESS 0)
  message(FATAL_ERROR "The README has no Java section (a paragraph starting \"In Java\").")
endif()
string(SUBSTRING "${text}" ${start} -1 text)
string(FIND "${text}" "\n#" stop)
if(stop GREATER 0)
  string(SUBSTRING "${text}" 0 ${stop} text)
endif()

# Lines of the section; semicolons would split CMake lists.
string(REPLACE ";" "\\;" text "${text}")
string(REPLACE "\n" ";" lines "${text}")
set(program "")
set(commands "")
set(state before)  # before, inside, after the program's block
foreach(line IN LISTS lines)
  if(line MATCHES "^    (.*)$")
    set(content "${CMAKE_MATCH_1}")
    if(content MATCHES "^(javac|java) ")
      list(APPEND commands "${content}")
      if(state STREQUAL inside)
        set(state after)
      endif()
    elseif(NOT state STREQUAL after)
      set(state inside)
      string(APPEND program "${content}\n")
    endif()
  elseif(line STREQUAL "")
    if(state STREQUAL inside)
      string(APPEND program "\n")
    endif()
  elseif(state STREQUAL inside)
    set(state after)
  endif()
endforeach()

string(REGEX REPLACE "\n+$" "\n" program "${program}")
string(REGEX MATCH "public class ([A-Za-z0-9_]+)" _ "${program}")
if(NOT CMAKE_MATCH_1)
  message(FATAL_ERROR "The README's Java example declares no public class:\n${program}")
endif()
set(class "${CMAKE_MATCH_1}")
list(LENGTH commands count)
if(count LESS 2)
  message(FATAL_ERROR "The README's Java section gives no javac and java commands.")
endif()

file(REMOVE_RECURSE "${WORK_DIR}")
file(MAKE_DIRECTORY "${WORK_DIR}")
file(WRITE "${WORK_DIR}/${class}.java" "${program}")

set(output "")
foreach(command IN LISTS commands)
  string(REPLACE "build/src/api" "${LIBRARY_DIR}" command "${command}")
  separate_arguments(arguments UNIX_COMMAND "${command}")
  list(POP_FRONT arguments tool)
  if(tool STREQUAL "javac")
    set(tool "${JAVAC}")
  else()
    set(tool "${JAVA}")
  endif()
  execute_process(COMMAND "${tool}" ${arguments} WORKING_DIRECTORY "${WORK_DIR}"
                  RESULT_VARIABLE result OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "'${command}' failed (${result}):\n${out}${err}")
  endif()
  set(output "${out}")
endforeach()

if(NOT output MATCHES "(^|\n)value 84\n")
  message(FATAL_ERROR "The README's Java example did not print \"value 84\":\n${output}")
endif()
message(STATUS "The README's Java example printed \"value 84\" (${class}, ${count} commands).")
