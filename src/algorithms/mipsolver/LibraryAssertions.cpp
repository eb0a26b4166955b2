// The rebinding of the COIN-OR libraries' __assert_fail slots, the handler
// they then call, and the check that an exception thrown there reaches the
// facade (see LibraryAssertions.h).
#include "algorithms/mipsolver/LibraryAssertions.h"

#include <dlfcn.h>
#include <elf.h>
#include <link.h>
#include <sys/mman.h>
#include <unistd.h>
#include <unwind.h>

#include <cxxabi.h>

#include <atomic>
#include <cstdint>
#include <exception>
#include <cstring>
#include <mutex>
#include <string_view>

// The C library's assertion handler (assert.h leaves it undeclared under
// NDEBUG).
extern "C" void __assert_fail(const char* assertion, const char* file, unsigned int line,
                              const char* function) noexcept __attribute__((__noreturn__));

namespace vorlan::mipsolver::library_assertions {

struct Access {
  static Containment*& innermost() noexcept {
    thread_local Containment* containment = nullptr;
    return containment;
  }
  static const void* frame(const Containment& c) noexcept { return c.frame_; }
  static void*& handledException(Containment& c) noexcept { return c.handledException_; }
  static std::string& failure(Containment& c) noexcept { return c.failure_; }
  static sigjmp_buf& jump(Containment& c) noexcept { return c.jump_; }
};

namespace {

using AssertFunction = void (*)(const char*, const char*, unsigned int, const char*);

// Where an assertion goes that the handler does not contain: the function
// the slots held before (the C library's, or the handler of another copy
// of the facade in the same process, which then decides for its own
// containments), else the C library's as this object sees it.
std::atomic<AssertFunction> forwardTarget{nullptr};
std::atomic<int> rebound{0};

[[noreturn]] void forward(const char* assertion, const char* file, unsigned int line, const char* function) {
  AssertFunction target = forwardTarget.load(std::memory_order_acquire);
  if (target != nullptr) target(assertion, file, line, function);
  __assert_fail(assertion, file, line, function);
}

// ---- The unwinder's view of the frames between the handler and Containment::run.

// Reads a ULEB128 or SLEB128 number; false past `end`.
bool readUleb(const std::uint8_t*& p, const std::uint8_t* end, std::uint64_t& value) {
  value = 0;
  for (unsigned shift = 0; p < end && shift < 64; shift += 7) {
    const std::uint8_t byte = *p++;
    value |= static_cast<std::uint64_t>(byte & 0x7f) << shift;
    if ((byte & 0x80) == 0) return true;
  }
  return false;
}

bool readSleb(const std::uint8_t*& p, const std::uint8_t* end, std::int64_t& value) {
  std::uint64_t result = 0;
  unsigned shift = 0;
  std::uint8_t byte = 0x80;
  while (p < end && shift < 64 && (byte & 0x80) != 0) {
    byte = *p++;
    result |= static_cast<std::uint64_t>(byte & 0x7f) << shift;
    shift += 7;
  }
  if ((byte & 0x80) != 0) return false;
  if (shift < 64 && (byte & 0x40) != 0) result |= ~std::uint64_t{0} << shift;
  value = static_cast<std::int64_t>(result);
  return true;
}

// DWARF exception-header pointer encodings.
constexpr std::uint8_t kOmit = 0xff;
constexpr std::uint8_t kAbsolute = 0x00;
constexpr std::uint8_t kUleb = 0x01;
constexpr std::uint8_t kUdata2 = 0x02;
constexpr std::uint8_t kUdata4 = 0x03;
constexpr std::uint8_t kUdata8 = 0x04;
constexpr std::uint8_t kSleb = 0x09;
constexpr std::uint8_t kSdata2 = 0x0a;
constexpr std::uint8_t kSdata4 = 0x0b;
constexpr std::uint8_t kSdata8 = 0x0c;
constexpr std::uint8_t kPcRelative = 0x10;

template <typename T>
bool readFixed(const std::uint8_t*& p, const std::uint8_t* end, std::int64_t& value) {
  if (end - p < static_cast<std::ptrdiff_t>(sizeof(T))) return false;
  T raw;
  std::memcpy(&raw, p, sizeof(T));
  p += sizeof(T);
  value = static_cast<std::int64_t>(raw);
  return true;
}

// Reads a value of `encoding` (its format, and pc-relative or absolute;
// no other application); false for encodings outside that set.
bool readEncoded(const std::uint8_t*& p, const std::uint8_t* end, std::uint8_t encoding, std::uint64_t& value) {
  const std::uint8_t* at = p;
  std::int64_t number = 0;
  bool read = false;
  switch (encoding & 0x0f) {
    case kAbsolute:
      read = readFixed<std::uintptr_t>(p, end, number);
      break;
    case kUleb: {
      std::uint64_t u = 0;
      read = readUleb(p, end, u);
      number = static_cast<std::int64_t>(u);
      break;
    }
    case kUdata2:
      read = readFixed<std::uint16_t>(p, end, number);
      break;
    case kUdata4:
      read = readFixed<std::uint32_t>(p, end, number);
      break;
    case kUdata8:
      read = readFixed<std::uint64_t>(p, end, number);
      break;
    case kSleb:
      read = readSleb(p, end, number);
      break;
    case kSdata2:
      read = readFixed<std::int16_t>(p, end, number);
      break;
    case kSdata4:
      read = readFixed<std::int32_t>(p, end, number);
      break;
    case kSdata8:
      read = readFixed<std::int64_t>(p, end, number);
      break;
    default:
      return false;
  }
  if (!read) return false;
  switch (encoding & 0x70) {
    case 0x00:
      value = static_cast<std::uint64_t>(number);
      return true;
    case kPcRelative:
      value = reinterpret_cast<std::uintptr_t>(at) + static_cast<std::uint64_t>(number);
      return true;
    default:
      return false;
  }
}

// Whether the frame whose language-specific data is `lsda` (the call-site
// table of GCC's C and C++ personalities) lets an exception pass at `pc`
// (an address inside the call, offsets taken from `regionStart`): the call
// lies in a call-site entry, and no entry of its action chain is a filter
// of allowed exception types. A call outside every entry makes the
// personality call std::terminate. Tables it cannot read count as not
// letting it pass.
bool letsExceptionPass(const std::uint8_t* lsda, std::uintptr_t regionStart, std::uintptr_t pc) {
  // The tables are not delimited: bound the reads generously.
  const std::uint8_t* end = lsda + (std::size_t{1} << 20);
  const std::uint8_t* p = lsda;
  const std::uint8_t landingPadBaseEncoding = *p++;
  if (landingPadBaseEncoding != kOmit) {
    std::uint64_t ignored = 0;
    if (!readEncoded(p, end, landingPadBaseEncoding, ignored)) return false;
  }
  const std::uint8_t typeTableEncoding = *p++;
  if (typeTableEncoding != kOmit) {
    std::uint64_t ignored = 0;
    if (!readUleb(p, end, ignored)) return false;
  }
  const std::uint8_t callSiteEncoding = *p++;
  std::uint64_t tableLength = 0;
  if (!readUleb(p, end, tableLength)) return false;
  const std::uint8_t* tableEnd = p + tableLength;
  const std::uint8_t* actions = tableEnd;
  while (p < tableEnd) {
    std::uint64_t start = 0;
    std::uint64_t length = 0;
    std::uint64_t landingPad = 0;
    std::uint64_t action = 0;
    if (!readEncoded(p, tableEnd, callSiteEncoding, start) || !readEncoded(p, tableEnd, callSiteEncoding, length) ||
        !readEncoded(p, tableEnd, callSiteEncoding, landingPad) || !readUleb(p, tableEnd, action)) {
      return false;
    }
    const std::uintptr_t from = regionStart + start;
    // The table is sorted: past the pc, no entry covers it.
    if (pc < from) return false;
    if (pc >= from + length) continue;
    // Covered. Without a landing pad the frame is passed through; with
    // one, its actions run: cleanups (0) and catch clauses (> 0) are
    // fine, a filter of allowed types (< 0) ends the process.
    if (landingPad == 0 || action == 0) return true;
    const std::uint8_t* record = actions + (action - 1);
    for (int guard = 0; guard < 256; ++guard) {
      std::int64_t filter = 0;
      if (!readSleb(record, end, filter)) return false;
      const std::uint8_t* nextAt = record;
      std::int64_t next = 0;
      if (!readSleb(record, end, next)) return false;
      if (filter < 0) return false;
      if (next == 0) return true;
      record = nextAt + next;
    }
    return false;
  }
  return false;
}

struct Walk {
  std::uintptr_t firstReturn;  // where the handler returns to in the library's frame
  std::uintptr_t frameAddress;
  bool started = false;
  bool blocked = false;
  bool reached = false;
};

_Unwind_Reason_Code inspectFrame(_Unwind_Context* context, void* argument) {
  Walk& walk = *static_cast<Walk*>(argument);
  int beforeInstruction = 0;
  const std::uintptr_t ip = _Unwind_GetIPInfo(context, &beforeInstruction);
  if (!walk.started) {
    // The frames of the walk itself and of the handler (ours, compiled
    // with their tables) come first.
    if (ip != walk.firstReturn) return _URC_NO_REASON;
    walk.started = true;
  }
  if (_Unwind_GetCFA(context) > walk.frameAddress) {
    walk.reached = true;
    return _URC_END_OF_STACK;
  }
  if (ip == 0) {
    walk.blocked = true;
    return _URC_END_OF_STACK;
  }
  const std::uintptr_t pc = beforeInstruction != 0 ? ip : ip - 1;
  const auto* lsda = static_cast<const std::uint8_t*>(_Unwind_GetLanguageSpecificData(context));
  if (lsda != nullptr && !letsExceptionPass(lsda, _Unwind_GetRegionStart(context), pc)) {
    walk.blocked = true;
    return _URC_END_OF_STACK;
  }
  return _URC_NO_REASON;
}

// Whether an exception thrown by the handler would reach the frame that
// holds the address `frame`: each frame from the library's call of the
// handler up to it found and passable.
bool unwindReaches(const void* frame, std::uintptr_t handlerReturn) {
  Walk walk{handlerReturn, reinterpret_cast<std::uintptr_t>(frame)};
  _Unwind_Backtrace(inspectFrame, &walk);
  return walk.started && walk.reached && !walk.blocked;
}

std::string describe(const char* assertion, const char* file, unsigned int line, const char* function) {
  std::string text = file != nullptr ? file : "?";
  text += ':' + std::to_string(line) + ": ";
  if (function != nullptr) text += std::string(function) + ": ";
  text += "Assertion `";
  text += assertion != nullptr ? assertion : "?";
  text += "' failed.";
  return text;
}

// The exception the C++ runtime records as being handled on this thread
// (the innermost catch clause running), null outside every catch clause:
// the first member of the runtime's per-thread record.
void* handledException() noexcept { return *static_cast<void**>(static_cast<void*>(abi::__cxa_get_globals())); }

// What the rebound slots call.
[[noreturn]] __attribute__((noinline)) void handleAssertion(const char* assertion, const char* file,
                                                            unsigned int line, const char* function) {
  const auto handlerReturn = reinterpret_cast<std::uintptr_t>(__builtin_return_address(0));
  Containment* containment = Access::innermost();
  // An exception in flight (a destructor run by an unwinding failed)
  // cannot be joined by another, and a jump out of a library's catch
  // clause would leave its exception recorded as being handled.
  if (containment != nullptr && std::uncaught_exceptions() == 0 &&
      handledException() == Access::handledException(*containment)) {
    bool described = false;
    try {
      Access::failure(*containment) = describe(assertion, file, line, function);
      described = true;
    } catch (...) {
      // Out of memory: the process ends as it would have.
    }
    if (described) {
      if (unwindReaches(Access::frame(*containment), handlerReturn)) throw Raised{};
      siglongjmp(Access::jump(*containment), 1);
    }
  }
  forward(assertion, file, line, function);
}

// ---- Rebinding.

constexpr std::string_view kLibraryPrefixes[] = {"libClp", "libCbc", "libCgl", "libOsi", "libCoinUtils"};

bool isCoinLibrary(const char* path) {
  if (path == nullptr) return false;
  std::string_view name(path);
  const std::size_t slash = name.rfind('/');
  if (slash != std::string_view::npos) name.remove_prefix(slash + 1);
  for (const std::string_view prefix : kLibraryPrefixes) {
    if (name.substr(0, prefix.size()) == prefix) return true;
  }
  return false;
}

static_assert(sizeof(ElfW(Rela)) == sizeof(Elf64_Rela), "the relocations are read as 64-bit ones");
#if defined(__x86_64__)
constexpr unsigned kJumpSlot = R_X86_64_JUMP_SLOT;
constexpr unsigned kGlobalData = R_X86_64_GLOB_DAT;
#elif defined(__aarch64__)
constexpr unsigned kJumpSlot = R_AARCH64_JUMP_SLOT;
constexpr unsigned kGlobalData = R_AARCH64_GLOB_DAT;
#else
#error "the rebinding of library assertions knows the relocations of x86-64 and AArch64 only"
#endif

// A dynamic-section address: glibc has relocated most of them in place,
// other loaders leave them relative to the object's base.
std::uintptr_t dynamicAddress(std::uintptr_t base, ElfW(Addr) value) {
  return value >= base ? value : base + value;
}

struct ObjectTables {
  const ElfW(Sym)* symbols = nullptr;
  const char* strings = nullptr;
  const ElfW(Rela)* plt = nullptr;
  std::size_t pltBytes = 0;
  const ElfW(Rela)* data = nullptr;
  std::size_t dataBytes = 0;
  bool rela = true;
};

// Points `slot` at the handler; its page is made writable for the store,
// and read-only again, when it lies in the pages the loader protected
// after relocation.
bool rebindSlot(void** slot, bool readOnly) {
  const auto page = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
  auto* first = reinterpret_cast<void*>(reinterpret_cast<std::uintptr_t>(slot) & ~(page - 1));
  if (readOnly && ::mprotect(first, page, PROT_READ | PROT_WRITE) != 0) return false;
  __atomic_store_n(slot, reinterpret_cast<void*>(&handleAssertion), __ATOMIC_RELEASE);
  if (readOnly) ::mprotect(first, page, PROT_READ);
  return true;
}

void rebindRelocations(const dl_phdr_info& info, const ObjectTables& tables, const ElfW(Rela)* relocations,
                       std::size_t bytes, std::uintptr_t relroStart, std::uintptr_t relroEnd) {
  if (relocations == nullptr) return;
  for (std::size_t k = 0; k < bytes / sizeof(ElfW(Rela)); ++k) {
    const ElfW(Rela)& r = relocations[k];
    const auto type = static_cast<unsigned>(ELF64_R_TYPE(r.r_info));
    if (type != kJumpSlot && type != kGlobalData) continue;
    const ElfW(Sym)& symbol = tables.symbols[ELF64_R_SYM(r.r_info)];
    if (std::strcmp(tables.strings + symbol.st_name, "__assert_fail") != 0) continue;
    auto** slot = reinterpret_cast<void**>(info.dlpi_addr + r.r_offset);
    void* previous = __atomic_load_n(slot, __ATOMIC_ACQUIRE);
    if (previous == reinterpret_cast<void*>(&handleAssertion)) continue;
    // A slot bound already (not a lazy stub inside the object itself)
    // names where the others' assertions go.
    Dl_info owner{};
    const bool lazyStub = ::dladdr(previous, &owner) != 0 &&
                          reinterpret_cast<std::uintptr_t>(owner.dli_fbase) == info.dlpi_addr;
    if (!lazyStub && previous != nullptr) {
      AssertFunction expected = nullptr;
      forwardTarget.compare_exchange_strong(expected, reinterpret_cast<AssertFunction>(previous));
    }
    const auto address = reinterpret_cast<std::uintptr_t>(slot);
    if (rebindSlot(slot, address >= relroStart && address < relroEnd)) rebound.fetch_add(1);
  }
}

int rebindObject(dl_phdr_info* info, std::size_t, void*) {
  if (!isCoinLibrary(info->dlpi_name)) return 0;
  const ElfW(Dyn)* dynamic = nullptr;
  std::uintptr_t relroStart = 0;
  std::uintptr_t relroEnd = 0;
  for (ElfW(Half) k = 0; k < info->dlpi_phnum; ++k) {
    const ElfW(Phdr)& header = info->dlpi_phdr[k];
    if (header.p_type == PT_DYNAMIC) {
      dynamic = reinterpret_cast<const ElfW(Dyn)*>(info->dlpi_addr + header.p_vaddr);
    } else if (header.p_type == PT_GNU_RELRO) {
      // The loader makes read-only the whole pages of the segment: its
      // last, partial page stays writable (and holds other data).
      const auto page = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
      relroStart = (info->dlpi_addr + header.p_vaddr) & ~(page - 1);
      relroEnd = (info->dlpi_addr + header.p_vaddr + header.p_memsz) & ~(page - 1);
    }
  }
  if (dynamic == nullptr) return 0;
  ObjectTables tables;
  const std::uintptr_t base = info->dlpi_addr;
  for (const ElfW(Dyn)* d = dynamic; d->d_tag != DT_NULL; ++d) {
    switch (d->d_tag) {
      case DT_SYMTAB:
        tables.symbols = reinterpret_cast<const ElfW(Sym)*>(dynamicAddress(base, d->d_un.d_ptr));
        break;
      case DT_STRTAB:
        tables.strings = reinterpret_cast<const char*>(dynamicAddress(base, d->d_un.d_ptr));
        break;
      case DT_JMPREL:
        tables.plt = reinterpret_cast<const ElfW(Rela)*>(dynamicAddress(base, d->d_un.d_ptr));
        break;
      case DT_PLTRELSZ:
        tables.pltBytes = d->d_un.d_val;
        break;
      case DT_PLTREL:
        tables.rela = d->d_un.d_val == DT_RELA;
        break;
      case DT_RELA:
        tables.data = reinterpret_cast<const ElfW(Rela)*>(dynamicAddress(base, d->d_un.d_ptr));
        break;
      case DT_RELASZ:
        tables.dataBytes = d->d_un.d_val;
        break;
      default:
        break;
    }
  }
  if (tables.symbols == nullptr || tables.strings == nullptr || !tables.rela) return 0;
  rebindRelocations(*info, tables, tables.plt, tables.pltBytes, relroStart, relroEnd);
  rebindRelocations(*info, tables, tables.data, tables.dataBytes, relroStart, relroEnd);
  return 0;
}

}  // namespace

void install() noexcept {
  static std::once_flag once;
  std::call_once(once, [] { ::dl_iterate_phdr(rebindObject, nullptr); });
}

int reboundSlots() noexcept { return rebound.load(); }

void Containment::enter(const void* frame) noexcept {
  frame_ = frame;
  failure_.clear();
  abandoned_ = false;
  handledException_ = handledException();
  outer_ = Access::innermost();
  Access::innermost() = this;
}

// Also after a jump, which skipped the leave() of every containment the
// abandoned frames held.
void Containment::leave() noexcept { Access::innermost() = outer_; }

}  // namespace vorlan::mipsolver::library_assertions
