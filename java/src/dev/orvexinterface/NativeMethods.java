package dev.orvexinterface;

import java.nio.ByteBuffer;

/**
 * The native methods, registered by the JNI library's {@code JNI_OnLoad}. {@link OrvexInterface}
 * checks every range, length, value and null first; the natives check them again, for a caller
 * that reaches them past it, and refuse what it refuses with the same exceptions, before anything
 * is fed or written.
 */
final class NativeMethods {
    static {
        NativeLibraries.load();
    }

    private NativeMethods() {}

    static native void construct();

    static native void requestUploadPortData(byte[] destination, int offset, int type, int ms);

    static native void stopUploadPortData(byte[] destination, int offset);

    /**
     * @return a new direct buffer over the JNI library's staging area for
     *     {@link #parsePortData(int, int)} (see {@link StreamStaging}), which keeps the one it
     *     asks for in final fields
     */
    static native ByteBuffer staging();

    /**
     * Feeds the first {@code length} staged bytes (at most {@link StreamStaging#BYTES_CAPACITY})
     * with the staged records that {@code given} names.
     *
     * @return MONITOR_CHANGED | SBUS_CHANGED for the staged records whose values differ from what
     *     they were at the last call with {@link StreamStaging#BEGIN}
     */
    static native int parsePortData(int length, int given);

    /**
     * Feeds {@code data[position..position+length-1]} where it lies, with the staged records as
     * {@link #parsePortData(int, int)} takes them, and returns what it returns.
     */
    static native int parsePortDataDirect(ByteBuffer data, int position, int length, int given);

    /**
     * Feeds the first {@code length} staged bytes with the session's staged records, which stay in
     * the staging area from call to call.
     *
     * @return MONITOR_CHANGED | SBUS_CHANGED for the session's records whose values differ from
     *     before the call, and {@link StreamStaging#FRAME} when an upload frame ended in the bytes
     */
    static native int parseSession(int length);

    /** Sets the session's staged records to 0 and watches for frames from the start of a stream. */
    static native void beginSession();

    /**
     * Decodes {@code data[offset..offset+length-1]} as {@link OrvexInterface#decodeE5} does.
     *
     * @return false, with nothing written, for an unknown type or a payload shorter than its type
     *     needs
     */
    static native boolean decodeE5(byte[] data, int offset, int length, char[] monitor,
            char[] sbus);

    /** Decodes the 19-byte report at {@code data[offset]} into the record. */
    static native void parseHidGameControllerDevice(char[] record, byte[] data, int offset);

    /**
     * Decodes the 35-byte report at {@code data[offset]} into the record, which a report whose
     * first byte is not 0xFA leaves as it was.
     */
    static native void parseHidCompatibleDevice(char[] record, byte[] data, int offset);

    static native void convertStdSbusData(int[] destination, int[] source);

    static native void encodeSbusDataV1(byte[] frame, int offset, int[] channels);

    static native void encodeSbusDataV2(byte[] frame, int offset, int[] channels);
}
