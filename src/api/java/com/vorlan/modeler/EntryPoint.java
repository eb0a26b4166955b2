package com.vorlan.modeler;

import java.nio.ByteBuffer;

/** The modeler's native entry points and the hooks the native side calls back. */
public final class EntryPoint {
  private EntryPoint() {}

  /** A native function of a modeler program written in Java. */
  public interface NativeFunctionHook {
    VnmData call(ByteBuffer arguments, int count);
  }

  /** A standard stream of a modeler program written to Java. */
  public interface StreamWriterHook {
    void write(byte[] text);

    void flush();
  }

  public static native void setExceptionCallback(long hook);

  public static native long createNativeExceptionHook();

  public static native void deleteNativeHook(long hook);

  public static native long createModeler();

  public static native void deleteModeler(long modeler);

  public static native long optimizer(long modeler);

  public static native VnmData createModule(long modeler, byte[] name);

  public static native VnmData loadModuleFromFile(long modeler, byte[] name, byte[] path);

  public static native VnmData getModule(long modeler, byte[] name);

  public static native void addModuleLookupPath(long modeler, byte[] path);

  public static native void clearModuleLookupPaths(long modeler);

  public static native VnmData moduleGet(long module, byte[] name);

  public static native byte[] moduleName(long module);

  public static native void moduleSet(long module, byte[] name, VnmData value);

  public static native void moduleRun(long module, long optimizer, byte[] arguments, int size);

  public static native void moduleRunMain(long module, byte[] arguments, int size);

  public static native VnmData createMap(long modeler);

  public static native boolean mapIsDefined(long map, VnmData key);

  public static native VnmData mapGet(long map, VnmData key);

  public static native void mapSet(long map, VnmData key, VnmData value);

  public static native void mapAdd(long map, VnmData value);

  public static native void mapClear(long map);

  public static native long mapCount(long map);

  public static native VnmData createOptimizer(long modeler);

  public static native VnmData optimizerHandle(long optimizer);

  public static native void optimizerReset(long optimizer);

  public static native VnmData createExpr(long handle, int index);

  public static native int exprIndex(long expression);

  public static native VnmData exprHandle(long expression);

  public static native long handleOptimizer(long handle);

  public static native VnmData createString(long modeler, byte[] text);

  public static native byte[] getString(long string);

  public static native VnmData createFunction(long modeler, byte[] name, long hook);

  public static native byte[] functionName(long function);

  public static native VnmData functionCall(long function, ByteBuffer arguments, int count);

  public static native VnmData createIterator(long iterable);

  public static native boolean iteratorNext(long iterator, VnmData key, VnmData value);

  public static native void incRef(long ref);

  public static native void decRef(long ref);

  public static native int type(long type);

  public static native boolean checkType(long type, int code);

  public static native long refModeler(long ref);

  public static native long createFunctionHook(NativeFunctionHook target);

  public static native void setStdStream(long modeler, int code, long hook);

  public static native long createNativeStreamWriterHook(StreamWriterHook target);

  public static native VnmData getClass(VnmData value);

  public static native byte[] className(long clazz);

  public static native boolean isFinal(long clazz);

  public static native boolean hasSuperClass(long clazz);

  public static native VnmData superClass(long clazz);

  public static native boolean isSubclassOf(long clazz, long parent);

  public static native boolean isInstanceOf(long clazz, VnmData value);

  public static native VnmData newInstance(long clazz, ByteBuffer arguments, int count);

  public static native int nbMembers(long clazz);

  public static native int memberType(long clazz, int index);

  public static native byte[] memberName(long clazz, int index);

  public static native int findMember(long clazz, byte[] name);

  public static native int memberId(long clazz, byte[] name);

  public static native VnmData memberMethod(long clazz, int index);

  public static native int memberSlot(long clazz, int index);

  public static native VnmData memberGetProperty(long clazz, int index, long instance);

  public static native void memberSetProperty(long clazz, int index, long instance, VnmData value);

  public static native boolean memberIsReadOnlyProperty(long clazz, int index);

  public static native void checkProperty(long clazz, int index);

  public static native int nbStaticMembers(long clazz);

  public static native byte[] staticMemberName(long clazz, int index);

  public static native int findStaticMember(long clazz, byte[] name);

  public static native int staticMemberId(long clazz, byte[] name);

  public static native VnmData getStaticMember(long clazz, int index);

  public static native void setStaticMember(long clazz, int index, VnmData value);

  public static native void checkClassInstance(long clazz, VnmData value);

  public static native VnmData refGetSlot(long ref, int index);

  public static native void refSetSlot(long ref, int index, VnmData value);
}
