// The threads of the installed BLAS.
//
// The engine runs its own tasks on worker threads, and the dense systems it
// hands to LAPACK are small (a few hundred rows at most). A threaded BLAS
// (OpenBLAS) splits even those over its own pool and busy-waits for the
// pieces, which on a machine already busy with the engine's tasks costs ten
// times the work itself. So unless the user chose a thread count for it
// (OPENBLAS_NUM_THREADS, GOTO_NUM_THREADS or OMP_NUM_THREADS set), the BLAS
// is asked for one thread. The call is looked up at run time, so a BLAS
// without that entry point is simply left alone.
#pragma once

namespace vorlan {

// Once per process; safe to call from any thread.
void useOneBlasThreadUnlessChosen();

}  // namespace vorlan
