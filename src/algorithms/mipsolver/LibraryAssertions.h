// Containment of the assertions of the COIN-OR libraries (CLP, CBC, CGL,
// OSI, CoinUtils) behind the LP/MIP facade.
//
// The packaged libraries are built with their assertions on, and a failed
// assertion calls the C library's __assert_fail, which prints the message
// and aborts the process. The facade contains them instead:
//
// - install() rebinds the libraries' own import of __assert_fail: in every
//   loaded shared object whose file name starts with libClp, libCbc, libCgl,
//   libOsi or libCoinUtils, the relocation slot (GOT entry) through which
//   that object calls __assert_fail is pointed at the facade's handler. No
//   symbol is interposed: the host program's assertions, ours and those of
//   every other library still reach the C library directly, whether the
//   program linked libvorlan.so at start or loaded it later with
//   dlopen(RTLD_LOCAL) (the Java binding does), where an exported
//   __assert_fail would never be looked up. A second copy of the facade in
//   the same process (a test executable that links the static subsystem
//   libraries and libvorlan.so) rebinds the slots to its own handler, which
//   forwards what is not its own to the first one.
// - Containment::run runs a facade operation on the calling thread. The
//   handler, called by one of those libraries on that thread during the
//   operation, ends the library's work and returns to run:
//   * by throwing, when the unwinder can carry an exception from the
//     library's frame to run's: every frame in between has unwind
//     information and its call-site table covers the frame's call. The
//     library's destructors run on the way. (A call the compiler took for
//     one that cannot throw, which __assert_fail is declared to be, lies
//     outside that table in some frames: about a third of the libraries'
//     assertions sit in such frames, and unwinding through one calls
//     std::terminate.)
//   * otherwise by a jump (siglongjmp) to run's frame: the frames in
//     between are abandoned without their destructors, so what they held
//     is never freed (and never touched again), and run reports the
//     operation abandoned.
//   Either way the objects the library was working on break its
//   invariants: the facade discards them (MipSolverImpl::retireSolver) and
//   throws MipLibraryFailure (MipSolverException.h).
// - The handler forwards to the C library's __assert_fail (the process
//   ends as before) when the thread is in no Containment (a CBC worker
//   thread, an assertion outside every facade operation), when an
//   exception is in flight (a destructor run by the unwinding failed), and
//   when the library is inside one of its own catch clauses (a jump would
//   leave the C++ runtime's record of the exception being handled behind).
//
// A library catch(...) clause between the assertion and run would catch the
// exception and carry on; the handler records the failure first, and run
// reports it once the library returns.
#pragma once

#include <setjmp.h>

#include <string>

namespace vorlan::mipsolver::library_assertions {

// Rebinds the loaded COIN-OR libraries' __assert_fail slots (once per
// process; later calls return at once). Never throws; a library whose slot
// cannot be rebound keeps ending the process on its assertions.
void install() noexcept;

// How many slots install() rebound in this copy of the facade (0 before it
// ran).
int reboundSlots() noexcept;

// The exception the handler throws through the library's frames; only
// Containment::run catches it.
struct Raised {};

class Containment {
public:
  Containment() = default;
  Containment(const Containment&) = delete;
  Containment& operator=(const Containment&) = delete;

  // Runs body() on the calling thread; false when an assertion of the
  // libraries failed meanwhile (failure() tells it, abandoned() how body
  // was left). Exceptions of body's own pass through.
  template <typename Body>
  bool run(Body&& body);

  // "<file>:<line>: <function>: Assertion `<condition>' failed.", as the C
  // library prints it; empty while no assertion failed.
  const std::string& failure() const noexcept { return failure_; }
  // Whether body was left by a jump, its frames' destructors not run.
  bool abandoned() const noexcept { return abandoned_; }

private:
  friend struct Access;
  // Makes this the thread's innermost containment; `frame` is run's frame
  // address, which bounds the frames an exception must pass.
  void enter(const void* frame) noexcept;
  void leave() noexcept;

  sigjmp_buf jump_;
  const void* frame_ = nullptr;
  Containment* outer_ = nullptr;
  void* handledException_ = nullptr;  // the exception being handled on entry
  std::string failure_;
  bool abandoned_ = false;
};

template <typename Body>
bool Containment::run(Body&& body) {
  // The frame's own address (never a sanitizer's stand-in for its locals).
  enter(__builtin_frame_address(0));
  // The handler jumps back here when an exception could not reach this
  // frame; enter() registered the buffer before any library call.
  if (sigsetjmp(jump_, 0) != 0) {
    abandoned_ = true;
    leave();
    return false;
  }
  try {
    body();
  } catch (const Raised&) {
    leave();
    return false;
  } catch (...) {
    leave();
    throw;
  }
  leave();
  return failure_.empty();
}

}  // namespace vorlan::mipsolver::library_assertions
