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
}
