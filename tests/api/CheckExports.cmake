# Checks the symbols that LIBRARY exports against the public header HEADER:
# only the interface prefixes are exported, every function the header
# declares (VN_API) is exported, and every exported vn_ or vnm_ function is
# declared there.
cmake_policy(SET CMP0057 NEW)  # if(... IN_LIST ...)
execute_process(COMMAND nm -D --defined-only ${LIBRARY}
  OUTPUT_VARIABLE symbols RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "nm failed on ${LIBRARY}")
endif()
string(REPLACE "\n" ";" lines "${symbols}")
set(exported "")
foreach(line IN LISTS lines)
  if(line MATCHES "^[0-9a-fA-F]+ ([A-Za-z]) (.+)$")
    set(kind ${CMAKE_MATCH_1})
    set(name ${CMAKE_MATCH_2})
    string(REGEX REPLACE "@.*$" "" name "${name}")
    if(kind STREQUAL "A")
      continue()  # version-node markers
    endif()
    if(NOT name MATCHES "^(vn_|vnm_|Java_|JNI_|vorlan_)")
      message(FATAL_ERROR "unexpected exported symbol: ${name}")
    endif()
    list(APPEND exported ${name})
  endif()
endforeach()
list(LENGTH exported count)
if(count EQUAL 0)
  message(FATAL_ERROR "no interface symbol exported")
endif()

# The declared functions: the name before the parenthesis that opens the
# parameters of each VN_API declaration.
file(READ ${HEADER} header)
string(REGEX MATCHALL "VN_API[^(;#]*[ *]v[a-z0-9_]*\\(" declarations "${header}")
set(declared "")
foreach(declaration IN LISTS declarations)
  string(REGEX REPLACE "^.*[ *](v[a-z0-9_]*)\\($" "\\1" name "${declaration}")
  if(name MATCHES "^(vn_|vnm_)")
    list(APPEND declared ${name})
  endif()
endforeach()
list(LENGTH declared declaredCount)
if(declaredCount EQUAL 0)
  message(FATAL_ERROR "no function declared in ${HEADER}")
endif()

# Families of the interface whose every function must be declared (and so,
# by the checks below, exported).
set(required
  # optimizer life cycle
  vn_create_optimizer vn_delete_optimizer vn_state vn_close vn_solve vn_stop vn_open vn_is_closed
  vn_params vn_stats vn_best_solution vn_to_string vn_interrupt
  # environment files
  vn_save_environment vn_load_environment
  # callbacks, log writer and phases
  vn_add_callback vn_add_callback_2 vn_remove_callback vn_remove_callback_2 vn_set_log_writer vn_log_writer
  vn_add_phase vn_phase vn_nb_phases vn_phase_params vn_phase_to_string
  # constants and external functions
  vn_create_int_constant vn_create_double_constant vn_create_int_const_array vn_create_double_const_array
  vn_create_int_external_function vn_create_double_external_function
  vn_create_double_external_function_with_gradient vn_create_int_array_external_function
  vn_create_double_array_external_function
  # expressions
  vn_create_expression vn_create_expression_1 vn_create_expression_2 vn_create_expression_3
  vn_create_expression_n
  # model lists and queries
  vn_nb_expressions vn_nb_decisions vn_nb_constraints vn_nb_objectives vn_nb_operands
  vn_decision vn_constraint vn_objective vn_objective_direction
  vn_add_constraint vn_remove_constraint vn_remove_constraint_with_expr vn_add_objective vn_remove_objective
  vn_expression_with_name vn_expr_is_objective vn_expr_is_constraint vn_expr_is_decision
  vn_expr_operator vn_expr_type vn_expr_nb_operands vn_expr_operand
)
set(absent "")
foreach(name IN LISTS required)
  if(NOT name IN_LIST declared)
    list(APPEND absent ${name})
  endif()
endforeach()
if(absent)
  message(FATAL_ERROR "missing from the header: ${absent}")
endif()

set(missing "")
foreach(name IN LISTS declared)
  if(NOT name IN_LIST exported)
    list(APPEND missing ${name})
  endif()
endforeach()
if(missing)
  message(FATAL_ERROR "declared in the header but not exported: ${missing}")
endif()
set(undeclared "")
foreach(name IN LISTS exported)
  if(name MATCHES "^(vn_|vnm_)" AND NOT name IN_LIST declared)
    list(APPEND undeclared ${name})
  endif()
endforeach()
if(undeclared)
  message(FATAL_ERROR "exported but not declared in the header: ${undeclared}")
endif()
message(STATUS "${count} interface symbols exported, ${declaredCount} functions declared")
