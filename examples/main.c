/*
 * A host program of the Vorlan library. For now it loads the library and
 * reports its version; it grows into a complete model-and-solve example as
 * the interface gains model building and the engines.
 */
#include <stdio.h>

#include "vorlan/vorlan.h"

int main(void) {
  int code = vn_version_code();
  printf("Vorlan optimizer, version code %d\n", code);
  return code == 150 ? 0 : 1;
}
