package com.vorlan.optimizer;

import java.io.ByteArrayOutputStream;
import java.nio.charset.StandardCharsets;
import java.util.Arrays;
import java.util.concurrent.atomic.AtomicInteger;

/**
 * The optimizer's native entry points seen from Java: texts, arrays and
 * intervals converted both ways, hooks registered and removed, and failures
 * raised as VnException. Exits with status 1 after the first failed check.
 */
public final class EntryPointTest {
  private static final int BOOL = 0;
  private static final int SUM = 3;
  private static final int LEQ = 11;
  private static final int LIST = 38;
  private static final int INT = 36;
  private static final int CALL = 44;
  private static final int INTERVAL = 54;
  private static final int MAXIMIZE = 1;
  private static final int STOPPED = 3;
  private static final int SOLVE_STARTED = 5;
  private static final int SOLVE_ENDED = 6;

  private EntryPointTest() {}

  private static void fail(String what) {
    System.err.println("EntryPointTest: " + what);
    System.exit(1);
  }

  private static void check(boolean condition, String what) {
    if (!condition) fail(what);
  }

  private static void checkEquals(Object expected, Object actual, String what) {
    if (!expected.equals(actual)) fail(what + ": expected <" + expected + "> but was <" + actual + ">");
  }

  private static byte[] utf8(String text) {
    return text.getBytes(StandardCharsets.UTF_8);
  }

  private static String text(byte[] bytes) {
    return new String(bytes, StandardCharsets.UTF_8);
  }

  private static void expectFailure(Runnable call, int code, String function, String message, String what) {
    try {
      call.run();
    } catch (VnException e) {
      checkEquals(code, e.getCode(), what + " code");
      checkEquals("src/api/entrypoint", e.getFile(), what + " file");
      checkEquals(function, e.getFunction(), what + " function");
      if (message != null) checkEquals(message, e.getMessage(), what + " message");
      return;
    }
    fail(what + ": no VnException");
  }

  private static void library() {
    checkEquals(150, EntryPoint.versionCode(), "versionCode");
    long globals = EntryPoint.globals();
    check(globals != 0, "globals handle");
    checkEquals(globals, EntryPoint.globals(), "globals is one object");
    check(EntryPoint.attrsGetString(globals, utf8("version")).length > 0, "version text");
    checkEquals("[3, 3)", text(EntryPoint.intervalToString(new VnInterval(3, 3))), "interval text");
    checkEquals("[)", text(EntryPoint.intervalToString(new VnInterval(5, 2))), "empty interval text");
    checkEquals("(undefined)", text(EntryPoint.intervalToString(new VnInterval(Long.MIN_VALUE, 4))),
        "undefined interval text");
    EntryPoint.deleteNativeHook(0);
  }

  private static void attributes(long optimizer) {
    long params = EntryPoint.params(optimizer);
    EntryPoint.attrsSetLong(params, utf8("iterationLimit"), 2000L);
    checkEquals(2000L, EntryPoint.attrsGetLong(params, utf8("iterationLimit")), "llong attribute");
    EntryPoint.attrsSetInt(params, utf8("nbThreads"), 2);
    checkEquals(2, EntryPoint.attrsGetInt(params, utf8("nbThreads")), "int attribute");
    checkEquals(1, EntryPoint.attrsType(params, utf8("nbThreads")), "attribute type");
    EntryPoint.attrsSetDouble(params, utf8("gapLimit"), 0.25);
    checkEquals(0.25, EntryPoint.attrsGetDouble(params, utf8("gapLimit")), "double attribute");
    check(EntryPoint.attrsIsDefined(params, utf8("nbThreads")), "defined attribute");
    check(!EntryPoint.attrsIsDefined(params, utf8("noSuchParameter")), "undefined attribute");
    String file = "résumé-模型.vnb";
    EntryPoint.attrsSetString(params, utf8("dumpFile"), utf8(file));
    checkEquals(file, text(EntryPoint.attrsGetString(params, utf8("dumpFile"))), "string attribute round trip");
    EntryPoint.attrsSetString(params, utf8("dumpFile"), utf8(""));
    check(text(EntryPoint.attrsToString(params)).contains("nbThreads"), "attributes text");
    expectFailure(() -> EntryPoint.attrsGetInt(params, utf8("noSuchParameter")), 0, "vn_attrs_get_int",
        "The attribute or parameter 'noSuchParameter' doesn't exist.", "missing attribute");
  }

  private static void knapsack() {
    long o = EntryPoint.createOptimizer();
    check(o != 0, "createOptimizer");
    attributes(o);
    EntryPoint.attrsSetInt(EntryPoint.params(o), utf8("timeLimit"), 5);

    int c0 = EntryPoint.createIntConstant(o, 0);
    int c2 = EntryPoint.createIntConstant(o, 2);
    int c5 = EntryPoint.createIntConstant(o, 5);
    int c10 = EntryPoint.createIntConstant(o, 10);
    int[] xs = new int[3];
    for (int i = 0; i < xs.length; ++i) xs[i] = EntryPoint.createExpression(o, BOOL);
    int sum = EntryPoint.createExpressionN(o, SUM, xs, 3);
    int leq = EntryPoint.createExpression2(o, LEQ, sum, c2);
    EntryPoint.addConstraint(o, leq);
    EntryPoint.addObjective(o, sum, MAXIMIZE);
    int weights = EntryPoint.createIntConstArray(o, new long[] {3, 5, 4, 1, 2}, 5);
    int list = EntryPoint.createExpression1(o, LIST, c5);
    int interval = EntryPoint.createExpression2(o, INTERVAL, c0, c10);

    checkEquals(3, EntryPoint.exprNbOperands(o, sum), "operands from an int[]");
    checkEquals(xs[2], EntryPoint.exprOperand(o, sum, 2), "operand order");
    check(EntryPoint.exprIsConstraint(o, leq) && EntryPoint.exprIsObjective(o, sum), "lists");
    checkEquals(MAXIMIZE, EntryPoint.objectiveDirection(o, 0), "objective direction");
    checkEquals(5, EntryPoint.nbDecisions(o), "decisions");

    String name = "größe_x€";
    EntryPoint.exprSetName(o, xs[0], utf8(name));
    checkEquals(name, text(EntryPoint.exprName(o, xs[0])), "non-ASCII name round trip");
    checkEquals(xs[0], EntryPoint.expressionWithName(o, utf8(name)), "expression by name");
    checkEquals(0, EntryPoint.exprName(o, xs[1]).length, "no name");
    String summary = "Model:  expressions = " + EntryPoint.nbExpressions(o) + ", decisions = 5, constraints = 1,"
        + " objectives = 1";
    checkEquals(summary, text(EntryPoint.modelToString(o)), "model text, exactly its bytes");

    expectFailure(() -> EntryPoint.createExpressionN(o, SUM, new int[] {xs[0], 999}, 2), 0,
        "vn_create_expression_n", null, "unknown operand");
    checkEquals(summary, text(EntryPoint.modelToString(o)), "refused expression adds nothing");

    AtomicInteger started = new AtomicInteger();
    AtomicInteger ended = new AtomicInteger();
    long startedHook = EntryPoint.createNativeCallbackHook(started::incrementAndGet);
    long endedHook = EntryPoint.createNativeCallbackHook(ended::incrementAndGet);
    EntryPoint.addCallback(o, SOLVE_STARTED, startedHook);
    EntryPoint.addCallback(o, SOLVE_ENDED, endedHook);
    check(!EntryPoint.removeCallback(o, SOLVE_STARTED, endedHook), "removing a hook never added");

    ByteArrayOutputStream log = new ByteArrayOutputStream();
    long logHook = EntryPoint.createNativeLogWriterHook(bytes -> log.write(bytes, 0, bytes.length));
    EntryPoint.setLogWriter(o, logHook, 0);

    long phase = EntryPoint.addPhase(o);
    checkEquals(phase, EntryPoint.phase(o, 0), "phase handle");
    checkEquals(1, EntryPoint.nbPhases(o), "phases");
    long phaseParams = EntryPoint.phaseParams(phase);
    EntryPoint.attrsSetBool(phaseParams, utf8("enabled"), false);
    check(!EntryPoint.attrsGetBool(phaseParams, utf8("enabled")), "bool attribute false");
    EntryPoint.attrsSetBool(phaseParams, utf8("enabled"), true);
    check(EntryPoint.attrsGetBool(phaseParams, utf8("enabled")), "bool attribute true");

    EntryPoint.close(o);
    check(EntryPoint.isClosed(o), "closed");
    checkEquals(STOPPED, EntryPoint.state(o), "state after close");
    check(EntryPoint.checkStopped(o) && EntryPoint.checkNotRunning(o), "state checks");
    check(EntryPoint.phaseToString(phase).length > 0, "phase text");
    EntryPoint.solve(o);
    EntryPoint.setLogWriter(o, 0, 0);
    checkEquals(1, started.get(), "solve-started callback");
    checkEquals(1, ended.get(), "solve-ended callback");
    check(EntryPoint.removeCallback(o, SOLVE_STARTED, startedHook), "removing a hook added");
    check(!EntryPoint.removeCallback(o, SOLVE_STARTED, startedHook), "removing it twice");
    check(log.size() > 0, "log written through the hook");

    long s = EntryPoint.bestSolution(o);
    check(EntryPoint.solutionStatus(s) >= 2, "feasible solution");
    checkEquals(2L, EntryPoint.solutionIntValue(s, sum), "optimum");
    check(!EntryPoint.solutionIsViolated(s, leq), "constraint satisfied");
    checkEquals(2, EntryPoint.exprType(o, sum), "type of a sum of booleans");
    check(EntryPoint.solutionIntObjectiveBound(s, 0) >= 2, "objective bound");

    long array = EntryPoint.solutionArrayValue(s, weights);
    checkEquals(5, EntryPoint.arrayCount(array), "array count");
    checkEquals("{ 3, 5, 4, 1, 2 }", text(EntryPoint.arrayToString(array)), "array text");
    long[] copied = {-7, -7, -7, -7, -7};
    EntryPoint.arrayCopyInt(array, copied, 3);
    check(Arrays.equals(new long[] {3, 5, 4, -7, -7}, copied), "partial copy " + Arrays.toString(copied));
    checkEquals(4L, EntryPoint.arrayGetInt(array, 2), "array element");

    EntryPoint.solutionCollectionClear(s, list);
    EntryPoint.solutionCollectionAddAll(s, list, new long[] {3, 1, 4, 0}, 3);
    long collection = EntryPoint.solutionCollectionValue(s, list);
    checkEquals(3, EntryPoint.collectionCount(collection), "collection count");
    long[] elements = new long[3];
    EntryPoint.collectionCopy(collection, elements, 3);
    check(Arrays.equals(new long[] {3, 1, 4}, elements), "collection copy " + Arrays.toString(elements));
    checkEquals("{ 3, 1, 4 }", text(EntryPoint.collectionToString(collection)), "collection text");
    check(EntryPoint.collectionContains(collection, 4) && !EntryPoint.collectionContains(collection, 2),
        "collection contains");

    EntryPoint.solutionSetIntervalValue(s, interval, new VnInterval(2, 5));
    VnInterval value = EntryPoint.solutionIntervalValue(s, interval);
    check(value.start == 2 && value.end == 5, "interval value " + value.start + ", " + value.end);

    byte[] description = EntryPoint.toString(o);
    check(description.length > 0, "optimizer text");
    for (byte b : description) check(b != 0, "optimizer text without NUL");

    EntryPoint.setLogWriter(o, 0, 0);
    EntryPoint.deleteOptimizer(o);
    EntryPoint.deleteNativeHook(startedHook);
    EntryPoint.deleteNativeHook(endedHook);
    EntryPoint.deleteNativeHook(logHook);
  }

  private static void externalFunction() {
    long o = EntryPoint.createOptimizer();
    EntryPoint.attrsSetLong(EntryPoint.params(o), utf8("iterationLimit"), 2000L);
    EntryPoint.attrsSetInt(EntryPoint.params(o), utf8("timeLimit"), 5);
    AtomicInteger calls = new AtomicInteger();
    long hook = EntryPoint.createIntNativeFunctionHook(arguments -> {
      calls.incrementAndGet();
      checkEquals(1, EntryPoint.argumentsCount(arguments), "argument count");
      return 2 * EntryPoint.argumentsGetInt(arguments, 0);
    });
    long quiet = EntryPoint.createNativeLogWriterHook(bytes -> {});
    EntryPoint.setLogWriter(o, quiet, 0);
    int f = EntryPoint.createIntExternalFunction(o, hook);
    int i = EntryPoint.createExpression2(o, INT, EntryPoint.createIntConstant(o, 0), EntryPoint.createIntConstant(o, 3));
    int call = EntryPoint.createExpression2(o, CALL, f, i);
    EntryPoint.addObjective(o, call, MAXIMIZE);
    long attrs = EntryPoint.exprAttrs(o, f);
    EntryPoint.attrsSetLong(attrs, utf8("intLowerBound"), 0L);
    EntryPoint.attrsSetLong(attrs, utf8("intUpperBound"), 6L);

    long point = EntryPoint.createEvaluationPoint(o, f);
    EntryPoint.evaluationPointAddIntArgument(point, 3);
    EntryPoint.evaluationPointSetIntReturnValue(point, 6);
    checkEquals(1, EntryPoint.getNbEvaluationPoints(o, f), "evaluation points");
    checkEquals(point, EntryPoint.getEvaluationPoint(o, f, 0), "evaluation point handle");
    checkEquals(3L, EntryPoint.evaluationPointIntArgument(point, 0), "evaluation point argument");
    checkEquals(6L, EntryPoint.evaluationPointIntReturnValue(point), "evaluation point value");

    long arrayHook = EntryPoint.createArrayNativeFunctionHook((arguments, result) -> {});
    int g = EntryPoint.createDoubleArrayExternalFunction(o, arrayHook);
    long arrayPoint = EntryPoint.createEvaluationPoint(o, g);
    checkEquals(8, EntryPoint.evaluationPointReturnType(arrayPoint), "array return type");
    double[] returned = {0.5, -1.5, 9.0};
    EntryPoint.evaluationPointSetDoubleArrayReturnValue(arrayPoint, returned, 2);
    long returnArray = EntryPoint.evaluationPointArrayReturnValue(arrayPoint);
    checkEquals(2, EntryPoint.arrayCount(returnArray), "return array count");
    double[] back = {7, 7, 7};
    EntryPoint.arrayCopyDouble(returnArray, back, 2);
    check(Arrays.equals(new double[] {0.5, -1.5, 7}, back), "return array copy " + Arrays.toString(back));
    EntryPoint.arrayAddDouble(returnArray, 2.25);
    checkEquals(2.25, EntryPoint.arrayGetDouble(returnArray, 2), "appended element");
    double[] wide = {7, 7, 7, 7, 7};
    expectFailure(() -> EntryPoint.arrayCopyDouble(returnArray, wide, 5), 0, "vn_array_copy_double", null,
        "copy beyond the count");
    check(Arrays.equals(new double[] {7, 7, 7, 7, 7}, wide), "refused copy leaves the output alone");
    // A size beyond the Java array never reaches the library.
    try {
      EntryPoint.arrayCopyDouble(returnArray, back, 5);
      fail("copy into a short array: no IndexOutOfBoundsException");
    } catch (IndexOutOfBoundsException e) {
      checkEquals("The array holds 3 elements, fewer than the 5 asked for.", e.getMessage(), "short array message");
    }
    check(Arrays.equals(new double[] {0.5, -1.5, 7}, back), "short array left alone");
    try {
      EntryPoint.createExpressionN(o, SUM, new int[] {i}, 4);
      fail("operands beyond the array: no IndexOutOfBoundsException");
    } catch (IndexOutOfBoundsException e) {
      checkEquals("The array holds 1 elements, fewer than the 4 asked for.", e.getMessage(), "operand count message");
    }

    EntryPoint.close(o);
    EntryPoint.setIntObjectiveThreshold(o, 0, 6);
    checkEquals(6L, EntryPoint.intObjectiveThreshold(o, 0), "objective threshold");
    EntryPoint.solve(o);
    long s = EntryPoint.bestSolution(o);
    checkEquals(2 * EntryPoint.solutionIntValue(s, i), EntryPoint.solutionIntValue(s, call),
        "value of the Java function");
    check(calls.get() > 0, "Java function called");
    EntryPoint.deleteOptimizer(o);
    EntryPoint.deleteNativeHook(hook);
    EntryPoint.deleteNativeHook(quiet);
    EntryPoint.deleteNativeHook(arrayHook);
  }

  /** Runs the case named by the first argument, or every case without one. */
  public static void main(String[] args) {
    System.loadLibrary("vorlan");
    long exceptionHook = EntryPoint.createNativeExceptionHook();
    EntryPoint.setExceptionCallback(exceptionHook);
    String only = args.length > 0 ? args[0] : null;
    boolean ran = false;
    if (only == null || only.equals("TextsIntervalsAndGlobals")) {
      library();
      ran = true;
    }
    if (only == null || only.equals("ModelAttributesHooksAndSolution")) {
      knapsack();
      ran = true;
    }
    if (only == null || only.equals("JavaExternalFunctionAndEvaluationPoints")) {
      externalFunction();
      ran = true;
    }
    if (!ran) fail("unknown case " + only);
    EntryPoint.setExceptionCallback(0);
    EntryPoint.deleteNativeHook(exceptionHook);
  }
}
