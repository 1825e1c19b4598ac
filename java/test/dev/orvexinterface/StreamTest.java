package dev.orvexinterface;

import static org.junit.jupiter.api.Assertions.assertArrayEquals;
import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertThrows;

import java.nio.ByteBuffer;
import java.util.ArrayList;
import java.util.List;
import java.util.Random;
import java.util.concurrent.CountDownLatch;
import java.util.concurrent.ExecutorService;
import java.util.concurrent.Executors;
import java.util.concurrent.Future;
import java.util.concurrent.TimeUnit;
import org.junit.jupiter.api.BeforeEach;
import org.junit.jupiter.api.Tag;
import org.junit.jupiter.api.Test;

/**
 * The stream parser, whose held bytes live for the whole process: this class runs in a JVM of its
 * own, and each test first empties the parser with resetStream.
 */
@Tag("stream")
class StreamTest {
    private static final int[] MONITOR = Frames.values(15, 0xF001, 0x0101);
    private static final int[] SBUS = Frames.values(32, 0x9000, 0x0011);

    private final MonitorData monitor = new MonitorData();
    private final DoubleSbusData sbus = new DoubleSbusData();

    @BeforeEach
    void emptyTheParser() {
        OrvexInterface.resetStream();
    }

    private static byte[] uploadFrame(int type, int... values) {
        return Frames.frame(Frames.COMMAND_UPLOAD, Frames.payload(type, values));
    }

    private void assertRecords(int[] expectedMonitor, int[] expectedSbus) {
        assertArrayEquals(expectedMonitor, Frames.monitorValues(monitor), "monitor values");
        assertArrayEquals(expectedSbus, Frames.sbusValues(sbus), "SBUS values");
    }

    @Test
    void aFrameSplitAtEveryPositionDecodesOnceWhole() {
        int[] values = Frames.concat(MONITOR, SBUS);
        byte[] frame = uploadFrame(2, values);
        for (int split = 1; split < frame.length; ++split) {
            MonitorData m = new MonitorData();
            DoubleSbusData s = new DoubleSbusData();
            assertEquals(0, OrvexInterface.parsePortData(frame, 0, split, m, s), "split " + split);
            assertEquals(0, m.getT1(), "nothing before the frame is whole, split " + split);
            assertEquals(OrvexInterface.MONITOR_CHANGED | OrvexInterface.SBUS_CHANGED,
                    OrvexInterface.parsePortData(frame, split, frame.length - split, m, s));
            assertArrayEquals(MONITOR, Frames.monitorValues(m), "split " + split);
            assertArrayEquals(SBUS, Frames.sbusValues(s), "split " + split);
        }
    }

    @Test
    void constructingTheClassKeepsAHeldFrame() {
        // The constructor calls the native library's empty one, which must leave its state alone.
        byte[] frame = uploadFrame(2, Frames.concat(MONITOR, SBUS));
        int half = frame.length / 2;
        assertEquals(0, OrvexInterface.parsePortData(frame, 0, half, monitor, sbus));
        for (int n = 0; n < 3; ++n) {
            new OrvexInterface();
        }
        assertEquals(OrvexInterface.MONITOR_CHANGED | OrvexInterface.SBUS_CHANGED,
                OrvexInterface.parsePortData(frame, half, frame.length - half, monitor, sbus));
        assertRecords(MONITOR, SBUS);
    }

    @Test
    void resetStreamDropsAHeldFrameWhereverItWasCut() {
        // The largest frame the parser holds (500 bytes) and a small one, cut after the start
        // byte, the command, each length byte, inside the payload and before the end byte.
        byte[] largest = Frames.frame(Frames.COMMAND_UPLOAD,
                Frames.concat(Frames.payload(0, MONITOR), new byte[495 - 31]));
        byte[] small = uploadFrame(0, MONITOR);
        for (byte[] frame : new byte[][] {largest, small}) {
            for (int split : new int[] {1, 2, 3, 4, 20, frame.length - 1}) {
                String where = frame.length + "-byte frame cut at " + split;
                OrvexInterface.parsePortData(frame, 0, split, monitor, null);
                OrvexInterface.resetStream();
                assertEquals(0, OrvexInterface.parsePortData(frame, split, frame.length - split,
                        monitor, null), where);
                assertArrayEquals(new int[15], Frames.monitorValues(monitor), where);
            }
        }
        assertEquals(OrvexInterface.MONITOR_CHANGED, OrvexInterface.parsePortData(small, monitor, null));
        assertArrayEquals(MONITOR, Frames.monitorValues(monitor), "a new stream decodes");
    }

    @Test
    void aValueThatChangesAndChangesBackIsNoChangeForEveryInputKind() {
        // More than one native piece apart: the second frame sets the values back.
        byte[] changesBack = Frames.concat(uploadFrame(0, MONITOR), new byte[300], uploadFrame(0, new int[15]));
        byte[] changes = Frames.concat(uploadFrame(0, new int[15]), new byte[300], uploadFrame(0, MONITOR));
        for (String kind : new String[] {"array", "heap", "read-only", "direct"}) {
            MonitorData m = new MonitorData();
            assertEquals(0, parse(kind, changesBack, m), kind);
            assertArrayEquals(new int[15], Frames.monitorValues(m), kind);
            assertEquals(OrvexInterface.MONITOR_CHANGED, parse(kind, changes, m), kind);
            assertArrayEquals(MONITOR, Frames.monitorValues(m), kind);
        }
    }

    private static int parse(String kind, byte[] stream, MonitorData m) {
        switch (kind) {
            case "array": return OrvexInterface.parsePortData(stream, m, null);
            case "heap": return OrvexInterface.parsePortData(ByteBuffer.wrap(stream), m, null);
            case "read-only":
                return OrvexInterface.parsePortData(ByteBuffer.wrap(stream).asReadOnlyBuffer(), m, null);
            default:
                ByteBuffer direct = ByteBuffer.allocateDirect(stream.length);
                direct.put(stream).flip();
                return OrvexInterface.parsePortData(direct, m, null);
        }
    }

    @Test
    void moreThan255BytesInOneCallLoseNoFrame() {
        // 40 frames of 100 bytes, each with other values, in one call of 4000 bytes; the values
        // of every frame are checked by making each frame's t1 count the frames so far.
        List<byte[]> frames = new ArrayList<>();
        for (int n = 0; n < 40; ++n) {
            frames.add(uploadFrame(2, Frames.concat(Frames.values(15, n, 0), SBUS)));
        }
        byte[] stream = Frames.concat(frames.toArray(new byte[0][]));
        assertEquals(4000, stream.length);
        OrvexInterface.parsePortData(stream, 0, stream.length, monitor, sbus);
        assertRecords(Frames.values(15, 39, 0), SBUS);
        // The same stream one frame short, then the rest: the cut frame is held across calls.
        MonitorData m = new MonitorData();
        OrvexInterface.parsePortData(stream, 0, 3950, m, null);
        assertEquals(38, m.getT1());
        OrvexInterface.parsePortData(stream, 3950, 50, m, null);
        assertEquals(39, m.getT1());
    }

    @Test
    void fieldsAFrameDoesNotCarryKeepTheirValues() {
        OrvexInterface.parsePortData(uploadFrame(2, Frames.concat(MONITOR, SBUS)), monitor, sbus);
        int[] other = Frames.values(32, 5, 5);
        assertEquals(OrvexInterface.SBUS_CHANGED,
                OrvexInterface.parsePortData(uploadFrame(1, other), monitor, sbus));
        assertRecords(MONITOR, other);
        int[] otherMonitor = Frames.values(15, 3, 3);
        assertEquals(OrvexInterface.MONITOR_CHANGED,
                OrvexInterface.parsePortData(uploadFrame(0, otherMonitor), monitor, sbus));
        assertRecords(otherMonitor, other);
        // The same frame again changes nothing, and says so.
        assertEquals(0, OrvexInterface.parsePortData(uploadFrame(0, otherMonitor), monitor, sbus));
    }

    @Test
    void badBoundsThrowAndFeedNothing() {
        byte[] frame = uploadFrame(0, MONITOR);
        OrvexInterface.parsePortData(frame, 0, 10, monitor, sbus);
        byte[][] badCalls = {frame};
        for (int[] bounds : new int[][] {{-1, 5}, {10, -1}, {10, frame.length}, {frame.length + 1, 0}}) {
            assertThrows(IndexOutOfBoundsException.class, () -> OrvexInterface.parsePortData(
                    badCalls[0], bounds[0], bounds[1], monitor, sbus));
        }
        assertThrows(NullPointerException.class,
                () -> OrvexInterface.parsePortData(null, 0, 0, monitor, sbus));
        // Had any bad call fed a byte, the held frame would now be off.
        OrvexInterface.parsePortData(frame, 10, frame.length - 10, monitor, sbus);
        assertRecords(MONITOR, new int[32]);
    }

    @Test
    void directHeapAndReadOnlyBuffersAllFeed() {
        byte[] frames = Frames.concat(Frames.bytes(1, 2, 3), uploadFrame(2, Frames.concat(MONITOR, SBUS)),
                uploadFrame(0, Frames.values(15, 77, 1)));
        ByteBuffer direct = ByteBuffer.allocateDirect(frames.length + 20);
        direct.position(20);
        direct.put(frames).flip().position(20);
        ByteBuffer heapSlice = ByteBuffer.wrap(Frames.concat(new byte[9], frames, new byte[5]));
        heapSlice.position(9).limit(9 + frames.length);
        heapSlice = heapSlice.slice();  // arrayOffset 9
        ByteBuffer readOnly = ByteBuffer.wrap(frames).asReadOnlyBuffer();
        for (ByteBuffer buffer : new ByteBuffer[] {direct, heapSlice, readOnly}) {
            MonitorData m = new MonitorData();
            DoubleSbusData s = new DoubleSbusData();
            assertEquals(3, OrvexInterface.parsePortData(buffer, m, s), buffer.toString());
            assertArrayEquals(Frames.values(15, 77, 1), Frames.monitorValues(m), buffer.toString());
            assertArrayEquals(SBUS, Frames.sbusValues(s), buffer.toString());
            assertEquals(buffer.limit(), buffer.position(), "the buffer is consumed");
            assertEquals(0, OrvexInterface.parsePortData(buffer, m, s), "nothing left to feed");
        }
    }

    @Test
    void readOnlyBuffersLongerThanAChunkAreFedWhole() {
        byte[] stream = new byte[0];
        for (int n = 0; n < 12; ++n) {
            stream = Frames.concat(stream, uploadFrame(0, Frames.values(15, n, 2)));
        }
        OrvexInterface.parsePortData(ByteBuffer.wrap(stream).asReadOnlyBuffer(), monitor, null);
        assertArrayEquals(Frames.values(15, 11, 2), Frames.monitorValues(monitor));
    }

    @Test
    void nullRecordsAreSkipped() {
        byte[] frame = uploadFrame(2, Frames.concat(MONITOR, SBUS));
        assertEquals(OrvexInterface.SBUS_CHANGED, OrvexInterface.parsePortData(frame, null, sbus));
        assertEquals(OrvexInterface.MONITOR_CHANGED, OrvexInterface.parsePortData(frame, monitor, null));
        assertEquals(0, OrvexInterface.parsePortData(frame, null, null));
        assertRecords(MONITOR, SBUS);
    }

    /**
     * Two threads feed at once, each into its own records, calls of 40 whole frames (4000 bytes,
     * so the pieces of at most 255 bytes cut frames and the parser holds their beginnings from
     * piece to piece). Serialised, every call leaves exactly its own last frame's values; two
     * calls at once in the native parser would mix their held bytes.
     */
    @Test
    void twoThreadsFeedingAtOnceDoNotCorruptTheParser() throws Exception {
        ExecutorService pool = Executors.newFixedThreadPool(2);
        CountDownLatch start = new CountDownLatch(1);
        List<Future<Integer>> results = new ArrayList<>();
        for (int thread = 0; thread < 2; ++thread) {
            int id = thread;
            results.add(pool.submit(() -> {
                MonitorData m = new MonitorData();
                DoubleSbusData s = new DoubleSbusData();
                start.await();
                int checked = 0;
                for (int n = 0; n < 400; ++n) {
                    byte[][] frames = new byte[40][];
                    for (int k = 0; k < frames.length; ++k) {
                        frames[k] = uploadFrame(2, Frames.values(47, id << 15 | n << 6 | k, 1));
                    }
                    OrvexInterface.parsePortData(Frames.concat(frames), m, s);
                    int[] last = Frames.values(47, id << 15 | n << 6 | 39, 1);
                    assertArrayEquals(last, Frames.concat(Frames.monitorValues(m), Frames.sbusValues(s)),
                            "thread " + id + " call " + n);
                    ++checked;
                }
                return checked;
            }));
        }
        start.countDown();
        for (Future<Integer> result : results) {
            assertEquals(400, result.get(120, TimeUnit.SECONDS));
        }
        pool.shutdown();
    }
}
