// vnrun: runs a modeler program from the shell.
//
//   vnrun [-I dir]... program.vnm [name=value]...
//
// The program is loaded by its path as given, as a module named after the
// file (its base name without extension) when that is a valid module name
// and no builtin module's name or alias, else as "main": a program called
// io.vnm must still be able to use the builtin io. The lookup paths are the
// program's directory, then each -I directory in order. A program with a
// model function runs the optimization flow on a new optimizer; one with
// only a main function runs main; any other is handed to the optimization
// flow, which reports the missing model. The arguments after the program go
// to the run unchanged (the run assigns them to the program's globals).
//
// Exit status: 0 after a complete run, 1 when the library recorded an error
// (its message and a line feed on standard error), 2 on a usage error, 130
// on a second interrupt. The first SIGINT interrupts the program: a running
// solve stops, so that the program's output still runs on the best solution
// found; a running function of the program (an endless loop in input, say)
// fails with an exception the program may catch, and when the optimization
// flow's input, model or param lets it through, output still runs before
// the command reports the interruption. The second SIGINT ends the command
// at once.
//
// Only the public C interface is used: this is a host like any other.
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "vorlan/vorlan.h"

namespace {

constexpr int kExitFailure = 1;
constexpr int kExitUsage = 2;
constexpr int kExitInterrupted = 130;

constexpr const char* kUsage = "Usage: vnrun [-I dir]... program.vnm [name=value]...\n";

// The builtin modules of the language, names and aliases: a program file
// named like one of them runs as "main" so that it does not shadow it.
constexpr std::string_view kBuiltinModuleNames[] = {
    "charset", "io",  "dis",  "math",    "datetime", "random", "cmdline",
    "json",    "csv", "xlsx", "geodata", "http",     "vorlan", "corvane",
};

struct CommandLine {
  std::vector<std::string> includeDirectories;
  std::string program;
  std::string arguments;  // each argument ended by a NUL byte
};

// False on a usage error: no program, or an option other than "-I dir"
// before it. Everything after the program is a program argument.
bool parseCommandLine(int argc, char** argv, CommandLine& line) {
  int i = 1;
  for (; i < argc; ++i) {
    const std::string_view word = argv[i];
    if (word.empty() || word[0] != '-') break;
    if (word != "-I" || i + 1 == argc) return false;
    line.includeDirectories.emplace_back(argv[++i]);
  }
  if (i == argc) return false;
  line.program = argv[i++];
  for (; i < argc; ++i) {
    line.arguments += argv[i];
    line.arguments += '\0';
  }
  return true;
}

bool isIdentifier(std::string_view s) {
  const auto letter = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_'; };
  if (s.empty() || !letter(s[0])) return false;
  for (const char c : s) {
    if (!letter(c) && !(c >= '0' && c <= '9')) return false;
  }
  return true;
}

// A dot-separated sequence of identifiers.
bool isValidModuleName(std::string_view name) {
  for (;;) {
    const std::size_t dot = name.find('.');
    if (!isIdentifier(name.substr(0, dot))) return false;
    if (dot == std::string_view::npos) return true;
    name.remove_prefix(dot + 1);
  }
}

std::string moduleNameOf(const std::filesystem::path& program) {
  const std::string stem = program.stem().string();
  if (!isValidModuleName(stem)) return "main";
  for (const std::string_view builtin : kBuiltinModuleNames) {
    if (stem == builtin) return "main";
  }
  return stem;
}

std::string directoryOf(const std::filesystem::path& program) {
  const std::filesystem::path parent = program.parent_path();
  return parent.empty() ? "." : parent.string();
}

VnmReference* referenceOf(const VnmData& data) {
  return reinterpret_cast<VnmReference*>(static_cast<std::uintptr_t>(data.value));
}

// The modeler a SIGINT interrupts, shared with the signal thread. The main
// thread clears it before the modeler can go away; the lock keeps an
// interruption from running into that. A request made before the program
// runs waits for it.
class StopTarget {
public:
  void set(VnmModeler* modeler) {
    const std::lock_guard<std::mutex> lock(mutex_);
    modeler_ = modeler;
  }
  void stop() {
    const std::lock_guard<std::mutex> lock(mutex_);
    if (modeler_ == nullptr) return;
    vnm_interrupt(modeler_);
    // A refusal here is this thread's own error: nobody reads it.
    vn_check_last_error(nullptr);
  }

private:
  std::mutex mutex_;
  VnmModeler* modeler_ = nullptr;
};

// The write end of the pipe the SIGINT handler writes to.
int interruptPipe = -1;

// Runs on whichever thread the kernel picks: threads a library starts while
// it loads (a BLAS thread pool, say) exist before main can block SIGINT, so
// a blocked signal waited for in one thread may be taken by one of them
// instead. Writing one byte to a pipe is safe in a signal handler.
extern "C" void onInterrupt(int) {
  const int saved = errno;
  const char byte = 1;
  [[maybe_unused]] const ssize_t written = write(interruptPipe, &byte, 1);
  errno = saved;
}

// Takes SIGINT for the whole process: the first one interrupts the
// program, the second ends the process at once. The thread reads what the
// handler writes; it is detached and never ends: it waits in read while the
// process exits. False when the pipe or the handler cannot be set up.
bool startInterruptThread(StopTarget& target) {
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) return false;
  interruptPipe = fds[1];
  struct sigaction action {};
  action.sa_handler = onInterrupt;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  if (sigaction(SIGINT, &action, nullptr) != 0) return false;
  std::thread([readEnd = fds[0], &target] {
    int interrupts = 0;
    for (;;) {
      char byte = 0;
      const ssize_t got = read(readEnd, &byte, 1);
      if (got < 0 && errno == EINTR) continue;
      if (got != 1) return;
      if (++interrupts == 1) {
        target.stop();
      } else {
        std::fflush(stdout);
        std::_Exit(kExitInterrupted);
      }
    }
  }).detach();
  return true;
}

// One run of a program: the modeler, the program's module and, for the
// optimization flow, its optimizer. Each step returns false once the
// library has recorded an error, after printing its message.
class ProgramRun {
public:
  ProgramRun(const CommandLine& line, StopTarget& stopTarget) : line_(line), stopTarget_(stopTarget) {}
  ~ProgramRun() { close(); }

  bool run() { return createModeler() && setLookupPaths() && load() && execute(); }

  // Closes what the program opened and deletes the modeler; what close
  // reports is printed as any error. Idempotent.
  bool close() {
    stopTarget_.set(nullptr);
    if (modeler_ == nullptr) return true;
    if (optimizer_ != nullptr) vnm_dec_ref(optimizer_);
    optimizer_ = nullptr;
    vnm_close_native_resources(modeler_, 0);
    const bool closed = succeeded();
    vnm_delete_modeler(modeler_);
    modeler_ = nullptr;
    std::fflush(stdout);
    return closed;
  }

private:
  // False, after printing the message, when the last call recorded an
  // error.
  static bool succeeded() {
    VnLastError error{};
    if (!vn_check_last_error(&error)) return true;
    std::fputs(error.message != nullptr ? error.message : "", stderr);
    std::fputc('\n', stderr);
    return false;
  }

  bool createModeler() {
    modeler_ = vnm_create_modeler();
    if (!succeeded()) return false;
    stopTarget_.set(modeler_);
    return true;
  }

  bool setLookupPaths() {
    vnm_clear_module_lookup_paths(modeler_);
    vnm_add_module_lookup_path(modeler_, directoryOf(line_.program).c_str());
    if (!succeeded()) return false;
    for (const std::string& directory : line_.includeDirectories) {
      vnm_add_module_lookup_path(modeler_, directory.c_str());
      if (!succeeded()) return false;
    }
    return true;
  }

  bool load() {
    const std::string name = moduleNameOf(line_.program);
    module_ = referenceOf(vnm_load_module_from_file(modeler_, name.c_str(), line_.program.c_str()));
    return succeeded();
  }

  bool execute() {
    const char* args = line_.arguments.data();
    const int size = static_cast<int>(line_.arguments.size());
    const bool hasModel = vnm_module_get(module_, "model").type != 0;
    const bool hasMain = vnm_module_get(module_, "main").type != 0;
    if (!succeeded()) return false;
    if (hasMain && !hasModel) {
      vnm_module_run_main(module_, args, size);
      return succeeded();
    }
    const VnmData optimizer = vnm_create_optimizer(modeler_);
    if (!succeeded()) return false;
    optimizer_ = referenceOf(optimizer);
    vnm_inc_ref(optimizer_);
    vnm_module_run(module_, optimizer_, args, size);
    return succeeded();
  }

  const CommandLine& line_;
  StopTarget& stopTarget_;
  VnmModeler* modeler_ = nullptr;
  VnmReference* module_ = nullptr;
  VnmReference* optimizer_ = nullptr;  // counted by this run
};

}  // namespace

int main(int argc, char** argv) {
  CommandLine line;
  if (!parseCommandLine(argc, argv, line)) {
    std::fputs(kUsage, stderr);
    return kExitUsage;
  }
  // Never destroyed: the detached signal thread may use it while the
  // process exits.
  StopTarget& stopTarget = *new StopTarget;
  if (!startInterruptThread(stopTarget)) {
    std::fputs("Cannot take interrupts.\n", stderr);
    return kExitFailure;
  }
  // Blocked once the signal thread runs, so that the threads the modeler
  // starts inherit the mask and leave the handler to the signal thread or
  // to threads that were there before.
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGINT);
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);

  ProgramRun run(line, stopTarget);
  const bool ran = run.run();
  const bool closed = run.close();
  return ran && closed ? EXIT_SUCCESS : kExitFailure;
}
