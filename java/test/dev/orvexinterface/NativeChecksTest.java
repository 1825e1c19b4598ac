package dev.orvexinterface;

import static org.junit.jupiter.api.Assertions.assertThrows;

import java.nio.ByteBuffer;
import java.util.Arrays;
import java.util.List;
import org.junit.jupiter.api.Tag;
import org.junit.jupiter.api.function.Executable;
import org.junit.jupiter.params.ParameterizedTest;
import org.junit.jupiter.params.provider.MethodSource;

/**
 * The natives called past the binding's checks, with arrays too short, buffers that are not
 * direct and lengths outside the stream's staging area: each throws, and -Xcheck:jni (which the
 * suite runs under) sees no JNI call made with an exception pending. Tagged "stream" because four
 * of them reach the parser's entry points.
 */
@Tag("stream")
class NativeChecksTest {
    static List<Object[]> calls() {
        char[] monitor = new char[MonitorValues.VALUE_COUNT];
        char[] sbus = new char[2 * OrvexInterface.SBUS_CHANNELS];
        return Arrays.asList(new Object[][] {
            {"length past the staging area", IndexOutOfBoundsException.class,
                (Executable) () -> NativeMethods.parsePortData(StreamStaging.BYTES_CAPACITY + 1, 0)},
            {"negative length", IndexOutOfBoundsException.class,
                (Executable) () -> NativeMethods.parsePortData(-1, StreamStaging.BEGIN)},
            {"heap buffer as direct", IllegalArgumentException.class,
                (Executable) () -> NativeMethods.parsePortDataDirect(ByteBuffer.allocate(10), 0, 10, StreamStaging.BEGIN)},
            {"range past a direct buffer", IndexOutOfBoundsException.class,
                (Executable) () -> NativeMethods.parsePortDataDirect(ByteBuffer.allocateDirect(10), 5, 10, 0)},
            {"payload array too short", IndexOutOfBoundsException.class,
                (Executable) () -> NativeMethods.decodeE5(new byte[2], 0, 95, monitor, sbus)},
            {"game report too short", IndexOutOfBoundsException.class,
                (Executable) () -> NativeMethods.parseHidGameControllerDevice(new char[11], new byte[5], 0)},
            {"compatible record too short", IndexOutOfBoundsException.class,
                (Executable) () -> NativeMethods.parseHidCompatibleDevice(new char[2], new byte[35], 0)},
            {"channels too short to convert", IllegalArgumentException.class,
                (Executable) () -> NativeMethods.convertStdSbusData(new int[16], new int[3])},
            {"channels too short to encode", IllegalArgumentException.class,
                (Executable) () -> NativeMethods.encodeSbusDataV1(new byte[25], 0, new int[3])},
        });
    }

    @ParameterizedTest(name = "{0}")
    @MethodSource("calls")
    void aBadArgumentThrowsWithoutFurtherJniCalls(String name, Class<? extends Throwable> type,
            Executable call) {
        assertThrows(type, call, name);
    }
}
