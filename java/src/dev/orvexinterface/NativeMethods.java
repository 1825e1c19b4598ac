package dev.orvexinterface;

import java.nio.ByteBuffer;

/**
 * The native methods, registered by the JNI library's {@code JNI_OnLoad}. They trust their
 * arguments: {@link OrvexInterface} checks every range, length and null first.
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

    /** data[offset..] holds at least as many bytes as its payload type needs. */
    static native void decodeE5(byte[] data, int offset, int length, char[] monitor,
            char[] sbus);

    /** data[offset..] holds a 19-byte report. */
    static native void parseHidGameControllerDevice(char[] record, byte[] data, int offset);

    /** data[offset..] holds a 35-byte report whose first byte is 0xFA. */
    static native void parseHidCompatibleDevice(char[] record, byte[] data, int offset);

    static native void convertStdSbusData(int[] destination, int[] source);

    static native void encodeSbusDataV1(byte[] frame, int offset, int[] channels);

    static native void encodeSbusDataV2(byte[] frame, int offset, int[] channels);
}
