package dev.orvexinterface;

import java.nio.ByteBuffer;
import java.nio.ByteOrder;
import java.nio.CharBuffer;

/**
 * The stream parser's way into the JNI library: the JNI library's staging area, seen as a direct
 * buffer, holds the two records' values and the bytes to feed. A call copies the records' values
 * and the bytes in with bulk copies, makes one native call that passes only numbers (a direct
 * buffer's bytes are read where they lie instead), and copies back only the records that the
 * call changed. A native call that is handed the Java arrays
 * instead pays a call back into the VM for each array it reads or writes, several times what the
 * copies here cost.
 *
 * <p>Every method must be called with the {@link StreamLock} held, with arguments that
 * {@link OrvexInterface} or {@link TransmitterSession} has checked: records are the record classes'
 * own arrays, of the staged records' sizes.
 */
final class StreamStaging {
    /** {@code given} bits of {@link NativeMethods#parsePortData(int, int)}. */
    static final int MONITOR = 1;
    static final int SBUS = 2;
    static final int BEGIN = 4;
    /** Bit of {@link NativeMethods#parseSession}'s result: an upload frame ended. */
    static final int FRAME = 4;

    /** Bytes of one set of staged records, 15 and 32 values of 16 bits. */
    private static final int RECORDS_SIZE = 2 * (MonitorValues.VALUE_COUNT + 2 * SbusValues.CHANNELS);
    /** The session's records follow those of a call; the staged bytes follow both. */
    static final int SESSION_OFFSET = RECORDS_SIZE;
    static final int BYTES_OFFSET = 2 * RECORDS_SIZE;
    /** Most bytes one native call feeds: 16 of the library's pieces of 255. */
    static final int BYTES_CAPACITY = 16 * OrvexInterface.MAX_CHUNK_SIZE;

    private static final CharBuffer MONITOR_VALUES;
    private static final CharBuffer SBUS_VALUES;
    private static final ByteBuffer BYTES;
    /** The open session's records, read where the parser writes them (read-only views). */
    static final CharBuffer SESSION_MONITOR_VALUES;
    static final CharBuffer SESSION_SBUS_VALUES;

    static {
        ByteBuffer staging = NativeMethods.staging().order(ByteOrder.nativeOrder());
        CharBuffer records = staging.asCharBuffer();
        records.limit(MonitorValues.VALUE_COUNT);
        MONITOR_VALUES = records.slice();
        records.limit(SESSION_OFFSET / 2).position(MonitorValues.VALUE_COUNT);
        SBUS_VALUES = records.slice();
        records.limit(SESSION_OFFSET / 2 + MonitorValues.VALUE_COUNT).position(SESSION_OFFSET / 2);
        SESSION_MONITOR_VALUES = records.slice().asReadOnlyBuffer();
        records.limit(BYTES_OFFSET / 2).position(SESSION_OFFSET / 2 + MonitorValues.VALUE_COUNT);
        SESSION_SBUS_VALUES = records.slice().asReadOnlyBuffer();
        staging.position(BYTES_OFFSET);
        BYTES = staging.slice();
    }

    private StreamStaging() {}

    /** Feeds {@code data[offset..offset+length-1]}; returns the changed bits as parsePortData. */
    static int parse(byte[] data, int offset, int length, char[] monitor, char[] sbus) {
        int given = load(monitor, sbus) | BEGIN;
        int changed = 0;
        for (int done = 0; done < length;) {
            int size = Math.min(length - done, BYTES_CAPACITY);
            BYTES.clear();
            BYTES.put(data, offset + done, size);
            changed = NativeMethods.parsePortData(size, given);
            given &= ~BEGIN;
            done += size;
        }
        return store(changed, monitor, sbus);
    }

    /**
     * Feeds {@code data[offset..offset+length-1]} with the session's records; returns the changed
     * bits, and {@link #FRAME} when an upload frame ended in the bytes.
     */
    static int parseSession(byte[] data, int offset, int length) {
        int result = 0;
        for (int done = 0; done < length;) {
            int size = Math.min(length - done, BYTES_CAPACITY);
            BYTES.clear();
            BYTES.put(data, offset + done, size);
            result |= NativeMethods.parseSession(size);
            done += size;
        }
        return result;
    }

    /** Feeds the bytes between the buffer's position and its limit, and moves the position there. */
    static int parse(ByteBuffer data, char[] monitor, char[] sbus) {
        int given = load(monitor, sbus) | BEGIN;
        int changed = 0;
        int limit = data.limit();
        while (data.position() < limit) {
            int size = Math.min(limit - data.position(), BYTES_CAPACITY);
            data.limit(data.position() + size);
            BYTES.clear();
            BYTES.put(data);
            data.limit(limit);
            changed = NativeMethods.parsePortData(size, given);
            given &= ~BEGIN;
        }
        return store(changed, monitor, sbus);
    }

    /** Feeds {@code data[position..position+length-1]} of a direct buffer where it lies. */
    static int parseDirect(ByteBuffer data, int position, int length, char[] monitor, char[] sbus) {
        int given = load(monitor, sbus) | BEGIN;
        return store(NativeMethods.parsePortDataDirect(data, position, length, given), monitor, sbus);
    }

    // Copies the given records' values in; returns the given bits for them.
    private static int load(char[] monitor, char[] sbus) {
        int given = 0;
        if (monitor != null) {
            MONITOR_VALUES.clear();
            MONITOR_VALUES.put(monitor);
            given |= MONITOR;
        }
        if (sbus != null) {
            SBUS_VALUES.clear();
            SBUS_VALUES.put(sbus);
            given |= SBUS;
        }
        return given;
    }

    // Copies back the records that changed; returns what parsePortData returns.
    private static int store(int changed, char[] monitor, char[] sbus) {
        if ((changed & OrvexInterface.MONITOR_CHANGED) != 0) {
            MONITOR_VALUES.clear();
            MONITOR_VALUES.get(monitor);
        }
        if ((changed & OrvexInterface.SBUS_CHANGED) != 0) {
            SBUS_VALUES.clear();
            SBUS_VALUES.get(sbus);
        }
        return changed;
    }
}
