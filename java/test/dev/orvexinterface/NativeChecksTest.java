package dev.orvexinterface;

import static org.junit.jupiter.api.Assertions.assertArrayEquals;
import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertFalse;
import static org.junit.jupiter.api.Assertions.assertSame;
import static org.junit.jupiter.api.Assertions.assertThrows;
import static org.junit.jupiter.api.Assertions.assertTrue;

import java.lang.reflect.Field;
import java.lang.reflect.InvocationTargetException;
import java.lang.reflect.Method;
import java.lang.reflect.Modifier;
import java.nio.ByteBuffer;
import java.util.Arrays;
import java.util.List;
import java.util.Objects;
import java.util.Set;
import java.util.stream.Collectors;
import org.junit.jupiter.api.Tag;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.api.function.Executable;
import org.junit.jupiter.params.ParameterizedTest;
import org.junit.jupiter.params.provider.CsvSource;
import org.junit.jupiter.params.provider.MethodSource;

/**
 * The natives reached past the binding's checks, through reflection as any caller could: each
 * refuses what the binding refuses, with the binding's exception, and writes nothing, and
 * -Xcheck:jni (which the suite runs under) sees no JNI call made with an exception pending; a
 * short payload decodes nothing and reads no byte it was not given; the stream's staging area
 * cannot be replaced. The binding's own nulls name their argument too. Tagged "stream" because
 * some of the calls reach the parser's entry points.
 */
@Tag("stream")
class NativeChecksTest {
    private static final byte FILL = 0x5A;
    private static final char RECORD_FILL = 0x1234;
    private static final int CHANNEL = 100;

    /** Calls the native {@code name} through reflection, throwing what it throws. */
    static Object invoke(String name, Object... args) throws Throwable {
        Method method = Arrays.stream(NativeMethods.class.getDeclaredMethods())
                .filter(m -> m.getName().equals(name)).findFirst().orElseThrow();
        method.setAccessible(true);
        try {
            return method.invoke(null, args);
        } catch (InvocationTargetException e) {
            throw e.getCause();
        }
    }

    static byte[] bytes(int count) {
        byte[] array = new byte[count];
        Arrays.fill(array, FILL);
        return array;
    }

    /** A payload of 95 bytes of the given type. */
    static byte[] payload(int type) {
        byte[] data = bytes(OrvexInterface.MONITOR_SBUS_PAYLOAD_SIZE);
        data[0] = (byte) type;
        return data;
    }

    static char[] record(int count) {
        char[] array = new char[count];
        Arrays.fill(array, RECORD_FILL);
        return array;
    }

    /** 16 valid channels, or {@code count} of them with {@code channels[at] = value}. */
    static int[] channels(int count, int at, int value) {
        int[] array = new int[count];
        Arrays.fill(array, CHANNEL);
        if (at < count) {
            array[at] = value;
        }
        return array;
    }

    static int[] channels(int count) {
        return channels(count, count, 0);
    }

    static Object[] call(String name, Class<? extends Throwable> type, String method,
            Object... args) {
        return new Object[] {name, type, method, args};
    }

    static List<Object[]> calls() {
        Class<? extends Throwable> nul = NullPointerException.class;
        Class<? extends Throwable> range = IndexOutOfBoundsException.class;
        Class<? extends Throwable> value = IllegalArgumentException.class;
        char[] monitor = record(MonitorValues.VALUE_COUNT);
        char[] sbus = record(2 * OrvexInterface.SBUS_CHANNELS);
        return Arrays.asList(
            call("destination", nul, "requestUploadPortData", null, 0, 2, 20),
            call("start frame past the end", range, "requestUploadPortData", bytes(8), 2, 2, 20),
            call("negative offset", range, "requestUploadPortData", bytes(8), -1, 2, 20),
            call("huge offset", range, "requestUploadPortData", bytes(8), Integer.MAX_VALUE, 2, 20),
            call("type 256", value, "requestUploadPortData", bytes(7), 0, 256, 20),
            call("ms -1", value, "requestUploadPortData", bytes(7), 0, 2, -1),
            call("destination", nul, "stopUploadPortData", null, 0),
            call("stop frame past the end", range, "stopUploadPortData", bytes(4), 0),
            call("length past the staging area", range, "parsePortData",
                    StreamStaging.BYTES_CAPACITY + 1, 0),
            call("negative length", range, "parsePortData", -1, StreamStaging.BEGIN),
            call("length past the staging area", range, "parseSession",
                    StreamStaging.BYTES_CAPACITY + 1),
            call("negative length", range, "parseSession", -1),
            call("data", nul, "parsePortDataDirect", null, 0, 0, 0),
            call("heap buffer as direct", value, "parsePortDataDirect", ByteBuffer.allocate(10), 0,
                    10, StreamStaging.BEGIN),
            call("range past a direct buffer", range, "parsePortDataDirect",
                    ByteBuffer.allocateDirect(10), 5, 10, 0),
            call("negative position", range, "parsePortDataDirect", ByteBuffer.allocateDirect(10),
                    -1, 5, 0),
            call("data", nul, "decodeE5", null, 0, 95, monitor, sbus),
            call("payload array too short", range, "decodeE5", bytes(2), 0, 95, monitor, sbus),
            call("length past an array that holds the payload", range, "decodeE5", bytes(100), 0,
                    150, monitor, sbus),
            call("negative length", range, "decodeE5", bytes(95), 0, -1, monitor, sbus),
            call("monitor record too short", range, "decodeE5", payload(2), 0, 95, record(2), sbus),
            call("record", nul, "parseHidGameControllerDevice", null, bytes(19), 0),
            call("data", nul, "parseHidGameControllerDevice", record(11), null, 0),
            call("game report too short", range, "parseHidGameControllerDevice", record(11),
                    bytes(5), 0),
            call("negative offset", range, "parseHidGameControllerDevice", record(11), bytes(19),
                    -1),
            call("game record too short", range, "parseHidGameControllerDevice", record(2),
                    bytes(19), 0),
            call("record", nul, "parseHidCompatibleDevice", null, bytes(35), 0),
            call("data", nul, "parseHidCompatibleDevice", record(15), null, 0),
            call("compatible record too short", range, "parseHidCompatibleDevice", record(2),
                    bytes(35), 0),
            call("destination", nul, "convertStdSbusData", null, channels(16)),
            call("source", nul, "convertStdSbusData", channels(16), null),
            call("source too short", value, "convertStdSbusData", channels(16), channels(3)),
            call("destination too short", value, "convertStdSbusData", channels(15), channels(16)),
            call("source value 65536", value, "convertStdSbusData", channels(16),
                    channels(16, 15, 65536)),
            call("frame", nul, "encodeSbusDataV1", null, 0, channels(16)),
            call("channels", nul, "encodeSbusDataV1", bytes(25), 0, null),
            call("channels too short", value, "encodeSbusDataV1", bytes(25), 0, channels(3)),
            call("channel value -1", value, "encodeSbusDataV1", bytes(25), 0, channels(16, 3, -1)),
            call("negative offset", range, "encodeSbusDataV1", bytes(26), -1, channels(16)),
            call("frame past the end", range, "encodeSbusDataV1", bytes(26), 2, channels(16)),
            call("frame", nul, "encodeSbusDataV2", null, 0, channels(16)),
            call("channels too short", value, "encodeSbusDataV2", bytes(25), 0, channels(15)),
            call("negative offset", range, "encodeSbusDataV2", bytes(26), -1, channels(16)));
    }

    /**
     * A case named after an argument is that argument given as null, whose message must name it;
     * every array passed in holds after the call what it held before.
     */
    @ParameterizedTest(name = "{2}: {0}")
    @MethodSource("calls")
    void aBadArgumentThrowsAndWritesNothing(String name, Class<? extends Throwable> type,
            String method, Object[] args) {
        Object[] before = Arrays.stream(args).map(NativeChecksTest::copy).toArray();
        Throwable thrown = assertThrows(type, () -> invoke(method, args));
        if (type == NullPointerException.class) {
            assertEquals(name + " is null", thrown.getMessage());
        }
        for (int k = 0; k < args.length; ++k) {
            assertTrue(Objects.deepEquals(before[k], args[k]), "argument " + k + " was written");
        }
    }

    private static Object copy(Object argument) {
        if (argument instanceof byte[]) {
            return ((byte[]) argument).clone();
        }
        if (argument instanceof char[]) {
            return ((char[]) argument).clone();
        }
        return argument instanceof int[] ? ((int[]) argument).clone() : argument;
    }

    @Test
    void everyNativeThatTakesArgumentsHasRefusedCalls() {
        Set<String> covered = calls().stream().map(c -> (String) c[2]).collect(Collectors.toSet());
        for (Method method : NativeMethods.class.getDeclaredMethods()) {
            if (Modifier.isNative(method.getModifiers()) && method.getParameterCount() > 0) {
                assertTrue(covered.contains(method.getName()), method.getName());
            }
        }
    }

    /**
     * A payload shorter than its type needs, or of a type the decoder does not know, in an array
     * that holds 95 bytes: nothing decoded, nothing written (the decoder once read the native
     * stack past the bytes given, and wrote values that changed from run to run). The same bytes
     * at their type's full length do decode, so the records would show a write.
     */
    @ParameterizedTest(name = "type {0}, {1} bytes")
    @CsvSource({"0, 30, 31", "1, 64, 65", "2, 94, 95", "2, 31, 95", "0, 0, 31", "3, 95, 0",
            "255, 95, 0"})
    void aShortPayloadDecodesNothing(int type, int length, int needed) throws Throwable {
        byte[] data = payload(type);
        char[] monitor = record(MonitorValues.VALUE_COUNT);
        char[] sbus = record(2 * OrvexInterface.SBUS_CHANNELS);
        for (int round = 0; round < 2; ++round) {
            assertFalse((Boolean) invoke("decodeE5", data, 0, length, monitor, sbus));
            assertArrayEquals(record(MonitorValues.VALUE_COUNT), monitor);
            assertArrayEquals(record(2 * OrvexInterface.SBUS_CHANNELS), sbus);
        }
        if (needed > 0) {
            assertTrue((Boolean) invoke("decodeE5", data, 0, needed, monitor, sbus));
            assertFalse(Arrays.equals(record(MonitorValues.VALUE_COUNT), monitor)
                    && Arrays.equals(record(2 * OrvexInterface.SBUS_CHANNELS), sbus));
        }
    }

    /** The counter of encodeSbusDataV2 advances only for a frame it writes. */
    @Test
    void aRefusedFrameLeavesTheFrameCounterAlone() throws Throwable {
        byte[] frame = bytes(OrvexInterface.SBUS_FRAME_SIZE);
        invoke("encodeSbusDataV2", frame, 0, channels(16));
        int first = frame[24] & 0xFF;
        assertThrows(IndexOutOfBoundsException.class,
                () -> invoke("encodeSbusDataV2", bytes(26), 2, channels(16)));
        assertThrows(IllegalArgumentException.class,
                () -> invoke("encodeSbusDataV2", frame, 0, channels(16, 0, 65536)));
        invoke("encodeSbusDataV2", frame, 0, channels(16));
        assertEquals(first == 0x34 ? 0x04 : first + 0x10, frame[24] & 0xFF);
    }

    @Test
    void theStagingAreaCannotBeReplaced() throws Throwable {
        for (Class<?> type : new Class<?>[] {NativeMethods.class, StreamStaging.class}) {
            for (Field field : type.getDeclaredFields()) {
                if (Modifier.isStatic(field.getModifiers()) && !field.isSynthetic()) {
                    assertTrue(Modifier.isFinal(field.getModifiers()), field.toString());
                }
            }
        }
        Field bytes = StreamStaging.class.getDeclaredField("BYTES");
        bytes.setAccessible(true);
        Object staged = bytes.get(null);
        assertThrows(IllegalAccessException.class,
                () -> bytes.set(null, ByteBuffer.allocateDirect(StreamStaging.BYTES_CAPACITY)));
        assertSame(staged, bytes.get(null));
        // The staging area that the JNI library hands out is exactly what StreamStaging lays out.
        ByteBuffer again = (ByteBuffer) invoke("staging");
        assertEquals(StreamStaging.BYTES_OFFSET + StreamStaging.BYTES_CAPACITY, again.capacity());
    }

    /** The binding's own checks: every null that it refuses is named in the message. */
    static List<Object[]> publicNulls() {
        MonitorData monitor = new MonitorData();
        byte[] frame = new byte[OrvexInterface.SBUS_FRAME_SIZE];
        int[] channels = new int[OrvexInterface.SBUS_CHANNELS];
        return Arrays.asList(new Object[][] {
            {"data", (Executable) () -> OrvexInterface.parsePortData((byte[]) null, monitor, null)},
            {"data", (Executable) () -> OrvexInterface.parsePortData((ByteBuffer) null, null,
                    null)},
            {"data", (Executable) () -> OrvexInterface.parsePortData(null, 0, 0, monitor, null)},
            {"data", (Executable) () -> OrvexInterface.decodeE5(null, 0, 0, monitor, null)},
            {"destination", (Executable) () -> OrvexInterface.requestUploadPortData(0, 0, null, 0)},
            {"destination", (Executable) () -> OrvexInterface.stopUploadPortData(null, 0)},
            {"record", (Executable) () -> OrvexInterface.parseHidGameControllerDevice(null,
                    new byte[19], 0, 19)},
            {"data", (Executable) () -> OrvexInterface.parseHidCompatibleDevice(
                    new HidCompatibleData(), null, 0, 35)},
            {"source", (Executable) () -> OrvexInterface.convertStdSbusData(channels, null)},
            {"frame", (Executable) () -> OrvexInterface.encodeSbusDataV1(null, 0, channels)},
            {"channels", (Executable) () -> OrvexInterface.encodeSbusDataV2(frame, 0, null)},
        });
    }

    @ParameterizedTest(name = "{0}")
    @MethodSource("publicNulls")
    void theBindingNamesTheNullArgument(String name, Executable call) {
        Throwable thrown = assertThrows(NullPointerException.class, call);
        assertEquals(name + " is null", thrown.getMessage());
    }
}
