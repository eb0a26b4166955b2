package com.vorlan.modeler;

import com.vorlan.optimizer.VnException;
import java.io.ByteArrayOutputStream;
import java.io.IOException;
import java.nio.ByteBuffer;
import java.nio.ByteOrder;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Path;
import java.util.concurrent.atomic.AtomicInteger;

/**
 * The modeler's native entry points seen from Java: modules, strings, maps,
 * iterators and functions written in Java, called directly and from a
 * program, with failures raised as VnException. Exits with status 1 after
 * the first failed check.
 */
public final class EntryPointTest {
  private static final long INT = 1;
  private static final long BOOL = 5;
  private static final int RECORD = 16;

  private static final String PROGRAM =
      "function main() { doubled = twice(21); silentIsNil = silent() == nil; }\n";

  private EntryPointTest() {}

  private static void fail(String what) {
    System.err.println("ModelerEntryPointTest: " + what);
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

  private static VnException expectFailure(Runnable call, int code, String function, String message, String what) {
    try {
      call.run();
    } catch (VnException e) {
      checkEquals(code, e.getCode(), what + " code");
      checkEquals(function, e.getFunction(), what + " function");
      if (message != null) checkEquals(message, e.getMessage(), what + " message");
      return e;
    }
    fail(what + ": no VnException");
    return null;
  }

  /** A direct buffer of records in the platform's order. */
  private static ByteBuffer recordBuffer(int count) {
    return ByteBuffer.allocateDirect(count * RECORD).order(ByteOrder.nativeOrder());
  }

  /** A Java function doubling its one integer argument (after the receiver slot). */
  private static long twiceHook(AtomicInteger calls) {
    return EntryPoint.createFunctionHook((arguments, count) -> {
      calls.incrementAndGet();
      checkEquals(2, count, "record count of a one-argument call");
      checkEquals(2L * RECORD, (long) arguments.capacity(), "buffer holds the records");
      ByteBuffer records = arguments.order(ByteOrder.nativeOrder());
      checkEquals(INT, records.getLong(RECORD + 8), "argument type word");
      return new VnmData(2 * records.getLong(RECORD), INT);
    });
  }

  private static void modulesStringsAndMaps() {
    long m = EntryPoint.createModeler();
    check(m != 0, "modeler handle");

    // An empty name fails the export's empty-string check.
    expectFailure(() -> EntryPoint.createModule(m, new byte[0]), 0, "vnm_create_module",
        "Argument name cannot be an empty string.", "empty module name");
    VnmData module = EntryPoint.createModule(m, utf8("made"));
    checkEquals(7, EntryPoint.type(module.type), "module type");
    checkEquals("made", text(EntryPoint.moduleName(module.value)), "module name");
    checkEquals(m, EntryPoint.refModeler(module.value), "module's modeler");
    check(EntryPoint.checkType(module.type, 7), "module type check");
    expectFailure(() -> EntryPoint.checkType(module.type, 6), 0, "vnm_check_type", null, "map type check");

    // Five bytes, one character of them taking two.
    VnmData s = EntryPoint.createString(m, utf8("a\u00e9bc"));
    EntryPoint.incRef(s.value);
    byte[] bytes = EntryPoint.getString(s.value);
    checkEquals(5, bytes.length, "string length in bytes");
    checkEquals("a\u00e9bc", text(bytes), "string bytes");
    EntryPoint.moduleSet(module.value, utf8("greeting"), s);
    EntryPoint.decRef(s.value);
    checkEquals("a\u00e9bc", text(EntryPoint.getString(EntryPoint.moduleGet(module.value, utf8("greeting")).value)),
        "string kept by the module");
    checkEquals(0L, EntryPoint.moduleGet(module.value, utf8("absent")).type, "absent global is nil");

    VnmData map = EntryPoint.createMap(m);
    EntryPoint.incRef(map.value);
    EntryPoint.mapSet(map.value, new VnmData(3, INT), new VnmData(30, INT));
    EntryPoint.mapAdd(map.value, new VnmData(1, BOOL));
    checkEquals(2L, EntryPoint.mapCount(map.value), "map count");
    check(EntryPoint.mapIsDefined(map.value, new VnmData(4, INT)), "added after the last integer key");
    checkEquals(30L, EntryPoint.mapGet(map.value, new VnmData(3, INT)).value, "map value");
    expectFailure(() -> EntryPoint.mapGet(map.value, new VnmData(0, 0)), 6, "vnm_map_get",
        "Values of type 'nil' are not allowed as keys in maps.", "nil key");

    VnmData iterator = EntryPoint.createIterator(map.value);
    EntryPoint.incRef(iterator.value);
    VnmData key = new VnmData(-1, -1);
    VnmData value = new VnmData(-1, -1);
    long keys = 0;
    int steps = 0;
    while (EntryPoint.iteratorNext(iterator.value, key, value)) {
      checkEquals(INT, key.type, "key type");
      keys += key.value;
      ++steps;
    }
    checkEquals(2, steps, "iteration steps");
    checkEquals(7L, keys, "keys seen");
    // The last step wrote the second entry; the end leaves it there.
    checkEquals(4L, key.value, "key after the end");
    checkEquals(BOOL, value.type, "value type after the end");
    checkEquals(1L, value.value, "value after the end");
    EntryPoint.decRef(iterator.value);
    EntryPoint.mapClear(map.value);
    checkEquals(0L, EntryPoint.mapCount(map.value), "cleared map");
    EntryPoint.decRef(map.value);

    VnmData optimizer = EntryPoint.createOptimizer(m);
    EntryPoint.incRef(optimizer.value);
    VnmData handle = EntryPoint.optimizerHandle(optimizer.value);
    check(EntryPoint.handleOptimizer(handle.value) != 0, "handle's optimizer");
    VnmData expr = EntryPoint.createExpr(handle.value, 4);
    EntryPoint.incRef(expr.value);
    checkEquals(4, EntryPoint.exprIndex(expr.value), "expression index");
    checkEquals(handle.value, EntryPoint.exprHandle(expr.value).value, "expression handle");
    EntryPoint.optimizerReset(optimizer.value);
    expectFailure(() -> EntryPoint.exprIndex(expr.value), 6, "vnm_expr_index",
        "Cannot call this method on an object that is no longer valid.", "index after reset");
    EntryPoint.decRef(expr.value);
    EntryPoint.decRef(optimizer.value);
    EntryPoint.deleteModeler(m);
  }

  private static void javaFunctionsCalledDirectly() {
    long m = EntryPoint.createModeler();
    AtomicInteger calls = new AtomicInteger();
    long hook = twiceHook(calls);

    VnmData anonymous = EntryPoint.createFunction(m, null, hook);
    EntryPoint.incRef(anonymous.value);
    checkEquals("<anonymous>", text(EntryPoint.functionName(anonymous.value)), "name of a null name");
    expectFailure(() -> EntryPoint.createFunction(m, utf8("quiet"), 0), 0, "vnm_create_function",
        "Argument functor cannot be null.", "function without hook");

    // A heap buffer has no address: nothing is called, nothing fails.
    ByteBuffer heap = ByteBuffer.allocate(2 * RECORD).order(ByteOrder.nativeOrder());
    heap.putLong(RECORD, 5).putLong(RECORD + 8, INT);
    check(EntryPoint.functionCall(anonymous.value, heap, 2) == null, "call with a heap buffer");
    checkEquals(0, calls.get(), "calls through a heap buffer");

    ByteBuffer direct = recordBuffer(2);
    direct.putLong(RECORD, 5).putLong(RECORD + 8, INT);
    VnmData result = EntryPoint.functionCall(anonymous.value, direct, 2);
    checkEquals(1, calls.get(), "calls through a direct buffer");
    checkEquals(INT, result.type, "result type");
    checkEquals(10L, result.value, "result value");

    // A function answering null without throwing is worth nil.
    long silentHook = EntryPoint.createFunctionHook((arguments, count) -> null);
    VnmData silent = EntryPoint.createFunction(m, utf8("silent"), silentHook);
    EntryPoint.incRef(silent.value);
    VnmData nothing = EntryPoint.functionCall(silent.value, recordBuffer(1), 1);
    checkEquals(0L, nothing.type, "null result type");
    checkEquals(0L, nothing.value, "null result value");

    // A direct call of a throwing function fails with that exception as cause.
    UnsupportedOperationException thrown = new UnsupportedOperationException("direct");
    long throwingHook = EntryPoint.createFunctionHook((arguments, count) -> {
      throw thrown;
    });
    VnmData throwing = EntryPoint.createFunction(m, utf8("throwing"), throwingHook);
    EntryPoint.incRef(throwing.value);
    VnException e = expectFailure(() -> EntryPoint.functionCall(throwing.value, recordBuffer(1), 1), 3,
        "vnm_function_call", "An exception occurred in the Java code", "direct call of a throwing function");
    check(e.getCause() == thrown, "cause of the direct call: " + e.getCause());

    EntryPoint.decRef(throwing.value);
    EntryPoint.decRef(silent.value);
    EntryPoint.decRef(anonymous.value);
    EntryPoint.deleteModeler(m);
    EntryPoint.deleteNativeHook(hook);
    EntryPoint.deleteNativeHook(silentHook);
    EntryPoint.deleteNativeHook(throwingHook);
  }

  private static void javaFunctionsCalledByAProgram() throws IOException {
    Path file = Files.createTempFile("vorlan-java-program", ".vnm");
    Files.write(file, utf8(PROGRAM));
    long m = EntryPoint.createModeler();
    AtomicInteger calls = new AtomicInteger();
    long hook = twiceHook(calls);
    long silentHook = EntryPoint.createFunctionHook((arguments, count) -> null);
    IllegalStateException thrown = new IllegalStateException("thrown by the Java function");
    long throwingHook = EntryPoint.createFunctionHook((arguments, count) -> {
      throw thrown;
    });
    try {
      VnmData module = EntryPoint.loadModuleFromFile(m, utf8("program"), utf8(file.toString()));
      checkEquals(7, EntryPoint.type(module.type), "loaded module");
      EntryPoint.moduleSet(module.value, utf8("twice"), EntryPoint.createFunction(m, utf8("twice"), hook));
      EntryPoint.moduleSet(module.value, utf8("silent"), EntryPoint.createFunction(m, utf8("silent"), silentHook));
      EntryPoint.moduleRunMain(module.value, null, 0);
      checkEquals(1, calls.get(), "calls of the program");
      VnmData doubled = EntryPoint.moduleGet(module.value, utf8("doubled"));
      checkEquals(INT, doubled.type, "program result type");
      checkEquals(42L, doubled.value, "program result");
      VnmData silentIsNil = EntryPoint.moduleGet(module.value, utf8("silentIsNil"));
      checkEquals(BOOL, silentIsNil.type, "comparison type");
      checkEquals(1L, silentIsNil.value, "a null result is nil in the program");

      // The Java caller of the run receives the very exception thrown.
      EntryPoint.moduleSet(module.value, utf8("twice"),
          EntryPoint.createFunction(m, utf8("throwing"), throwingHook));
      VnException e = expectFailure(() -> EntryPoint.moduleRunMain(module.value, null, 0), 3,
          "vnm_module_run_main", null, "run of a throwing function");
      check(e.getMessage().startsWith("An exception occurred in the Java code"), "message " + e.getMessage());
      check(e.getCause() == thrown, "cause is the thrown exception: " + e.getCause());
    } finally {
      EntryPoint.deleteModeler(m);
      EntryPoint.deleteNativeHook(hook);
      EntryPoint.deleteNativeHook(silentHook);
      EntryPoint.deleteNativeHook(throwingHook);
      Files.delete(file);
    }
  }

  private static final String MODEL_PROGRAM =
      "function model() {\n"
          + "  probe();\n"
          + "  x <- int(0, 10);\n"
          + "  constraint x >= lower;\n"
          + "  minimize x;\n"
          + "}\n"
          + "function param() { vnTimeLimit = 1; vnVerbosity = 0; }\n"
          + "function output() { result = x.value; }\n";

  private static void moduleLookupAndRun() throws IOException {
    Path dir = Files.createTempDirectory("vorlan-java-modules");
    Path program = dir.resolve("smallest.vnm");
    Path other = dir.resolve("other.vnm");
    Files.write(program, utf8(MODEL_PROGRAM));
    Files.write(other, utf8("function main() {}\n"));
    long m = EntryPoint.createModeler();
    long[] seenOptimizer = {0};
    long probeHook = EntryPoint.createFunctionHook((arguments, count) -> {
      seenOptimizer[0] = EntryPoint.optimizer(m);
      return new VnmData(0, 0);
    });
    try {
      EntryPoint.addModuleLookupPath(m, utf8(dir.toString()));
      VnmData module = EntryPoint.getModule(m, utf8("smallest"));
      checkEquals("smallest", text(EntryPoint.moduleName(module.value)), "module found along the path");
      EntryPoint.moduleSet(module.value, utf8("probe"), EntryPoint.createFunction(m, utf8("probe"), probeHook));
      VnmData optimizer = EntryPoint.createOptimizer(m);
      EntryPoint.incRef(optimizer.value);
      long solver = EntryPoint.handleOptimizer(EntryPoint.optimizerHandle(optimizer.value).value);
      byte[] arguments = utf8("lower=4\0vnVerbosity=0\0");
      EntryPoint.moduleRun(module.value, optimizer.value, arguments, arguments.length);
      checkEquals(solver, seenOptimizer[0], "the running program's optimizer");
      VnmData lower = EntryPoint.moduleGet(module.value, utf8("lower"));
      checkEquals(INT, lower.type, "argument type");
      checkEquals(4L, lower.value, "argument value");
      VnmData result = EntryPoint.moduleGet(module.value, utf8("result"));
      checkEquals(INT, result.type, "result type");
      checkEquals(4L, result.value, "smallest x");
      expectFailure(() -> EntryPoint.optimizer(m), 6, "vnm_optimizer",
          "There is no active solver. Please create a solver before attempting this action.", "optimizer after run");
      EntryPoint.decRef(optimizer.value);

      EntryPoint.clearModuleLookupPaths(m);
      expectFailure(() -> EntryPoint.getModule(m, utf8("other")), 6, "vnm_get_module",
          "Cannot load module 'other': The module doesn't exist or is not accessible.", "no lookup path");
    } finally {
      EntryPoint.deleteModeler(m);
      EntryPoint.deleteNativeHook(probeHook);
      Files.delete(program);
      Files.delete(other);
      Files.delete(dir);
    }
  }

  /** A module compiled from `source`, the file being removed once loaded. */
  private static VnmData loadProgram(long m, String name, String source) throws IOException {
    Path file = Files.createTempFile("vorlan-java-" + name, ".vnm");
    try {
      Files.write(file, utf8(source));
      return EntryPoint.loadModuleFromFile(m, utf8(name), utf8(file.toString()));
    } finally {
      Files.delete(file);
    }
  }

  private static void standardStreams() throws IOException {
    long m = EntryPoint.createModeler();
    expectFailure(() -> EntryPoint.setStdStream(m, 1, 0), 0, "vnm_set_std_stream",
        "Argument writer cannot be null.", "stream without hook");
    ByteArrayOutputStream written = new ByteArrayOutputStream();
    AtomicInteger flushes = new AtomicInteger();
    long writerHook = EntryPoint.createNativeStreamWriterHook(new EntryPoint.StreamWriterHook() {
      @Override
      public void write(byte[] text) {
        written.write(text, 0, text.length);
      }

      @Override
      public void flush() {
        flushes.incrementAndGet();
      }
    });
    IllegalStateException thrown = new IllegalStateException("thrown by the Java writer");
    long throwingHook = EntryPoint.createNativeStreamWriterHook(new EntryPoint.StreamWriterHook() {
      @Override
      public void write(byte[] text) {
        throw thrown;
      }

      @Override
      public void flush() {}
    });
    try {
      VnmData module = loadProgram(m, "printing", "function main() { println(word, 7); }\n");
      // The bytes of a string made from Java reach the writer unchanged.
      EntryPoint.moduleSet(module.value, utf8("word"), EntryPoint.createString(m, utf8("h\u00e9")));
      EntryPoint.setStdStream(m, 1, writerHook);
      EntryPoint.moduleRunMain(module.value, null, 0);
      checkEquals("h\u00e9" + "7\r\n", text(written.toByteArray()), "text written to Java");
      check(flushes.get() > 0, "flushed");

      EntryPoint.setStdStream(m, 1, throwingHook);
      VnException e = expectFailure(() -> EntryPoint.moduleRunMain(module.value, null, 0), 3,
          "vnm_module_run_main", null, "run with a throwing writer");
      check(e.getCause() == thrown, "cause is the writer's exception: " + e.getCause());
      checkEquals("h\u00e9" + "7\r\n", text(written.toByteArray()), "replaced writer receives nothing");
    } finally {
      EntryPoint.deleteModeler(m);
      EntryPoint.deleteNativeHook(writerHook);
      EntryPoint.deleteNativeHook(throwingHook);
    }
  }

  private static final String CLASS_PROGRAM =
      "class A {\n"
          + "  x;\n"
          + "  constructor() { this.x = 1; }\n"
          + "  sum(v) { return this.x + v; }\n"
          + "  static n = 7;\n"
          + "}\n"
          + "class B extends A {\n"
          + "  y;\n"
          + "  constructor(v) { super(); this.y = v; }\n"
          + "}\n"
          + "class R {\n"
          + "  static r = 3..9;\n"
          + "}\n";

  private static void classesMembersAndSlots() throws IOException {
    long m = EntryPoint.createModeler();
    try {
      VnmData module = loadProgram(m, "classes", CLASS_PROGRAM);
      VnmData a = EntryPoint.moduleGet(module.value, utf8("A"));
      VnmData b = EntryPoint.moduleGet(module.value, utf8("B"));
      checkEquals(8, EntryPoint.type(a.type), "a class value");
      checkEquals("classes.B", text(EntryPoint.className(b.value)), "class name");
      check(EntryPoint.hasSuperClass(b.value), "B has a super class");
      checkEquals(a.value, EntryPoint.superClass(b.value).value, "super class of B");
      check(EntryPoint.isSubclassOf(b.value, a.value), "B extends A");
      check(!EntryPoint.isSubclassOf(a.value, b.value), "A does not extend B");

      // A heap buffer has no address: no instance is made, nothing fails.
      ByteBuffer heap = ByteBuffer.allocate(2 * RECORD).order(ByteOrder.nativeOrder());
      check(EntryPoint.newInstance(b.value, heap, 2) == null, "new instance with a heap buffer");
      ByteBuffer args = recordBuffer(2);
      args.putLong(0, 99).putLong(8, INT).putLong(RECORD, 5).putLong(RECORD + 8, INT);
      VnmData instance = EntryPoint.newInstance(b.value, args, 2);
      EntryPoint.incRef(instance.value);
      checkEquals(0L, args.getLong(8), "first record's type after the construction");
      checkEquals(0L, args.getLong(0), "first record's value after the construction");
      check(EntryPoint.isInstanceOf(a.value, instance), "instance of the super class");
      checkEquals(b.value, EntryPoint.getClass(instance).value, "class of the instance");

      int y = EntryPoint.memberId(b.value, utf8("y"));
      checkEquals("y", text(EntryPoint.memberName(b.value, y)), "member name");
      int slot = EntryPoint.memberSlot(b.value, y);
      checkEquals(5L, EntryPoint.refGetSlot(instance.value, slot).value, "slot set by the constructor");
      EntryPoint.refSetSlot(instance.value, slot, new VnmData(6, INT));
      checkEquals(6L, EntryPoint.refGetSlot(instance.value, slot).value, "slot set from Java");

      VnmData sum = EntryPoint.memberMethod(b.value, EntryPoint.findMember(b.value, utf8("sum")));
      ByteBuffer call = recordBuffer(2);
      call.putLong(0, instance.value).putLong(8, instance.type).putLong(RECORD, 10).putLong(RECORD + 8, INT);
      checkEquals(11L, EntryPoint.functionCall(sum.value, call, 2).value, "inherited method called");

      int n = EntryPoint.findStaticMember(a.value, utf8("n"));
      checkEquals("n", text(EntryPoint.staticMemberName(a.value, n)), "static member name");
      checkEquals(7L, EntryPoint.getStaticMember(a.value, n).value, "static member");
      EntryPoint.setStaticMember(a.value, n, new VnmData(8, INT));
      checkEquals(8L, EntryPoint.getStaticMember(a.value, n).value, "static member set from Java");

      // Member kinds: 3 a field, 1 a method, 0 the constructor; refusals
      // name the allowed range.
      checkEquals(4, EntryPoint.nbMembers(b.value), "members of B");
      checkEquals(3, EntryPoint.memberType(b.value, y), "type of a field");
      checkEquals(1, EntryPoint.memberType(b.value, EntryPoint.findMember(b.value, utf8("sum"))), "type of a method");
      checkEquals(0, EntryPoint.memberType(b.value, EntryPoint.findMember(b.value, utf8("<constructor>"))),
          "type of the constructor");
      expectFailure(() -> EntryPoint.memberType(b.value, -1), 0, "vnm_class_member_type",
          "Member with index -1 does not exist. Only indices from 0 to 3 are currently allowed.", "type -1");
      expectFailure(() -> EntryPoint.checkProperty(b.value, y), 0, "vnm_check_class_property",
          "The member y is not a property.", "property check of a field");
      expectFailure(() -> EntryPoint.memberId(b.value, utf8("q")), 0, "vnm_class_member_id",
          "The member 'q' does not exist on the given class.", "member id of an unknown name");
      checkEquals(-1, EntryPoint.findMember(b.value, utf8("q")), "find an unknown name");

      // The instance check passes for the class and its super class only.
      EntryPoint.checkClassInstance(a.value, instance);
      expectFailure(() -> EntryPoint.checkClassInstance(b.value, new VnmData(3, INT)), 0,
          "vnm_check_class_instance",
          "The given value is not an object or is not an instance of the given class.", "an integer");

      // Properties of a builtin class: the read-only start of a range.
      VnmData holder = EntryPoint.moduleGet(module.value, utf8("R"));
      VnmData range = EntryPoint.getStaticMember(holder.value, EntryPoint.findStaticMember(holder.value, utf8("r")));
      VnmData rangeClass = EntryPoint.getClass(range);
      int start = EntryPoint.memberId(rangeClass.value, utf8("start"));
      checkEquals(2, EntryPoint.memberType(rangeClass.value, start), "type of a property");
      EntryPoint.checkProperty(rangeClass.value, start);
      check(EntryPoint.memberIsReadOnlyProperty(rangeClass.value, start), "start is read-only");
      checkEquals(3L, EntryPoint.memberGetProperty(rangeClass.value, start, range.value).value, "start of 3..9");
      expectFailure(() -> EntryPoint.memberSetProperty(rangeClass.value, start, range.value, new VnmData(1, INT)),
          0, "vnm_class_member_set_property", "The property start is readonly.", "assign a read-only property");
      checkEquals(3L, EntryPoint.memberGetProperty(rangeClass.value, start, range.value).value,
          "start after the refusal");
      EntryPoint.decRef(instance.value);
    } finally {
      EntryPoint.deleteModeler(m);
    }
  }

  /** Runs the case named by the first argument, or every case without one. */
  public static void main(String[] args) throws IOException {
    System.loadLibrary("vorlan");
    long exceptionHook = EntryPoint.createNativeExceptionHook();
    EntryPoint.setExceptionCallback(exceptionHook);
    String only = args.length > 0 ? args[0] : null;
    boolean ran = false;
    if (only == null || only.equals("ModulesStringsMapsAndIterators")) {
      modulesStringsAndMaps();
      ran = true;
    }
    if (only == null || only.equals("JavaFunctionsCalledDirectly")) {
      javaFunctionsCalledDirectly();
      ran = true;
    }
    if (only == null || only.equals("JavaFunctionsCalledByAProgram")) {
      javaFunctionsCalledByAProgram();
      ran = true;
    }
    if (only == null || only.equals("ModuleLookupAndRun")) {
      moduleLookupAndRun();
      ran = true;
    }
    if (only == null || only.equals("StandardStreams")) {
      standardStreams();
      ran = true;
    }
    if (only == null || only.equals("ClassesMembersAndSlots")) {
      classesMembersAndSlots();
      ran = true;
    }
    if (!ran) fail("unknown case " + only);
    EntryPoint.setExceptionCallback(0);
    EntryPoint.deleteNativeHook(exceptionHook);
  }
}
