/*
 * A host program of the Vorlan library: creates an optimizer, reads the
 * library's global attributes, sets and reads back parameters, shows how a
 * refused value is reported through the last-error record, and deletes the
 * optimizer. It grows into a complete model-and-solve example as the
 * interface gains model building and the engines.
 */
#include <stdio.h>

#include "vorlan/vorlan.h"

int main(void) {
  char version[128];
  VnLastError error;
  VnOptimizer* optimizer;
  VnAttributes* params;

  vn_attrs_get_string(vn_globals(), "version", version, (int)sizeof version);
  printf("Vorlan optimizer %s (version code %d)\n", version, vn_version_code());

  optimizer = vn_create_optimizer();
  if (optimizer == NULL) {
    vn_check_last_error(&error);
    fprintf(stderr, "cannot create an optimizer: %s\n", error.message);
    return 1;
  }
  params = vn_params(optimizer);
  vn_attrs_set_int(params, "timeLimit", 10);
  vn_attrs_set_double(params, "gapLimit", 0.001);
  printf("timeLimit = %d, gapLimit = %g, nbThreads = %d\n", vn_attrs_get_int(params, "timeLimit"),
         vn_attrs_get_double(params, "gapLimit"), vn_attrs_get_int(params, "nbThreads"));

  /* A refused value leaves the parameter unchanged and records the error. */
  vn_attrs_set_int(params, "nbThreads", 5000);
  if (vn_check_last_error(&error)) printf("refused: %s\n", error.message);
  printf("nbThreads is still %d\n", vn_attrs_get_int(params, "nbThreads"));

  vn_delete_optimizer(optimizer);
  return 0;
}
