package dev.orvexinterface;

import androidx.annotation.NonNull;
import androidx.annotation.Nullable;
import java.nio.ByteBuffer;

/**
 * Java binding of the OrvexInterface library: builds the command frames for the serial link,
 * reassembles the transmitter's byte stream and decodes it into records, decodes HID reports, and
 * packs channel values into SBUS frames. Every method mirrors one native entry point of
 * {@code orvexinterface.h} and keeps its behaviour, with the checks that the native calls leave to
 * their caller:
 *
 * <ul>
 *   <li>values are Java {@code int}s 0 to 65535 (the native unsigned 16-bit values); a value
 *       outside that range given to the library is an {@link IllegalArgumentException};
 *   <li>an array range outside its array is an {@link IndexOutOfBoundsException}, thrown before
 *       anything is fed or written;
 *   <li>a {@code null} record is allowed where the native call skips a null record (the two
 *       records of {@link #parsePortData} and {@link #decodeE5}); any other {@code null} is a
 *       {@link NullPointerException} whose message names the argument;
 *   <li>no call allocates, except the two that return a new command frame.
 * </ul>
 *
 * <p><b>One stream per process.</b> The native library keeps one stream parser (the bytes of an
 * incomplete frame, up to 499) and one SBUS frame counter for the whole process, starting from
 * zero when it is loaded; {@link #resetStream} empties the parser for a new session. This class
 * serialises the calls that touch them, so two threads cannot corrupt them; but bytes of two
 * different streams fed into the one parser still mix. Feed one serial stream per process, from
 * one reader.
 *
 * <p>The first use loads the library and then the binding's JNI library of the app's ABI. It
 * tries {@code libOrvexInterface_arm64-v8a.so} and {@code libOrvexInterface_armeabi-v7a.so} (the
 * 32-bit one first when {@code os.arch} names a 32-bit machine), then the desktop build
 * {@code libOrvexInterface.so}, takes the first that loads, and then loads the JNI library of the
 * same ABI, {@code libOrvexInterfaceJni_<abi>.so} (or {@code libOrvexInterfaceJni.so}). The
 * library comes first because Android before API 23 does not resolve a library's dependencies
 * from the app's library folder by itself. A failure is an {@link UnsatisfiedLinkError} that
 * names every file tried and why each failed.
 */
public final class OrvexInterface {
    /** Bytes of the start-upload frame {@code FA E5 02 00 type ms 5F}. */
    public static final int START_UPLOAD_FRAME_SIZE = 7;
    /** Bytes of the stop-upload frame {@code FA E4 00 00 5F}. */
    public static final int STOP_UPLOAD_FRAME_SIZE = 5;
    /** Most bytes that one native parser call takes; longer input is fed in pieces of this size. */
    public static final int MAX_CHUNK_SIZE = 255;
    /** Bytes of an upload payload of type 0 (monitor values), type byte included. */
    public static final int MONITOR_PAYLOAD_SIZE = 31;
    /** Bytes of an upload payload of type 1 (two SBUS sets). */
    public static final int SBUS_PAYLOAD_SIZE = 65;
    /** Bytes of an upload payload of type 2 (monitor values and two SBUS sets). */
    public static final int MONITOR_SBUS_PAYLOAD_SIZE = 95;
    /** Bytes of the HID game-controller report. */
    public static final int HID_GAME_REPORT_SIZE = 19;
    /** Bytes of the compatible HID report. */
    public static final int HID_COMPATIBLE_REPORT_SIZE = 35;
    /** Channels of an SBUS channel array. */
    public static final int SBUS_CHANNELS = 16;
    /** Bytes of an SBUS frame. */
    public static final int SBUS_FRAME_SIZE = 25;

    /** Payload type 0 of upload frames (monitor values), a {@code type} to request. */
    public static final int TYPE_MONITOR = 0;
    /** Payload type 1 of upload frames, the two SBUS sets. */
    public static final int TYPE_SBUS = 1;
    /** Payload type 2 of upload frames, monitor values and the two SBUS sets. */
    public static final int TYPE_MONITOR_SBUS = 2;

    /** The version of the binding and of the native libraries it was built with. */
    public static final String VERSION = Version.VERSION;

    /** Bit of {@link #parsePortData}'s result: the monitor record changed. */
    public static final int MONITOR_CHANGED = 1;
    /** Bit of {@link #parsePortData}'s result: the SBUS record changed. */
    public static final int SBUS_CHANGED = 2;

    private static final int HID_COMPATIBLE_FIRST_BYTE = 0xFA;
    private static final int UINT16_MAX = 0xFFFF;
    private static final int UINT8_MAX = 0xFF;

    // The native parser's held bytes (guarded by StreamLock), and the SBUS v2 frame counter, are
    // one per process.
    private static final Object SBUS_COUNTER_LOCK = new Object();
    // The parser holds at most 499 bytes, the beginning of one frame of at most 500. Zero bytes
    // after them complete that frame with an end byte that is not 0x5F, so it is passed over
    // undecoded, and the zeros behind it start no frame: 500 of them leave the parser empty.
    private static final byte[] RESET_BYTES = new byte[500];

    /**
     * Constructs the native library's empty {@code OrvexInterface} class, which has no state and
     * no effect. Every other method is static.
     */
    public OrvexInterface() {
        NativeMethods.construct();
    }

    // ---- Command frames -----------------------------------------------------------------------

    /**
     * @param type payload type wanted, 0 to 255 (0 monitor values, 1 SBUS sets, 2 both), passed
     *     through unchecked otherwise
     * @param ms time between upload frames in milliseconds, 0 to 255
     * @return a new 7-byte start-upload frame {@code FA E5 02 00 type ms 5F}
     */
    @NonNull
    public static byte[] requestUploadPortData(int type, int ms) {
        byte[] frame = new byte[START_UPLOAD_FRAME_SIZE];
        requestUploadPortData(type, ms, frame, 0);
        return frame;
    }

    /**
     * Writes the start-upload frame into {@code destination[offset..offset+6]}; nothing else.
     *
     * @param type payload type wanted, 0 to 255
     * @param ms time between upload frames in milliseconds, 0 to 255
     * @param destination the array to write into
     * @param offset where the frame starts in {@code destination}
     * @return the number of bytes written, 7
     */
    public static int requestUploadPortData(int type, int ms, @NonNull byte[] destination,
            int offset) {
        checkByte("type", type);
        checkByte("ms", ms);
        checkRange(destination, "destination", offset, START_UPLOAD_FRAME_SIZE);
        NativeMethods.requestUploadPortData(destination, offset, type, ms);
        return START_UPLOAD_FRAME_SIZE;
    }

    /** @return a new 5-byte stop-upload frame {@code FA E4 00 00 5F} */
    @NonNull
    public static byte[] stopUploadPortData() {
        byte[] frame = new byte[STOP_UPLOAD_FRAME_SIZE];
        stopUploadPortData(frame, 0);
        return frame;
    }

    /**
     * Writes the stop-upload frame into {@code destination[offset..offset+4]}; nothing else.
     *
     * @param destination the array to write into
     * @param offset where the frame starts in {@code destination}
     * @return the number of bytes written, 5
     */
    public static int stopUploadPortData(@NonNull byte[] destination, int offset) {
        checkRange(destination, "destination", offset, STOP_UPLOAD_FRAME_SIZE);
        NativeMethods.stopUploadPortData(destination, offset);
        return STOP_UPLOAD_FRAME_SIZE;
    }

    // ---- The stream ---------------------------------------------------------------------------

    /**
     * Feeds {@code data[offset..offset+length-1]}, bytes read from the serial link, to the
     * process-wide stream parser, in pieces of at most 255 bytes. Every complete upload frame, in
     * stream order, writes the values its payload type carries into the records; the bytes of an
     * incomplete frame are kept for the next call. Bytes outside frames, frames of other commands
     * and frames with a bad end byte are passed over.
     *
     * @param data the bytes read
     * @param offset the first byte to feed
     * @param length the number of bytes to feed, any number
     * @param monitor written by frames of payload type 0 and 2; {@code null} skips it
     * @param sbus written by frames of payload type 1 and 2; {@code null} skips it
     * @return {@link #MONITOR_CHANGED} and {@link #SBUS_CHANGED}, or-ed, for each record whose
     *     values differ after the call (0 when none does)
     */
    public static int parsePortData(@NonNull byte[] data, int offset, int length,
            @Nullable MonitorData monitor, @Nullable DoubleSbusData sbus) {
        checkRange(data, "data", offset, length);
        if (length == 0) {
            return 0;
        }
        StreamLock.lock();
        try {
            return StreamStaging.parse(data, offset, length, values(monitor), values(sbus));
        } finally {
            StreamLock.unlock();
        }
    }

    /**
     * {@link #parsePortData(byte[], int, int, MonitorData, DoubleSbusData)} of all of {@code data}.
     *
     * @param data the bytes read
     * @param monitor written by frames of payload type 0 and 2; {@code null} skips it
     * @param sbus written by frames of payload type 1 and 2; {@code null} skips it
     * @return {@link #MONITOR_CHANGED} and {@link #SBUS_CHANGED}, or-ed, for the records changed
     */
    public static int parsePortData(@NonNull byte[] data, @Nullable MonitorData monitor,
            @Nullable DoubleSbusData sbus) {
        checkNotNull(data, "data");
        return parsePortData(data, 0, data.length, monitor, sbus);
    }

    /**
     * Feeds the bytes between the buffer's position and its limit, as
     * {@link #parsePortData(byte[], int, int, MonitorData, DoubleSbusData)} does, and advances the
     * position to the limit. Direct, heap and read-only buffers are all taken.
     *
     * <p>A direct buffer that holds more than 255 bytes is read in place; fewer are copied out
     * first, which costs less than finding them in place. The bytes of a
     * {@link java.nio.MappedByteBuffer} read in place are read from its file: if the file shrinks
     * while the call runs, the read of a page past its new end stops the process (SIGBUS), where
     * the buffer's own {@code get} would throw. A direct
     * buffer cannot be told from a mapped one, so parse a file that another process may truncate
     * from a heap copy of its bytes.
     *
     * @param data the bytes read, from its position to its limit
     * @param monitor written by frames of payload type 0 and 2; {@code null} skips it
     * @param sbus written by frames of payload type 1 and 2; {@code null} skips it
     * @return {@link #MONITOR_CHANGED} and {@link #SBUS_CHANGED}, or-ed, for the records changed
     */
    public static int parsePortData(@NonNull ByteBuffer data, @Nullable MonitorData monitor,
            @Nullable DoubleSbusData sbus) {
        checkNotNull(data, "data");
        int position = data.position();
        int length = data.limit() - position;
        if (length == 0) {
            return 0;
        }
        int changed;
        StreamLock.lock();
        try {
            if (data.isDirect() && length > MAX_CHUNK_SIZE) {
                changed = StreamStaging.parseDirect(data, position, length, values(monitor),
                        values(sbus));
                data.position(position + length);
            } else if (data.hasArray()) {
                changed = StreamStaging.parse(data.array(), data.arrayOffset() + position, length,
                        values(monitor), values(sbus));
                data.position(position + length);
            } else {
                // A read-only heap buffer's bytes, or a port read's worth of a direct buffer's,
                // which costs less to copy than the two JNI calls that find it where it lies.
                changed = StreamStaging.parse(data, values(monitor), values(sbus));
            }
        } finally {
            StreamLock.unlock();
        }
        return changed;
    }

    /**
     * Empties the stream parser: the bytes it holds of an incomplete frame are dropped, so that
     * the next bytes fed start a new stream. Call it when a new session begins, for instance when
     * the port is opened again or the transmitter is plugged in again, so that the tail of the last
     * stream cannot join the first bytes of the next one. Changes no record.
     */
    public static void resetStream() {
        StreamLock.lock();
        try {
            StreamStaging.parse(RESET_BYTES, 0, RESET_BYTES.length, null, null);
        } finally {
            StreamLock.unlock();
        }
    }

    /**
     * Decodes one upload payload, {@code data[offset..offset+length-1]}, whose first byte is its
     * type: type 0 writes the monitor values (31 bytes), type 1 both SBUS sets (65 bytes), type 2
     * both (95 bytes). Touches no process-wide state.
     *
     * @param data the array that holds the payload
     * @param offset where the payload starts, at its type byte
     * @param length the payload's bytes, type byte included
     * @param monitor {@code null} skips it
     * @param sbus {@code null} skips it
     * @return true when the payload was decoded; false, with nothing read past the type byte and
     *     nothing written, for an unknown type or a payload shorter than its type needs
     */
    public static boolean decodeE5(@NonNull byte[] data, int offset, int length,
            @Nullable MonitorData monitor, @Nullable DoubleSbusData sbus) {
        checkRange(data, "data", offset, length);
        if (length < 1 || length < payloadSize(data[offset] & UINT8_MAX)) {
            return false;
        }
        return NativeMethods.decodeE5(data, offset, length, values(monitor), values(sbus));
    }

    /**
     * @param type an upload payload type
     * @return the bytes a payload of that type needs, type byte included, or {@link Integer#MAX_VALUE}
     *     for a type that the decoder does not know
     */
    public static int payloadSize(int type) {
        switch (type) {
            case TYPE_MONITOR: return MONITOR_PAYLOAD_SIZE;
            case TYPE_SBUS: return SBUS_PAYLOAD_SIZE;
            case TYPE_MONITOR_SBUS: return MONITOR_SBUS_PAYLOAD_SIZE;
            default: return Integer.MAX_VALUE;
        }
    }

    // ---- HID reports --------------------------------------------------------------------------

    /**
     * Decodes a game-controller report, {@code data[offset..offset+length-1]}, into the record,
     * overwriting every value. A report of any other length than 19 bytes is not taken and
     * changes nothing.
     *
     * @param record the record to overwrite
     * @param data the array that holds the report
     * @param offset where the report starts
     * @param length the report's bytes
     * @return whether the report was taken
     */
    public static boolean parseHidGameControllerDevice(@NonNull HidGameControllerData record,
            @NonNull byte[] data, int offset, int length) {
        checkNotNull(record, "record");
        checkRange(data, "data", offset, length);
        if (length != HID_GAME_REPORT_SIZE) {
            return false;
        }
        NativeMethods.parseHidGameControllerDevice(record.values, data, offset);
        return true;
    }

    /**
     * Decodes a compatible report into the record, overwriting every value. A report is taken
     * when it is 35 bytes long and its first byte is {@code 0xFA}; any other changes nothing.
     *
     * @param record the record to overwrite
     * @param data the array that holds the report
     * @param offset where the report starts
     * @param length the report's bytes
     * @return whether the report was taken
     */
    public static boolean parseHidCompatibleDevice(@NonNull HidCompatibleData record,
            @NonNull byte[] data, int offset, int length) {
        checkNotNull(record, "record");
        checkRange(data, "data", offset, length);
        if (length != HID_COMPATIBLE_REPORT_SIZE
                || (data[offset] & UINT8_MAX) != HID_COMPATIBLE_FIRST_BYTE) {
            return false;
        }
        NativeMethods.parseHidCompatibleDevice(record.values, data, offset);
        return true;
    }

    // ---- SBUS ---------------------------------------------------------------------------------

    /**
     * Scales 16 channel values into the SBUS range: {@code destination[k] = min(2047,
     * floor(source[k] * 1.706))}, so 0 to 1200 map onto 0 to 2047. {@code destination} may be
     * {@code source}. Both arrays hold at least 16 values; only the first 16 are used.
     *
     * @param destination the scaled values, 0 to 2047
     * @param source the values to scale
     *
     * @throws IllegalArgumentException if a source value is outside 0 to 65535
     */
    public static void convertStdSbusData(@NonNull int[] destination, @NonNull int[] source) {
        checkChannels(destination, "destination");
        checkChannelValues(source, "source");
        NativeMethods.convertStdSbusData(destination, source);
    }

    /**
     * Packs 16 channels of 11 bits into bytes 1 to 22 of the 25-byte SBUS frame at
     * {@code frame[offset]}, and writes 0x00 to its flags byte 23 and its footer byte 24. Byte 0,
     * the header byte (0x0F in SBUS), is the caller's and is not touched, nor is anything outside
     * the frame. A channel value above 2047 is packed as 2047.
     *
     * @param frame the array that holds the frame
     * @param offset where the frame starts, at its header byte
     * @param channels 16 channel values
     *
     * @throws IllegalArgumentException if a channel value is outside 0 to 65535
     */
    public static void encodeSbusDataV1(@NonNull byte[] frame, int offset, @NonNull int[] channels) {
        checkRange(frame, "frame", offset, SBUS_FRAME_SIZE);
        checkChannelValues(channels, "channels");
        NativeMethods.encodeSbusDataV1(frame, offset, channels);
    }

    /**
     * As {@link #encodeSbusDataV1}, but the footer byte cycles 0x04, 0x14, 0x24, 0x34 from call to
     * call, driven by the process-wide frame counter (0x04 first after the library is loaded).
     *
     * @param frame the array that holds the frame
     * @param offset where the frame starts, at its header byte
     * @param channels 16 channel values
     * @throws IllegalArgumentException if a channel value is outside 0 to 65535
     */
    public static void encodeSbusDataV2(@NonNull byte[] frame, int offset, @NonNull int[] channels) {
        checkRange(frame, "frame", offset, SBUS_FRAME_SIZE);
        checkChannelValues(channels, "channels");
        synchronized (SBUS_COUNTER_LOCK) {
            NativeMethods.encodeSbusDataV2(frame, offset, channels);
        }
    }

    // ---- Checks -------------------------------------------------------------------------------

    private static char[] values(MonitorData record) {
        return record == null ? null : record.values;
    }

    private static char[] values(DoubleSbusData record) {
        return record == null ? null : record.values;
    }

    // The checks of this class, also used by StreamStaging.
    static void checkNotNull(Object value, String name) {
        if (value == null) {
            throw new NullPointerException(name + " is null");
        }
    }

    private static void checkByte(String name, int value) {
        if (value < 0 || value > UINT8_MAX) {
            throw new IllegalArgumentException(name + " " + value + " is not within 0 to 255");
        }
    }

    static void checkRange(byte[] array, String name, int offset, int length) {
        checkNotNull(array, name);
        if (offset < 0 || length < 0 || offset > array.length - length) {
            throw new IndexOutOfBoundsException(name + ": offset " + offset + " and length "
                    + length + " are not within an array of " + array.length + " bytes");
        }
    }

    private static void checkChannels(int[] channels, String name) {
        checkNotNull(channels, name);
        if (channels.length < SBUS_CHANNELS) {
            throw new IllegalArgumentException(name + " holds " + channels.length
                    + " values, not " + SBUS_CHANNELS);
        }
    }

    private static void checkChannelValues(int[] channels, String name) {
        checkChannels(channels, name);
        for (int k = 0; k < SBUS_CHANNELS; ++k) {
            if (channels[k] < 0 || channels[k] > UINT16_MAX) {
                throw new IllegalArgumentException(name + "[" + k + "] = " + channels[k]
                        + " is not within 0 to 65535");
            }
        }
    }

}
