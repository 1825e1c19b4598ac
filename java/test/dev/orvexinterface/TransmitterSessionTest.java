package dev.orvexinterface;

import static org.junit.jupiter.api.Assertions.assertArrayEquals;
import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertFalse;
import static org.junit.jupiter.api.Assertions.assertNotEquals;
import static org.junit.jupiter.api.Assertions.assertThrows;
import static org.junit.jupiter.api.Assertions.assertTrue;

import java.io.ByteArrayOutputStream;
import java.io.EOFException;
import java.io.IOException;
import java.util.ArrayDeque;
import java.util.Arrays;
import org.junit.jupiter.api.Tag;
import org.junit.jupiter.api.Test;

/**
 * The transmitter session: against the simulated transmitter on a real pseudo-terminal (a stray
 * stream of an earlier session, a silent transmitter, an unplug and a new session), and against a
 * port in memory for what a live line cannot show exactly (frames that repeat the values, frames
 * split anywhere, the parser emptied by a start).
 */
@Tag("stream")
class TransmitterSessionTest {
    private static final int MS = 5;
    private static final long LONG_ENOUGH_NANOS = 10_000_000_000L;
    private static final int CHANGED = OrvexInterface.MONITOR_CHANGED | OrvexInterface.SBUS_CHANGED;

    /** Polls until {@code frames} upload frames came. */
    private static void pollFrames(TransmitterSession session, int frames) throws IOException {
        long end = System.nanoTime() + LONG_ENOUGH_NANOS;
        for (int seen = 0; seen < frames;) {
            assertTrue(System.nanoTime() < end, "upload frames stopped coming");
            if ((session.poll() & TransmitterSession.FRAME_RECEIVED) != 0) {
                ++seen;
            }
        }
    }

    /** Polls for {@code ms} milliseconds; returns the flags then. */
    private static int pollFor(TransmitterSession session, long ms) throws IOException {
        long end = System.nanoTime() + ms * 1_000_000L;
        while (System.nanoTime() < end) {
            session.poll();
        }
        return session.silenceFlags();
    }

    @Test
    void startsCleanOnAStreamLeftByAnEarlierSession() throws Exception {
        try (SimulatedTransmitter transmitter = new SimulatedTransmitter();
                SimulatedTransmitter.Port port = transmitter.open()) {
            // An app that was killed: monitor frames asked for and never read or stopped.
            port.write(OrvexInterface.requestUploadPortData(OrvexInterface.TYPE_MONITOR, MS), 0);
            assertEquals("start-upload: type 0 every 5 ms", transmitter.nextEvent());
            Thread.sleep(200);
            try (TransmitterSession session = new TransmitterSession(port)) {
                session.start(OrvexInterface.TYPE_SBUS, MS);
                assertTrue(transmitter.nextEvent().startsWith("stop-upload"));
                assertEquals("start-upload: type 1 every 5 ms", transmitter.nextEvent());
                pollFrames(session, 20);
                assertArrayEquals(new int[MonitorValues.VALUE_COUNT],
                        Frames.monitorValues(session.monitor()), "no frame of the earlier session");
                assertNotEquals(0, Arrays.stream(Frames.sbusValues(session.sbus())).sum());
            }
            assertTrue(transmitter.nextEvent().startsWith("stop-upload: stopped after"),
                    "close() stops the upload");
        }
    }

    @Test
    void flagsASilentTransmitterAndClearsTheFlagsWhenFramesReturn() throws Exception {
        try (SimulatedTransmitter transmitter = new SimulatedTransmitter();
                SimulatedTransmitter.Port port = transmitter.open();
                TransmitterSession session = new TransmitterSession(port)) {
            session.start(OrvexInterface.TYPE_MONITOR_SBUS, MS);
            pollFrames(session, 10);
            byte[] frame = new byte[OrvexInterface.SBUS_FRAME_SIZE];

            transmitter.signal("STOP");
            assertEquals(TransmitterSession.FRAME_LOST, pollFor(session, 200),
                    "three periods without a frame");
            assertEquals(TransmitterSession.FRAME_LOST, session.sbusFrame(frame, 0, false));
            assertEquals(TransmitterSession.FRAME_LOST, frame[TransmitterSession.SBUS_FLAGS_BYTE]);
            assertEquals(TransmitterSession.FAILSAFE, pollFor(session, 1000), "a second of silence");
            session.sbusFrame(frame, 0, false);
            assertEquals(TransmitterSession.FAILSAFE, frame[TransmitterSession.SBUS_FLAGS_BYTE]);
            assertEquals(TransmitterSession.SBUS_HEADER, frame[0]);

            transmitter.signal("CONT");
            long end = System.nanoTime() + LONG_ENOUGH_NANOS;
            while (session.silenceFlags() != 0) {
                assertTrue(System.nanoTime() < end, "the flags stay raised with frames again");
                session.poll();
            }
            int[] channels = new int[OrvexInterface.SBUS_CHANNELS];
            session.sbus().copySbus1(channels);
            OrvexInterface.convertStdSbusData(channels, channels);
            byte[] expected = new byte[OrvexInterface.SBUS_FRAME_SIZE];
            expected[0] = (byte) TransmitterSession.SBUS_HEADER;
            OrvexInterface.encodeSbusDataV1(expected, 0, channels);
            expected[TransmitterSession.SBUS_FLAGS_BYTE] = (byte) session.sbusFrame(frame, 0, false);
            assertArrayEquals(expected, frame, "the first set, scaled and packed");
        }
    }

    @Test
    void anUnplugEndsTheSessionAndANewOneStartsAfresh() throws Exception {
        SimulatedTransmitter transmitter = new SimulatedTransmitter();
        SimulatedTransmitter.Port port = transmitter.open();
        TransmitterSession session = new TransmitterSession(port);
        session.start(OrvexInterface.TYPE_MONITOR_SBUS, MS);
        pollFrames(session, 5);
        transmitter.unplug();
        EOFException gone = assertThrows(EOFException.class, () -> pollFor(session, 10_000));
        assertTrue(gone.getMessage().contains("the port is gone"), gone.getMessage());
        assertFalse(session.isOpen());
        assertThrows(IllegalStateException.class, session::poll);
        session.close();
        port.close();

        try (SimulatedTransmitter again = new SimulatedTransmitter();
                SimulatedTransmitter.Port newPort = again.open();
                TransmitterSession restarted = new TransmitterSession(newPort)) {
            restarted.start(OrvexInterface.TYPE_MONITOR, MS);
            pollFrames(restarted, 5);
            assertArrayEquals(new int[2 * SbusValues.CHANNELS], Frames.sbusValues(restarted.sbus()),
                    "the records start at 0, with none of the last session's values");
        }
    }

    /** A port in memory: reads hand out what the test queued, then nothing; writes are kept. */
    private static final class MemoryPort implements TransmitterSession.Port {
        final ArrayDeque<byte[]> reads = new ArrayDeque<>();
        final ByteArrayOutputStream written = new ByteArrayOutputStream();

        @Override
        public int read(byte[] buffer, int timeoutMs) {
            byte[] next = reads.poll();
            if (next == null) {
                return 0;
            }
            System.arraycopy(next, 0, buffer, 0, next.length);
            return next.length;
        }

        @Override
        public void write(byte[] bytes, int timeoutMs) {
            written.write(bytes, 0, bytes.length);
        }
    }

    private static byte[] uploadFrame(int first) {
        return Frames.frame(Frames.COMMAND_UPLOAD, Frames.payload(OrvexInterface.TYPE_MONITOR_SBUS,
                Frames.values(MonitorValues.VALUE_COUNT + 2 * SbusValues.CHANNELS, first, 3)));
    }

    @Test
    void everyUploadFrameIsSeenWhereverTheReadsSplitIt() throws Exception {
        MemoryPort port = new MemoryPort();
        try (TransmitterSession session = new TransmitterSession(port)) {
            // What arrives while the start drains the line is dropped.
            port.reads.add(uploadFrame(7));
            session.start(OrvexInterface.TYPE_MONITOR_SBUS, MS);
            assertArrayEquals(Frames.concat(OrvexInterface.stopUploadPortData(),
                    OrvexInterface.requestUploadPortData(OrvexInterface.TYPE_MONITOR_SBUS, MS)),
                    port.written.toByteArray());
            assertEquals(0, session.monitor().getT1());

            byte[] frame = uploadFrame(100);
            assertEquals(CHANGED | TransmitterSession.FRAME_RECEIVED,
                    session.feed(frame, 0, frame.length));
            assertEquals(TransmitterSession.FRAME_RECEIVED, session.feed(frame, 0, frame.length),
                    "a frame that repeats the values still came");
            // Splits in the header, in the length, in the payload and before the end byte.
            for (int split : new int[] {1, 2, 3, 4, 50, frame.length - 1}) {
                assertEquals(0, session.feed(frame, 0, split), "split at " + split);
                assertEquals(TransmitterSession.FRAME_RECEIVED,
                        session.feed(frame, split, frame.length - split), "split at " + split);
            }
            // Start bytes and a header with a length the parser does not take, before the frame.
            for (byte[] before : new byte[][] {Frames.bytes(0xFA), Frames.bytes(0xFA, 0xFA),
                    Frames.bytes(0xFA, 0xA5, 0xF0, 0x01), Frames.bytes(0xFA, 0x10, 0xFA)}) {
                byte[] bytes = Frames.concat(before, frame);
                for (int split = 1; split <= before.length + 4; ++split) {
                    assertEquals(0, session.feed(bytes, 0, split) & TransmitterSession.FRAME_RECEIVED);
                    assertEquals(TransmitterSession.FRAME_RECEIVED,
                            session.feed(bytes, split, bytes.length - split),
                            Arrays.toString(before) + ", split at " + split);
                }
            }
            for (byte b : frame) {
                session.feed(new byte[] {b}, 0, 1);
            }
            long before = session.lastFrameNanos();
            Thread.sleep(2);
            byte[] one = {frame[frame.length - 1]};
            assertEquals(0, session.feed(frame, 0, frame.length - 1));
            assertEquals(TransmitterSession.FRAME_RECEIVED, session.feed(one, 0, 1));
            assertTrue(session.lastFrameNanos() > before, "the frame's time taken");
            assertEquals(100, session.monitor().getT1());
            assertEquals(100 + 3 * MonitorValues.VALUE_COUNT, session.sbus().getSbus1(0));

            byte[] badEnd = frame.clone();
            badEnd[badEnd.length - 1] = 0;
            assertEquals(0, session.feed(badEnd, 0, badEnd.length), "no end byte, no frame");
        }
    }

    @Test
    void aStartEmptiesTheParserAndTheRecords() throws Exception {
        MemoryPort port = new MemoryPort();
        try (TransmitterSession session = new TransmitterSession(port)) {
            session.start(OrvexInterface.TYPE_MONITOR_SBUS, MS);
            byte[] frame = uploadFrame(1);
            session.feed(frame, 0, frame.length);
            session.feed(frame, 0, 40);
            session.start(OrvexInterface.TYPE_MONITOR_SBUS, MS);
            assertEquals("MonitorValues{t=0,0,0,0,0,0,0,0 sa=0 knobs=0,0 sb=0 sd=0 se=0 buttons=0x0}",
                    session.monitor().toString());
            assertEquals(0, session.feed(frame, 40, frame.length - 40),
                    "the tail of a frame begun before the start completes nothing");
        }
    }

    @Test
    void oneSessionPerProcessAndCallsInOrder() throws Exception {
        MemoryPort port = new MemoryPort();
        TransmitterSession first = new TransmitterSession(port);
        assertThrows(IllegalStateException.class, () -> new TransmitterSession(port));
        assertThrows(IllegalStateException.class, first::poll, "poll before start");
        assertThrows(IllegalArgumentException.class, () -> first.start(256, 0));
        first.close();
        assertEquals(0, port.written.size(), "a session never started sends nothing");
        assertThrows(IllegalStateException.class, () -> first.start(0, 0));
        try (TransmitterSession second = new TransmitterSession(port)) {
            assertTrue(second.isOpen());
        }
        assertThrows(NullPointerException.class, () -> new TransmitterSession(null));
    }
}
