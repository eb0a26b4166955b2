package com.vorlan.optimizer;

import java.nio.charset.StandardCharsets;
import java.util.ArrayList;
import java.util.Collections;
import java.util.LinkedHashMap;
import java.util.List;
import java.util.Map;
import java.util.Set;
import java.util.concurrent.ConcurrentHashMap;
import java.util.concurrent.atomic.AtomicInteger;

/**
 * The Java binding as a Java program uses it: load, model, solve, read back,
 * errors, hooks called from the solve's threads, and texts that cross
 * unchanged. One case per run (its name is the argument); quiet unless a
 * check fails, which prints what differed and exits with status 1.
 */
public final class JavaBindingTest {
  private static final int BOOL = 0;
  private static final int SUM = 3;
  private static final int PROD = 5;
  private static final int GEQ = 10;
  private static final int LEQ = 11;
  private static final int INT = 36;
  private static final int CALL = 44;
  private static final int MINIMIZE = 0;
  private static final int MAXIMIZE = 1;
  private static final int STATE_STOPPED = 3;
  private static final int STATUS_FEASIBLE = 2;
  private static final int CALLBACK_ITERATION_TICKED = 4;
  private static final int ERROR_API = 0;
  private static final int ERROR_INTERRUPTED = 3;

  private static final long[] WEIGHTS = {12, 7, 11, 8, 9, 6, 14, 5, 10, 13};
  private static final long[] VALUES = {24, 13, 23, 15, 16, 11, 30, 9, 19, 26};
  private static final long CAPACITY = 40;
  private static final long ITERATION_LIMIT = 3000;

  private JavaBindingTest() {}

  private static final class CheckFailed extends RuntimeException {
    private static final long serialVersionUID = 1L;

    CheckFailed(String message) {
      super(message);
    }
  }

  private static void check(boolean condition, String what) {
    if (!condition) throw new CheckFailed(what);
  }

  private static void checkEqual(Object expected, Object actual, String what) {
    if (!expected.equals(actual)) {
      throw new CheckFailed(what + ": expected <" + expected + "> but was <" + actual + ">");
    }
  }

  private static byte[] bytes(String text) {
    return text.getBytes(StandardCharsets.UTF_8);
  }

  private static String text(byte[] bytes) {
    return new String(bytes, StandardCharsets.UTF_8);
  }

  /** A 0/1 knapsack of ten items; its decisions, value and weight expressions. */
  private static final class Knapsack {
    final long optimizer;
    final int[] items = new int[WEIGHTS.length];
    final int value;
    final int weight;

    Knapsack(long functionHook) {
      optimizer = EntryPoint.createOptimizer();
      long o = optimizer;
      int[] weighted = new int[items.length];
      int[] valued = new int[items.length];
      for (int i = 0; i < items.length; ++i) {
        items[i] = EntryPoint.createExpression(o, BOOL);
        weighted[i] = EntryPoint.createExpression2(o, PROD, EntryPoint.createIntConstant(o, WEIGHTS[i]), items[i]);
        valued[i] = EntryPoint.createExpression2(o, PROD, EntryPoint.createIntConstant(o, VALUES[i]), items[i]);
      }
      weight = EntryPoint.createExpressionN(o, SUM, weighted, weighted.length);
      value = EntryPoint.createExpressionN(o, SUM, valued, valued.length);
      EntryPoint.addConstraint(o, EntryPoint.createExpression2(o, LEQ, weight, EntryPoint.createIntConstant(o, CAPACITY)));
      EntryPoint.addObjective(o, value, MAXIMIZE);
      if (functionHook != 0) {
        // A second objective evaluated by Java code: the weight itself.
        int function = EntryPoint.createIntExternalFunction(o, functionHook);
        EntryPoint.addObjective(o, EntryPoint.createExpression2(o, CALL, function, weight), MINIMIZE);
      }
      long params = EntryPoint.params(o);
      EntryPoint.attrsSetLong(params, bytes("iterationLimit"), ITERATION_LIMIT);
      EntryPoint.attrsSetInt(params, bytes("nbThreads"), 2);
      // The local search alone: the cases read its iteration count and its
      // threads, and a mixed-integer proof could end the solve before the
      // search made its first iteration.
      EntryPoint.attrsSetInt(params, bytes("minlp"), 0);
      EntryPoint.attrsSetInt(params, bytes("verbosity"), 0);
      EntryPoint.attrsSetLong(params, bytes("iterationBetweenTicks"), 100);
    }

    void closeAndSolve() {
      EntryPoint.close(optimizer);
      EntryPoint.solve(optimizer);
    }
  }

  /** The threads other than the caller's that ran Java code called from a solve. */
  private static final class ThreadLog {
    final Set<Thread> threads = ConcurrentHashMap.newKeySet();
    final AtomicInteger calls = new AtomicInteger();

    void record() {
      calls.incrementAndGet();
      threads.add(Thread.currentThread());
    }

    List<Thread> others(Thread caller) {
      List<Thread> result = new ArrayList<>(threads);
      result.remove(caller);
      return result;
    }
  }

  // --- cases ---

  private static void buildsSolvesAndReadsTheSolution() {
    Knapsack k = new Knapsack(0);
    k.closeAndSolve();
    long o = k.optimizer;
    checkEqual(STATE_STOPPED, EntryPoint.state(o), "state after the solve");
    checkEqual(ITERATION_LIMIT, EntryPoint.attrsGetLong(EntryPoint.params(o), bytes("iterationLimit")), "iterationLimit");
    long iterations = EntryPoint.attrsGetLong(EntryPoint.stats(o), bytes("nbIterations"));
    check(iterations > 0, "nbIterations is " + iterations);
    long solution = EntryPoint.bestSolution(o);
    int status = EntryPoint.solutionStatus(solution);
    check(status >= STATUS_FEASIBLE, "status is " + status);
    long weight = 0;
    long value = 0;
    for (int i = 0; i < k.items.length; ++i) {
      long chosen = EntryPoint.solutionIntValue(solution, k.items[i]);
      check(chosen == 0 || chosen == 1, "item " + i + " is " + chosen);
      weight += chosen * WEIGHTS[i];
      value += chosen * VALUES[i];
    }
    check(weight <= CAPACITY, "the chosen items weigh " + weight);
    checkEqual(weight, EntryPoint.solutionIntValue(solution, k.weight), "weight");
    checkEqual(value, EntryPoint.solutionIntValue(solution, k.value), "value");
    check(value > 0, "nothing chosen");
    EntryPoint.deleteOptimizer(o);
  }

  private static void aNullOptimizerRaisesAVnException() {
    try {
      EntryPoint.state(0);
    } catch (VnException e) {
      checkEqual(ERROR_API, e.getCode(), "code");
      checkEqual("Argument optimizer cannot be null.", e.getMessage(), "message");
      checkEqual("src/api/entrypoint", e.getFile(), "file");
      checkEqual("vn_state", e.getFunction(), "function");
      check(e.getLine() > 0, "line " + e.getLine());
      check(e.getCause() == null, "cause " + e.getCause());
      return;
    }
    throw new CheckFailed("no VnException");
  }

  /** Sends the knapsack's log, with the lines of the search threads, to `hook`. */
  private static void logTo(Knapsack k, long hook) {
    long params = EntryPoint.params(k.optimizer);
    EntryPoint.attrsSetInt(params, bytes("verbosity"), 1);
    EntryPoint.attrsSetInt(params, bytes("lsVerbosity"), 1);
    EntryPoint.setLogWriter(k.optimizer, hook, 0);
  }

  private static void hooksRunOnTheSolveThreads() {
    ThreadLog ticks = new ThreadLog();
    ThreadLog lines = new ThreadLog();
    long callback = EntryPoint.createNativeCallbackHook(ticks::record);
    long writer = EntryPoint.createNativeLogWriterHook(text -> lines.record());
    Knapsack k = new Knapsack(0);
    EntryPoint.addCallback(k.optimizer, CALLBACK_ITERATION_TICKED, callback);
    logTo(k, writer);
    k.closeAndSolve();
    check(ticks.calls.get() > 0, "the callback never ran");
    List<Thread> workers = lines.others(Thread.currentThread());
    check(!workers.isEmpty(), "no search thread wrote to the log");
    for (Thread worker : workers) check(worker.isDaemon(), worker + " is not a daemon");
    EntryPoint.deleteOptimizer(k.optimizer);
    EntryPoint.deleteNativeHook(callback);
    EntryPoint.deleteNativeHook(writer);
  }

  private static void repeatedSolvesLeaveNoAttachedThreads() throws InterruptedException {
    ThreadLog lines = new ThreadLog();
    long writer = EntryPoint.createNativeLogWriterHook(text -> lines.record());
    int before = Thread.getAllStackTraces().size();
    for (int solve = 0; solve < 50; ++solve) {
      Knapsack k = new Knapsack(0);
      logTo(k, writer);
      k.closeAndSolve();
      EntryPoint.deleteOptimizer(k.optimizer);
    }
    List<Thread> workers = lines.others(Thread.currentThread());
    check(workers.size() >= 50, "only " + workers.size() + " search threads wrote to the log");
    for (Thread worker : workers) {
      worker.join(10_000);
      check(!worker.isAlive(), worker + " is still attached");
    }
    int after = Thread.getAllStackTraces().size();
    check(after <= before, "threads before: " + before + ", after: " + after);
    EntryPoint.deleteNativeHook(writer);
  }

  /** A hook kind that throws from inside a solve. */
  private interface Thrower {
    /** Installs a hook throwing `thrown` on the knapsack; returns the hook. */
    long install(Knapsack[] knapsack, RuntimeException thrown);
  }

  private static void anExceptionInAHookBecomesTheCauseOfTheFailure() {
    Map<String, Thrower> kinds = new LinkedHashMap<>();
    kinds.put("callback", (k, thrown) -> {
      long hook = EntryPoint.createNativeCallbackHook(() -> {
        throw thrown;
      });
      k[0] = new Knapsack(0);
      EntryPoint.addCallback(k[0].optimizer, CALLBACK_ITERATION_TICKED, hook);
      return hook;
    });
    kinds.put("external function", (k, thrown) -> {
      long hook = EntryPoint.createIntNativeFunctionHook(arguments -> {
        throw thrown;
      });
      k[0] = new Knapsack(hook);
      return hook;
    });
    kinds.put("log writer", (k, thrown) -> {
      long hook = EntryPoint.createNativeLogWriterHook(text -> {
        throw thrown;
      });
      k[0] = new Knapsack(0);
      logTo(k[0], hook);
      return hook;
    });
    Thread caller = Thread.currentThread();
    kinds.put("log writer on a search thread", (k, thrown) -> {
      long hook = EntryPoint.createNativeLogWriterHook(text -> {
        if (Thread.currentThread() != caller) throw thrown;
      });
      k[0] = new Knapsack(0);
      logTo(k[0], hook);
      return hook;
    });
    for (Map.Entry<String, Thrower> kind : kinds.entrySet()) {
      String name = kind.getKey();
      RuntimeException thrown = new IllegalStateException("thrown by the " + name);
      Knapsack[] k = new Knapsack[1];
      long hook = kind.getValue().install(k, thrown);
      VnException failure = null;
      try {
        k[0].closeAndSolve();
      } catch (VnException e) {
        failure = e;
      }
      check(failure != null, name + ": the solve did not fail");
      checkEqual(ERROR_INTERRUPTED, failure.getCode(), name + ": code");
      checkEqual("An exception occurred in the Java code", failure.getMessage(), name + ": message");
      check(failure.getCause() == thrown, name + ": the cause is " + failure.getCause());
      checkEqual(STATE_STOPPED, EntryPoint.state(k[0].optimizer), name + ": state after the failure");
      EntryPoint.deleteOptimizer(k[0].optimizer);
      EntryPoint.deleteNativeHook(hook);
    }
  }

  private static void nonAsciiTextsCrossUnchanged() {
    String name = "coût_été_日本語_€_𝛼";
    long o = EntryPoint.createOptimizer();
    int x = EntryPoint.createExpression(o, BOOL);
    EntryPoint.exprSetName(o, x, bytes(name));
    checkEqual(name, text(EntryPoint.exprName(o, x)), "name read back");
    checkEqual(x, EntryPoint.expressionWithName(o, bytes(name)), "expression found by its name");
    String missing = "inconnu_ü_名";
    try {
      EntryPoint.expressionWithName(o, bytes(missing));
      throw new CheckFailed("no VnException for an unknown name");
    } catch (VnException e) {
      checkEqual("No operator found with name '" + missing + "'.", e.getMessage(), "message");
    }
    EntryPoint.deleteOptimizer(o);
  }

  private static void logWritersReceiveEachTextWithItsLength() {
    List<byte[]> texts = Collections.synchronizedList(new ArrayList<>());
    long hook = EntryPoint.createNativeLogWriterHook(texts::add);
    Knapsack k = new Knapsack(0);
    EntryPoint.attrsSetInt(EntryPoint.params(k.optimizer), bytes("verbosity"), 1);
    EntryPoint.setLogWriter(k.optimizer, hook, 0);
    k.closeAndSolve();
    StringBuilder log = new StringBuilder();
    for (byte[] t : texts) log.append(text(t));
    check(log.indexOf("iterations performed in ") >= 0, "the log lacks the final report:\n" + log);
    check(log.indexOf("\0") < 0, "a terminating zero crossed over");
    EntryPoint.deleteOptimizer(k.optimizer);
    EntryPoint.deleteNativeHook(hook);
  }

  /** A VnException from `call` with this message, raised by `function`. */
  private static void checkRefused(Runnable call, String message, String function) {
    try {
      call.run();
    } catch (VnException e) {
      checkEqual(ERROR_API, e.getCode(), "code");
      checkEqual(message, e.getMessage(), "message");
      checkEqual(function, e.getFunction(), "function");
      return;
    }
    throw new CheckFailed("no VnException from " + function);
  }

  /** x in [0, 10] with x >= 7 and x <= 3 among other constraints: the core is those two. */
  private static void theInconsistencyCoreCrossesUnchanged() {
    long o = EntryPoint.createOptimizer();
    long params = EntryPoint.params(o);
    EntryPoint.attrsSetInt(params, bytes("verbosity"), 0);
    EntryPoint.attrsSetInt(params, bytes("iisLevel"), 2);
    int x = EntryPoint.createExpression2(o, INT, EntryPoint.createIntConstant(o, 0), EntryPoint.createIntConstant(o, 10));
    int atLeast = EntryPoint.createExpression2(o, GEQ, x, EntryPoint.createIntConstant(o, 7));
    int y = EntryPoint.createExpression2(o, INT, EntryPoint.createIntConstant(o, 0), EntryPoint.createIntConstant(o, 10));
    int atMost = EntryPoint.createExpression2(o, LEQ, x, EntryPoint.createIntConstant(o, 3));
    EntryPoint.addConstraint(o, atLeast);
    EntryPoint.addConstraint(o, EntryPoint.createExpression2(o, LEQ, y, EntryPoint.createIntConstant(o, 5)));
    EntryPoint.addConstraint(o, atMost);
    EntryPoint.addObjective(o, x, MINIMIZE);
    checkRefused(() -> EntryPoint.computeIIS(o),
        "This method is only allowed in state Stopped (the model must be closed and the solver must be stopped).",
        "vn_compute_iis");
    checkEqual("Empty inconsistency core.", text(EntryPoint.iisToString(o)), "text before any core");

    EntryPoint.close(o);
    EntryPoint.computeIIS(o);
    checkEqual(2, EntryPoint.iisNbCauses(o), "causes");
    List<Integer> causes = new ArrayList<>(List.of(EntryPoint.iisCause(o, 0), EntryPoint.iisCause(o, 1)));
    Collections.sort(causes);
    checkEqual(List.of(atLeast, atMost), causes, "cause expressions");
    String core = text(EntryPoint.iisToString(o));
    check(core.startsWith("2 causes in inconsistency core: \n  expression #0: constraint "), "text " + core);
    check(core.endsWith("\n") && core.indexOf("\0") < 0, "text " + core);
    checkRefused(() -> EntryPoint.iisCause(o, 2),
        "Cause with index 2 does not exist. Only indices from 0 to 1 are currently allowed.", "vn_iis_cause");
    EntryPoint.deleteOptimizer(o);
  }

  private static void theLoadFailsWithoutAResolvedClass() {
    try {
      System.loadLibrary("vorlan");
    } catch (NoClassDefFoundError | UnsatisfiedLinkError e) {
      return;
    }
    throw new CheckFailed("the library loaded without all of its classes");
  }

  private interface Case {
    void run() throws Exception;
  }

  public static void main(String[] args) throws Exception {
    Map<String, Case> cases = new LinkedHashMap<>();
    cases.put("BuildsSolvesAndReadsTheSolution", JavaBindingTest::buildsSolvesAndReadsTheSolution);
    cases.put("ANullOptimizerRaisesAVnException", JavaBindingTest::aNullOptimizerRaisesAVnException);
    cases.put("HooksRunOnTheSolveThreads", JavaBindingTest::hooksRunOnTheSolveThreads);
    cases.put("RepeatedSolvesLeaveNoAttachedThreads", JavaBindingTest::repeatedSolvesLeaveNoAttachedThreads);
    cases.put("AnExceptionInAHookBecomesTheCauseOfTheFailure",
        JavaBindingTest::anExceptionInAHookBecomesTheCauseOfTheFailure);
    cases.put("NonAsciiTextsCrossUnchanged", JavaBindingTest::nonAsciiTextsCrossUnchanged);
    cases.put("LogWritersReceiveEachTextWithItsLength", JavaBindingTest::logWritersReceiveEachTextWithItsLength);
    cases.put("TheInconsistencyCoreCrossesUnchanged", JavaBindingTest::theInconsistencyCoreCrossesUnchanged);
    if (args.length == 1 && args[0].equals("TheLoadFailsWithoutAResolvedClass")) {
      theLoadFailsWithoutAResolvedClass();
      return;
    }
    if (args.length != 1 || !cases.containsKey(args[0])) {
      System.err.println("usage: JavaBindingTest <case>, one of " + cases.keySet()
          + " or TheLoadFailsWithoutAResolvedClass");
      System.exit(2);
    }
    System.loadLibrary("vorlan");
    long exceptionHook = EntryPoint.createNativeExceptionHook();
    EntryPoint.setExceptionCallback(exceptionHook);
    try {
      cases.get(args[0]).run();
    } catch (CheckFailed e) {
      System.err.println(args[0] + " failed: " + e.getMessage());
      System.exit(1);
    }
    EntryPoint.setExceptionCallback(0);
    EntryPoint.deleteNativeHook(exceptionHook);
  }
}
