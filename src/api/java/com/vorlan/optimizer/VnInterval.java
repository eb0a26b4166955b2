package com.vorlan.optimizer;

/** The half-open interval [start, end); end below start makes it empty. */
public class VnInterval {
  public long start;
  public long end;

  /** The empty interval. */
  public VnInterval() {
    this(0, -1);
  }

  public VnInterval(long start, long end) {
    this.start = start;
    this.end = end;
  }

  public boolean isEmpty() {
    return end < start;
  }
}
