/* The common preprocessing as a C host sees it: vn_close converts the model
 * into the presolve graph and runs the preprocessor over it; the log shows
 * the presolve trace by "preprocessingVerbosity", an inconsistency proven by
 * the graph makes the solution INCONSISTENT, and the objective bounds the
 * graph implies reach the solution. */
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include "HostSuite.h"

#define COUNT(table) ((int)(sizeof(table) / sizeof((table)[0])))

/* The log of one optimizer, kept whole. */
typedef struct Log {
  char* text;
  size_t length;
} Log;

static void writeLog(VnOptimizer* optimizer, const char* text, int length, void* userData) {
  Log* log = (Log*)userData;
  char* grown = (char*)realloc(log->text, log->length + (size_t)length + 1);
  (void)optimizer;
  if (grown == NULL) return;
  memcpy(grown + log->length, text, (size_t)length);
  log->length += (size_t)length;
  grown[log->length] = '\0';
  log->text = grown;
}

/* A quiet optimizer whose log goes to `log`, with the presolve trace at
 * `verbosity`. */
static VnOptimizer* openOptimizer(Log* log, int verbosity) {
  VnOptimizer* o = hostQuietOptimizer();
  log->text = NULL;
  log->length = 0;
  vn_set_log_writer(o, writeLog, log, 0);
  vn_attrs_set_int(vn_params(o), "preprocessingVerbosity", verbosity);
  return o;
}

static void expectInLog(const Log* log, const char* line) {
  if (log->text == NULL || strstr(log->text, line) == NULL) {
    char text[512];
    snprintf(text, sizeof text, "the log lacks \"%s\"", line);
    hostFail(__FILE__, __LINE__, text);
  }
}

/* x = int(0, 10); s = sum(x, 2, 3); constraint s <= 20; minimize s. */
static void testTraceOfTheGraph(void) {
  static const char* const lines[] = {
      "Run common preprocessing",
      "--- Before preprocessing ---",
      "4 nodes, 3 operands",
      "integer = 1",
      "constant = 1",
      "leq = 1",
      "sum = 1",
      "Dag is inconsistent: false",
      "      #0 constant[ 20 ]( 20 )",
      "N   F #1 integer[ 0, 10 ](  )",
      "N O   #2 sum[ -int_inf, int_inf ]( 5, #1 integer )",
      "N  C  #3 leq[ true ]( #2 sum, #0 constant )",
      "--- After preprocessing ---",
  };
  Log log;
  VnOptimizer* o = openOptimizer(&log, 6);
  int x, s, i;
  hostCase = "trace";
  x = vn_create_expression_2(o, VN_OPERATOR_INT, vn_create_int_constant(o, 0), vn_create_int_constant(o, 10));
  s = vn_create_expression_3(o, VN_OPERATOR_SUM, x, vn_create_int_constant(o, 2), vn_create_int_constant(o, 3));
  vn_add_constraint(o, vn_create_expression_2(o, VN_OPERATOR_LEQ, s, vn_create_int_constant(o, 20)));
  vn_add_objective(o, s, VN_OBJECTIVE_MINIMIZE);
  vn_close(o);
  HOST_EXPECT_NO_ERROR();
  for (i = 0; i < COUNT(lines); ++i) expectInLog(&log, lines[i]);
  vn_delete_optimizer(o);
  free(log.text);
}

/* Bool x; constraint const 0; objective x. */
static void testInconsistentModel(void) {
  Log log;
  VnOptimizer* o = openOptimizer(&log, 1);
  int x;
  hostCase = "inconsistent";
  x = vn_create_expression(o, VN_OPERATOR_BOOL);
  vn_add_constraint(o, vn_create_int_constant(o, 0));
  vn_add_objective(o, x, VN_OBJECTIVE_MINIMIZE);
  vn_close(o);
  HOST_EXPECT_NO_ERROR();
  HOST_CHECK_INT(vn_solution_status(vn_best_solution(o)), VN_SOLUTION_STATUS_INCONSISTENT);
  HOST_EXPECT_NO_ERROR();
  expectInLog(&log, "Dag is inconsistent: true");
  vn_delete_optimizer(o);
  free(log.text);
}

/* maximize x, x = int(3, 8); minimize y, y = float(0.5, 2.5). */
static void testObjectiveBounds(void) {
  Log log;
  VnOptimizer* o = openOptimizer(&log, 0);
  int x, y;
  hostCase = "bounds";
  x = vn_create_expression_2(o, VN_OPERATOR_INT, vn_create_int_constant(o, 3), vn_create_int_constant(o, 8));
  y = vn_create_expression_2(o, VN_OPERATOR_FLOAT, vn_create_double_constant(o, 0.5),
                             vn_create_double_constant(o, 2.5));
  vn_add_objective(o, x, VN_OBJECTIVE_MAXIMIZE);
  vn_add_objective(o, y, VN_OBJECTIVE_MINIMIZE);
  vn_close(o);
  HOST_EXPECT_NO_ERROR();
  HOST_CHECK_INT(vn_solution_int_objective_bound(vn_best_solution(o), 0), 8);
  HOST_CHECK_DOUBLE(vn_solution_double_objective_bound(vn_best_solution(o), 1), 0.5);
  HOST_EXPECT_NO_ERROR();
  HOST_CHECK(log.text == NULL);  /* verbosity 0 writes no presolve trace */
  vn_delete_optimizer(o);
  free(log.text);
}

int main(void) {
  testTraceOfTheGraph();
  testInconsistentModel();
  testObjectiveBounds();
  return hostFinish();
}
