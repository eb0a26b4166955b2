package com.vorlan.optimizer;

import java.nio.charset.StandardCharsets;

/**
 * A failure of the optimizer's native interface: the error code, message,
 * source file, function and line of the native error record. A failure that
 * began as a Java exception inside a callback, log writer or external
 * function carries that exception as its cause.
 */
public class VnException extends RuntimeException {
  private static final long serialVersionUID = 1L;

  private final int code;
  private final String file;
  private final String function;
  private final int line;

  /** Built by the native side; the texts are UTF-8 bytes. */
  public VnException(int code, byte[] file, byte[] function, byte[] message, int line) {
    super(new String(message, StandardCharsets.UTF_8));
    this.code = code;
    this.file = new String(file, StandardCharsets.UTF_8);
    this.function = new String(function, StandardCharsets.UTF_8);
    this.line = line;
  }

  public int getCode() {
    return code;
  }

  public String getFile() {
    return file;
  }

  public String getFunction() {
    return function;
  }

  public int getLine() {
    return line;
  }
}
