package dev.orvexinterface;

import java.util.concurrent.atomic.AtomicBoolean;
import java.util.concurrent.locks.LockSupport;

/**
 * The lock of the process-wide stream parser and its staging area. Taking it when it is free is
 * one compare-and-set and giving it back one ordered store: a call of 64 bytes is short enough
 * that the second atomic update of {@code synchronized} is a measurable part of it. A thread that
 * finds it taken yields, and after a few tries sleeps for a moment between tries; only an app
 * that feeds the parser from several threads at once ever waits.
 */
final class StreamLock {
    private static final AtomicBoolean TAKEN = new AtomicBoolean();
    private static final int YIELDS = 64;
    private static final long PAUSE_NANOS = 20_000;

    private StreamLock() {}

    static void lock() {
        if (!TAKEN.compareAndSet(false, true)) {
            waitAndLock();
        }
    }

    static void unlock() {
        TAKEN.lazySet(false);
    }

    // Out of line, so that the free case stays small enough to inline.
    private static void waitAndLock() {
        for (int tries = 0; !TAKEN.compareAndSet(false, true); ++tries) {
            if (tries < YIELDS) {
                Thread.yield();
            } else {
                LockSupport.parkNanos(PAUSE_NANOS);
            }
        }
    }
}
