package dev.orvexinterface;

import androidx.annotation.NonNull;
import java.io.Closeable;
import java.io.EOFException;
import java.io.IOException;
import java.util.concurrent.atomic.AtomicBoolean;

/**
 * One upload session with the transmitter over a serial port that the app has opened: the clean
 * start, the stream fed to the parser, the transmitter's silence told to an SBUS output, and the
 * stop-upload at the end. It starts no thread and opens no device: the app's reader thread calls
 * {@link #poll()} in a loop, and the session reads from the app's {@link Port}.
 *
 * <pre>{@code
 * try (TransmitterSession session = new TransmitterSession(port)) {
 *     session.start(OrvexInterface.TYPE_MONITOR_SBUS, 20);
 *     while (running) {
 *         if ((session.poll() & OrvexInterface.SBUS_CHANGED) != 0) {
 *             show(session.sbus().getSbus1(0));
 *         }
 *     }
 * }
 * }</pre>
 *
 * <p><b>The clean start.</b> A transmitter may still be streaming from an earlier session (an app
 * that was killed sends no stop-upload), and bytes of that session still on their way would be
 * decoded as this one's. So {@link #start} sends the stop-upload frame, reads and drops what
 * arrives until the line has been quiet for {@value #QUIET_MS} ms (at most
 * {@value #LONGEST_DRAIN_MS} ms), empties the parser, sets the records to 0 and only then sends
 * the start-upload frame.
 *
 * <p><b>Silence.</b> The session notes when upload frames arrive, also those that repeat the
 * values. An SBUS output must tell its receiver when the transmitter falls silent:
 * {@link #silenceFlags()} is {@link #FRAME_LOST} after three upload periods without an upload
 * frame and {@link #FAILSAFE} after {@value #FAILSAFE_AFTER_MS} ms, and {@link #sbusFrame} puts
 * them in the frame's flags byte.
 *
 * <p><b>The end.</b> {@link #close()} sends the stop-upload frame. A read of -1 (the device was
 * unplugged) ends the session: {@link #poll()} throws an {@link EOFException} that says so, and a
 * transmitter plugged in again needs a new session, whose start empties the parser.
 *
 * <p><b>One session per process.</b> The native parser is one per process, so only one session
 * may be open at a time; a second is refused until the first is closed or has ended. Feeding
 * bytes through {@link OrvexInterface#parsePortData} while a session is open mixes the two
 * streams in the one parser.
 *
 * <p><b>Records.</b> The session owns its records and hands them out read-only
 * ({@link #monitor()}, {@link #sbus()}): they stay where the parser writes them, so a call copies
 * no record in or out. Read them on the thread that polls. {@link #sbusFrame} and the
 * {@code copy} methods may be called from another thread (an SBUS sender's, the UI's): they take
 * the parser's lock and so never see a half-written record.
 */
public final class TransmitterSession implements Closeable {
    /**
     * The serial port as the session uses it, shaped like the USB serial drivers' ports, so that
     * adapting one is a line: {@code object : TransmitterSession.Port { override fun read(b:
     * ByteArray, ms: Int) = usb.read(b, ms); override fun write(b: ByteArray, ms: Int) =
     * usb.write(b, ms) }}.
     */
    public interface Port {
        /**
         * Reads what arrives within {@code timeoutMs} into {@code buffer}.
         *
         * @param buffer where the bytes go, from index 0
         * @param timeoutMs how long to wait for a byte, in milliseconds, at least 1
         * @return the number of bytes read; 0 when none came in time; -1 when the port is gone,
         *     for instance because the device was unplugged
         * @throws IOException when the read fails
         */
        int read(@NonNull byte[] buffer, int timeoutMs) throws IOException;

        /**
         * Writes every byte of {@code bytes} within {@code timeoutMs}.
         *
         * @param bytes the bytes to write
         * @param timeoutMs how long the write may take, in milliseconds
         * @throws IOException when the bytes could not be written
         */
        void write(@NonNull byte[] bytes, int timeoutMs) throws IOException;
    }

    /** Bit of {@link #poll()}'s and {@link #feed}'s result: an upload frame arrived. */
    public static final int FRAME_RECEIVED = StreamStaging.FRAME;
    /** SBUS flags byte: frames are being lost (bit 2). */
    public static final int FRAME_LOST = 0x04;
    /** SBUS flags byte: failsafe (bit 3), with frame lost. */
    public static final int FAILSAFE = 0x0C;
    /** Where the flags byte lies in an SBUS frame. */
    public static final int SBUS_FLAGS_BYTE = 23;
    /** The SBUS frame's header byte, which {@link #sbusFrame} writes. */
    public static final int SBUS_HEADER = 0x0F;
    /** The line counts as quiet after this long without a byte, in milliseconds. */
    public static final int QUIET_MS = 50;
    /** The clean start drops what arrives for at most this long, in milliseconds. */
    public static final int LONGEST_DRAIN_MS = 500;
    /** Upload periods without an upload frame after which SBUS frames are flagged lost. */
    public static final int LOST_AFTER_PERIODS = 3;
    /** Milliseconds without an upload frame after which SBUS frames are flagged failsafe. */
    public static final int FAILSAFE_AFTER_MS = 1000;
    /** The upload period that a start-upload frame with {@code ms} 0 asks for, in milliseconds. */
    public static final int DEFAULT_UPLOAD_MS = 20;
    /** How long a command frame may take to write, in milliseconds. */
    public static final int WRITE_TIMEOUT_MS = 1000;
    /** Bytes that one read of {@link #poll()} takes at most. */
    public static final int READ_SIZE = 4096;

    private static final long NANOS_PER_MS = 1_000_000L;
    // One session per process: the parser is one per process.
    private static final AtomicBoolean OPEN = new AtomicBoolean();

    private final Port port;
    private final byte[] buffer = new byte[READ_SIZE];
    private final int[] channels = new int[OrvexInterface.SBUS_CHANNELS];
    private final MonitorValues monitor = new SessionMonitor();
    private final SbusValues sbus = new SessionSbus();
    // Started and not ended since: the one test of a feed.
    private boolean started;
    // Null while the session is open; why it is not, once it is not.
    private volatile String ended;
    private long periodNanos;
    // Guarded by StreamLock: upload frames fed, those the clock has seen, and when it last saw one.
    private long frames;
    private long framesTimed;
    private long lastFrameNanos;

    /**
     * Opens a session on {@code port}; nothing is sent until {@link #start}.
     *
     * @param port the app's open serial port
     * @throws IllegalStateException if another session of this process is open
     */
    public TransmitterSession(@NonNull Port port) {
        if (port == null) {
            throw new NullPointerException("port is null");
        }
        if (!OPEN.compareAndSet(false, true)) {
            throw new IllegalStateException("another TransmitterSession of this process is open:"
                    + " the stream parser is one per process, so close that one first");
        }
        this.port = port;
    }

    /**
     * Starts a clean session: stop-upload; what arrives dropped until the line has been quiet for
     * {@value #QUIET_MS} ms, at most {@value #LONGEST_DRAIN_MS} ms; the parser emptied and the
     * records set to 0; then start-upload. A started session may be started again, for instance
     * with another type.
     *
     * @param type the payload type to ask for, 0 to 255 ({@link OrvexInterface#TYPE_MONITOR},
     *     {@link OrvexInterface#TYPE_SBUS}, {@link OrvexInterface#TYPE_MONITOR_SBUS})
     * @param ms the time between upload frames in milliseconds, 0 to 255 (0 asks for the
     *     transmitter's default, taken as {@value #DEFAULT_UPLOAD_MS} ms)
     * @throws EOFException if the port is gone; the session has ended
     * @throws IOException if a read or a write fails
     */
    public void start(int type, int ms) throws IOException {
        byte[] startFrame = OrvexInterface.requestUploadPortData(type, ms);
        checkOpen();
        port.write(OrvexInterface.stopUploadPortData(), WRITE_TIMEOUT_MS);
        drainUntilQuiet();
        OrvexInterface.resetStream();
        StreamLock.lock();
        try {
            NativeMethods.beginSession();
            frames = 0;
            framesTimed = 0;
            lastFrameNanos = System.nanoTime();
        } finally {
            StreamLock.unlock();
        }
        periodNanos = (ms == 0 ? DEFAULT_UPLOAD_MS : ms) * NANOS_PER_MS;
        started = true;
        port.write(startFrame, WRITE_TIMEOUT_MS);
    }

    /**
     * {@link #poll(int)} with a wait of one upload period.
     *
     * @return {@link OrvexInterface#MONITOR_CHANGED}, {@link OrvexInterface#SBUS_CHANGED} and
     *     {@link #FRAME_RECEIVED}, or-ed
     * @throws EOFException if the port is gone; the session has ended
     * @throws IOException if the read fails
     */
    public int poll() throws IOException {
        return poll((int) (periodNanos / NANOS_PER_MS));
    }

    /**
     * Reads once, waiting at most {@code timeoutMs}, and feeds what came to the parser.
     *
     * @param timeoutMs how long the read may wait, in milliseconds, at least 1
     * @return {@link OrvexInterface#MONITOR_CHANGED} and {@link OrvexInterface#SBUS_CHANGED} for
     *     the records whose values changed, and {@link #FRAME_RECEIVED} when an upload frame
     *     arrived (also one that repeats the values), or-ed; 0 when nothing came
     * @throws EOFException if the port is gone (a read of -1); the session has ended
     * @throws IOException if the read fails
     */
    public int poll(int timeoutMs) throws IOException {
        checkStarted();
        int n = port.read(buffer, Math.max(1, timeoutMs));
        if (n < 0) {
            throw gone();
        }
        if (n == 0) {
            return 0;
        }
        StreamLock.lock();
        try {
            int changed = feedLocked(buffer, 0, Math.min(n, buffer.length));
            if ((changed & FRAME_RECEIVED) != 0) {
                noteTime();
            }
            return changed;
        } finally {
            StreamLock.unlock();
        }
    }

    /**
     * Feeds bytes that the app read from the port itself, as {@link #poll(int)} feeds its read:
     * for drivers that hand over what they read instead of being read. The time of an upload
     * frame fed here is taken when the session next looks at the clock: at the next
     * {@link #poll}, {@link #lastFrameNanos()}, {@link #silenceFlags()} or {@link #sbusFrame}.
     *
     * @param data the bytes read
     * @param offset the first byte to feed
     * @param length the number of bytes to feed
     * @return the bits of {@link #poll(int)}
     */
    public int feed(@NonNull byte[] data, int offset, int length) {
        OrvexInterface.checkRange(data, "data", offset, length);
        checkStarted();
        StreamLock.lock();
        try {
            return feedLocked(data, offset, length);
        } finally {
            StreamLock.unlock();
        }
    }

    /** @return the session's monitor values, read-only, as the last upload frame left them */
    @NonNull
    public MonitorValues monitor() {
        return monitor;
    }

    /** @return the session's two SBUS sets, read-only, as the last upload frame left them */
    @NonNull
    public SbusValues sbus() {
        return sbus;
    }

    /**
     * Copies the monitor values into a record of the app's, for another thread.
     *
     * @param destination the record to overwrite
     */
    public void copyMonitorTo(@NonNull MonitorData destination) {
        StreamLock.lock();
        try {
            monitor.copyValuesTo(destination);
        } finally {
            StreamLock.unlock();
        }
    }

    /**
     * Copies the SBUS sets into a record of the app's, for another thread.
     *
     * @param destination the record to overwrite
     */
    public void copySbusTo(@NonNull DoubleSbusData destination) {
        StreamLock.lock();
        try {
            sbus.copyValuesTo(destination);
        } finally {
            StreamLock.unlock();
        }
    }

    /**
     * @return the {@link System#nanoTime()} of the last upload frame, or of the start when none
     *     has come since
     */
    public long lastFrameNanos() {
        StreamLock.lock();
        try {
            noteTime();
            return lastFrameNanos;
        } finally {
            StreamLock.unlock();
        }
    }

    /**
     * @return the SBUS flags for a frame sent now: 0 while upload frames arrive,
     *     {@link #FRAME_LOST} after three upload periods without one, {@link #FAILSAFE} after
     *     {@value #FAILSAFE_AFTER_MS} ms without one
     */
    public int silenceFlags() {
        checkStarted();
        StreamLock.lock();
        try {
            return silenceFlagsLocked();
        } finally {
            StreamLock.unlock();
        }
    }

    /**
     * Writes the 25-byte SBUS frame of the first SBUS set at {@code frame[offset]}: the header
     * byte 0x0F, the channels scaled as {@link OrvexInterface#convertStdSbusData} scales them and
     * packed by {@link OrvexInterface#encodeSbusDataV1} (or {@code V2}, whose footer cycles), and
     * {@link #silenceFlags()} in the flags byte. May be called from an SBUS sender's thread.
     *
     * @param frame the array that holds the frame
     * @param offset where the frame starts
     * @param cyclingFooter true for the footer that cycles 0x04, 0x14, 0x24, 0x34
     * @return the flags written
     */
    public int sbusFrame(@NonNull byte[] frame, int offset, boolean cyclingFooter) {
        OrvexInterface.checkRange(frame, "frame", offset, OrvexInterface.SBUS_FRAME_SIZE);
        checkStarted();
        StreamLock.lock();
        try {
            sbus.copySbus1(channels);
            OrvexInterface.convertStdSbusData(channels, channels);
            if (cyclingFooter) {
                OrvexInterface.encodeSbusDataV2(frame, offset, channels);
            } else {
                OrvexInterface.encodeSbusDataV1(frame, offset, channels);
            }
            int flags = silenceFlagsLocked();
            frame[offset] = (byte) SBUS_HEADER;
            frame[offset + SBUS_FLAGS_BYTE] = (byte) flags;
            return flags;
        } finally {
            StreamLock.unlock();
        }
    }

    /** @return whether the session is open: not closed and its port not gone */
    public boolean isOpen() {
        return ended == null;
    }

    /**
     * Sends the stop-upload frame if the session was started, and ends the session; a session
     * whose port is gone sends nothing. A second call does nothing.
     *
     * @throws IOException if the stop-upload frame could not be written; the session ends anyway
     */
    @Override
    public void close() throws IOException {
        if (ended != null) {
            return;
        }
        boolean stop = started;
        end("the session was closed");
        if (stop) {
            port.write(OrvexInterface.stopUploadPortData(), WRITE_TIMEOUT_MS);
        }
    }

    // ---- Inside -------------------------------------------------------------------------------

    private int feedLocked(byte[] data, int offset, int length) {
        int changed = StreamStaging.parseSession(data, offset, length);
        if ((changed & FRAME_RECEIVED) != 0) {
            ++frames;
        }
        return changed;
    }

    // An upload frame fed since the clock last looked arrived now.
    private void noteTime() {
        if (frames != framesTimed) {
            framesTimed = frames;
            lastFrameNanos = System.nanoTime();
        }
    }

    private int silenceFlagsLocked() {
        noteTime();
        long silent = System.nanoTime() - lastFrameNanos;
        if (silent >= FAILSAFE_AFTER_MS * NANOS_PER_MS) {
            return FAILSAFE;
        }
        return silent >= LOST_AFTER_PERIODS * periodNanos ? FRAME_LOST : 0;
    }

    private void drainUntilQuiet() throws IOException {
        long now = System.nanoTime();
        long last = now + LONGEST_DRAIN_MS * NANOS_PER_MS;
        long quiet = now + QUIET_MS * NANOS_PER_MS;
        while (now < Math.min(quiet, last)) {
            int wait = (int) Math.max(1, (Math.min(quiet, last) - now) / NANOS_PER_MS);
            int n = port.read(buffer, wait);
            if (n < 0) {
                throw gone();
            }
            now = System.nanoTime();
            if (n > 0) {
                quiet = now + QUIET_MS * NANOS_PER_MS;
            }
        }
    }

    private EOFException gone() {
        end("the port is gone (a read returned -1): the transmitter was unplugged or its port"
                + " closed; start a new session when it is back");
        return new EOFException(ended);
    }

    private void end(String reason) {
        ended = reason;
        started = false;
        OPEN.set(false);
    }

    private void checkOpen() {
        if (ended != null) {
            throw new IllegalStateException("the session has ended: " + ended);
        }
    }

    private void checkStarted() {
        if (!started) {
            checkOpen();
            throw new IllegalStateException("start() the session first");
        }
    }

    /** The session's monitor values where the parser writes them. */
    private static final class SessionMonitor extends MonitorValues {
        SessionMonitor() {
            super("MonitorValues");
        }

        @Override
        int value(int index) {
            return StreamStaging.SESSION_MONITOR_VALUES.get(index);
        }
    }

    /** The session's SBUS sets where the parser writes them. */
    private static final class SessionSbus extends SbusValues {
        SessionSbus() {
            super("SbusValues");
        }

        @Override
        int value(int index) {
            return StreamStaging.SESSION_SBUS_VALUES.get(index);
        }
    }
}
