/* A C99 host of the library: builds only if the public header is clean C99. */
#include <stdio.h>

#include "vorlan/vorlan.h"

int main(void) {
  int code = vn_version_code();
  if (code != 150) {
    fprintf(stderr, "unexpected version code %d\n", code);
    return 1;
  }
  return 0;
}
