package com.vorlan.modeler;

/** A modeler value: two 64-bit words, the value then its type. */
public class VnmData {
  public long value;
  public long type;

  public VnmData(long value, long type) {
    this.value = value;
    this.type = type;
  }
}
