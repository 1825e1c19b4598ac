package dev.orvexinterface.bench;

import dev.orvexinterface.DoubleSbusData;
import dev.orvexinterface.MonitorData;
import dev.orvexinterface.OrvexInterface;
import dev.orvexinterface.TransmitterSession;
import java.lang.management.ManagementFactory;
import java.nio.ByteBuffer;
import java.nio.CharBuffer;
import java.util.Arrays;
import java.util.Random;

/**
 * The binding's parsePortData against the plain Java parser, both fed the same stream of type-2
 * upload frames in chunks of one size (64 bytes, as a USB serial port reads them).
 *
 * <p>First both are fed the whole stream side by side and their records compared after every
 * call; a difference ends the run with status 1. Then both are warmed up in turn for the warm-up
 * time, so that the JIT has compiled both loops, and timed in alternating repetitions, each a
 * number of passes over the stream. It prints one line per repetition and a summary line:
 *
 * <pre>binding-bench: chunk 64 calls N binding-ns MED MIN MAX plain-ns MED MIN MAX ratio MED MIN MAX
 *     empty-call-ns MED MIN MAX no-records-ns MED MIN MAX direct-ns MED MIN MAX
 *     session-ns MED MIN MAX session-ratio MED MIN MAX</pre>
 *
 * where the ratio is the binding's time over plain Java's in the same repetition; the empty call
 * is a native call that does nothing, the least that any call through the binding costs; and
 * no-records is the binding's call with both records null, which copies no record in or out;
 * direct is the binding's call on a direct buffer that holds the stream; session is a
 * {@link TransmitterSession}'s feed of the same chunks, whose records stay where the parser
 * writes them, and session-ratio its time over plain Java's in the same repetition.
 *
 * <pre>java -cp OrvexInterface.jar:OrvexInterfaceBench.jar -Djava.library.path=... \
 *     dev.orvexinterface.bench.BindingBench [--chunk N] [--stream BYTES] [--repetitions N]
 *     [--passes N] [--warmup SECONDS] [--check-only] [--check-allocation]</pre>
 *
 * <p>{@code --check-only} stops after the comparison, which calls the binding once per chunk of
 * the stream: a run for counting instructions. {@code --check-allocation} also stops there, after
 * measuring what the binding's calls allocate on the Java heap over the passes.
 */
public final class BindingBench {
    private static final int FRAME_SIZE = 100; // a type-2 upload frame: 95 payload bytes
    private static final int MONITOR_VALUES = 15;
    private static final int CHANNELS = 16;
    /** Calls of each kind made before the allocation check measures. */
    private static final long WARM_UP_CALLS = 50_000;

    private int chunk = 64;
    private int streamBytes = 256 * 1024;
    private int repetitions = 9;
    private int passes = 4;
    private double warmupSeconds = 3;
    private boolean checkOnly;
    private boolean checkAllocation;

    // Written by the timed loops so that the JIT cannot drop them.
    private long sink;

    private BindingBench() {}

    public static void main(String[] args) {
        BindingBench bench = new BindingBench();
        try {
            bench.parseArguments(args);
        } catch (IllegalArgumentException error) {
            System.err.println("binding-bench: " + error.getMessage());
            System.exit(2);
        }
        System.exit(bench.run());
    }

    private void parseArguments(String[] args) {
        for (int k = 0; k < args.length; ++k) {
            String name = args[k];
            if (name.equals("--help")) {
                System.out.println("usage: BindingBench [--chunk N] [--stream BYTES] "
                        + "[--repetitions N] [--passes N] [--warmup SECONDS] [--check-only] "
                        + "[--check-allocation]");
                System.exit(0);
            }
            if (name.equals("--check-only") || name.equals("--check-allocation")) {
                checkOnly = true;
                checkAllocation |= name.equals("--check-allocation");
                continue;
            }
            if (k + 1 == args.length) {
                throw new IllegalArgumentException(name + " needs a value");
            }
            String value = args[++k];
            try {
                switch (name) {
                    case "--chunk": chunk = positive(name, Integer.parseInt(value), 255); break;
                    case "--stream": streamBytes = positive(name, Integer.parseInt(value), 1 << 28); break;
                    case "--repetitions": repetitions = positive(name, Integer.parseInt(value), 1000); break;
                    case "--passes": passes = positive(name, Integer.parseInt(value), 1 << 20); break;
                    case "--warmup": warmupSeconds = Double.parseDouble(value); break;
                    default: throw new IllegalArgumentException("unknown option " + name);
                }
            } catch (NumberFormatException error) {
                throw new IllegalArgumentException(name + ": not a number: " + value);
            }
        }
        if (!(warmupSeconds >= 0)) {
            throw new IllegalArgumentException("--warmup: not a time in seconds");
        }
    }

    private static int positive(String name, int value, int most) {
        if (value < 1 || value > most) {
            throw new IllegalArgumentException(name + " " + value + " is not within 1 to " + most);
        }
        return value;
    }

    /** Type-2 upload frames with random values, back to back. */
    static byte[] stream(int bytes, long seed) {
        Random random = new Random(seed);
        int frames = Math.max(1, bytes / FRAME_SIZE);
        byte[] stream = new byte[frames * FRAME_SIZE];
        for (int f = 0; f < frames; ++f) {
            int at = f * FRAME_SIZE;
            stream[at] = (byte) 0xFA;
            stream[at + 1] = (byte) 0xA5;
            stream[at + 2] = (byte) (FRAME_SIZE - 5);
            stream[at + 3] = 0;
            stream[at + 4] = 2;
            for (int k = at + 5; k < at + FRAME_SIZE - 1; ++k) {
                stream[k] = (byte) random.nextInt(256);
            }
            stream[at + FRAME_SIZE - 1] = (byte) 0x5F;
        }
        return stream;
    }

    private int run() {
        byte[] stream = stream(streamBytes, 17);
        MonitorData monitor = new MonitorData();
        DoubleSbusData sbus = new DoubleSbusData();
        PlainParser plain = new PlainParser();
        ByteBuffer direct = ByteBuffer.allocateDirect(stream.length);
        direct.put(stream);
        MonitorData directMonitor = new MonitorData();
        DoubleSbusData directSbus = new DoubleSbusData();
        String difference = compare(stream, monitor, sbus, plain);
        TransmitterSession session = quietSession();
        if (difference == null) {
            difference = compareSession(stream, session, new PlainParser());
        }
        if (difference != null) {
            System.out.println("binding-bench: the binding and the plain parser differ: " + difference);
            return 1;
        }
        long callsPerPass = (stream.length + chunk - 1) / chunk;
        if (checkOnly) {
            System.out.println("binding-bench: records identical after each of " + callsPerPass
                    + " calls" + (checkAllocation
                            ? "; " + allocatedPerCall(stream, monitor, sbus, direct, session,
                                    callsPerPass)
                            : ""));
            return 0;
        }
        long calls = passes * callsPerPass;
        System.out.println("binding-bench: " + stream.length + " bytes in chunks of " + chunk + ", "
                + passes + " passes (" + calls + " calls) per repetition, " + repetitions
                + " repetitions, warm-up " + warmupSeconds + " s; records identical after every call");

        loadWhatAnAppLoads();
        long warmupEnd = System.nanoTime() + (long) (warmupSeconds * 1e9);
        do {
            timeBinding(stream, monitor, sbus);
            timePlain(stream, plain);
            timeEmptyCall(calls);
            timeBinding(stream, null, null);
            timeDirect(direct, directMonitor, directSbus);
            timeSession(stream, session);
        } while (System.nanoTime() < warmupEnd);

        double[] binding = new double[repetitions];
        double[] plainNs = new double[repetitions];
        double[] ratio = new double[repetitions];
        double[] emptyCall = new double[repetitions];
        double[] noRecords = new double[repetitions];
        double[] directNs = new double[repetitions];
        double[] sessionNs = new double[repetitions];
        double[] sessionRatio = new double[repetitions];
        for (int r = 0; r < repetitions; ++r) {
            // Alternate which goes first, so that neither always follows the other.
            if (r % 2 == 0) {
                binding[r] = timeBinding(stream, monitor, sbus) / calls;
                plainNs[r] = timePlain(stream, plain) / calls;
            } else {
                plainNs[r] = timePlain(stream, plain) / calls;
                binding[r] = timeBinding(stream, monitor, sbus) / calls;
            }
            ratio[r] = binding[r] / plainNs[r];
            emptyCall[r] = timeEmptyCall(calls) / calls;
            noRecords[r] = timeBinding(stream, null, null) / calls;
            directNs[r] = timeDirect(direct, directMonitor, directSbus) / calls;
            sessionNs[r] = timeSession(stream, session) / calls;
            sessionRatio[r] = sessionNs[r] / plainNs[r];
            System.out.printf("binding-bench: repetition %d: binding %.1f ns/call, plain %.1f ns/call, "
                    + "ratio %.3f, empty native call %.1f ns, binding without records %.1f ns, "
                    + "direct buffer %.1f ns, session %.1f ns%n", r + 1, binding[r], plainNs[r],
                    ratio[r], emptyCall[r], noRecords[r], directNs[r], sessionNs[r]);
        }
        difference = differs(monitor, sbus, plain);
        if (difference == null) {
            difference = differs(directMonitor, directSbus, plain);
        }
        if (difference != null) {
            System.out.println("binding-bench: after the timed passes the records differ: " + difference);
            return 1;
        }
        System.out.printf("binding-bench: chunk %d calls %d binding-ns %s plain-ns %s ratio %s "
                + "empty-call-ns %s no-records-ns %s direct-ns %s session-ns %s session-ratio %s%n",
                chunk, calls, summary(binding, "%.1f"), summary(plainNs, "%.1f"),
                summary(ratio, "%.3f"), summary(emptyCall, "%.1f"), summary(noRecords, "%.1f"),
                summary(directNs, "%.1f"), summary(sessionNs, "%.1f"), summary(sessionRatio, "%.3f"));
        System.out.println("binding-bench: (sink " + (sink & 1) + ")");
        return 0;
    }

    /**
     * An app has loaded the heap buffer classes and the formatter long before it reads the port.
     * Loaded only after the warm-up, by the first line printed, they make the JIT throw away
     * code that assumed them absent, and the first repetitions time the interpreter.
     */
    private void loadWhatAnAppLoads() {
        sink += String.format("%.1f", 1.0).length() + CharBuffer.wrap(new char[1]).length()
                + ByteBuffer.allocate(2).asCharBuffer().length() + ByteBuffer.wrap(new byte[1]).get();
    }

    /**
     * What the calls allocate on the Java heap, on the stream as an array and as a
     * direct buffer, measured by the VM's count of this thread's allocated bytes; the loops
     * themselves allocate nothing.
     */
    private String allocatedPerCall(byte[] stream, MonitorData monitor, DoubleSbusData sbus,
            ByteBuffer direct, TransmitterSession session, long callsPerPass) {
        java.lang.management.ThreadMXBean threads = ManagementFactory.getThreadMXBean();
        if (!(threads instanceof com.sun.management.ThreadMXBean)) {
            return "this VM does not count allocated bytes";
        }
        com.sun.management.ThreadMXBean counter = (com.sun.management.ThreadMXBean) threads;
        long thread = Thread.currentThread().getId();
        // The first calls load and link classes, and until the JIT has compiled both paths the
        // interpreter may allocate where compiled code does not (128 bytes on a direct buffer in
        // some runs of 632 calls of 255 bytes): both run at least WARM_UP_CALLS times first.
        for (long warmed = 0; warmed < WARM_UP_CALLS; warmed += passes * callsPerPass) {
            timeBinding(stream, monitor, sbus);
            timeDirect(direct, monitor, sbus);
            timeSession(stream, session);
        }
        long before = counter.getThreadAllocatedBytes(thread);
        timeBinding(stream, monitor, sbus);
        long array = counter.getThreadAllocatedBytes(thread);
        timeDirect(direct, monitor, sbus);
        long afterDirect = counter.getThreadAllocatedBytes(thread);
        timeSession(stream, session);
        long after = counter.getThreadAllocatedBytes(thread);
        long calls = passes * callsPerPass;
        return "allocated " + (array - before) + " bytes in " + calls + " calls on an array, "
                + (afterDirect - array) + " bytes in " + calls + " calls on a direct buffer, "
                + (after - afterDirect) + " bytes in " + calls + " calls of a session";
    }

    /** A session started on a port that stays quiet, to be fed the stream by hand. */
    private static TransmitterSession quietSession() {
        TransmitterSession session = new TransmitterSession(new TransmitterSession.Port() {
            @Override
            public int read(byte[] buffer, int timeoutMs) {
                return 0;
            }

            @Override
            public void write(byte[] bytes, int timeoutMs) {}
        });
        try {
            session.start(OrvexInterface.TYPE_MONITOR_SBUS, 20);
        } catch (java.io.IOException error) {
            throw new IllegalStateException(error);
        }
        return session;
    }

    /** As compare, for the session's feed and records; every frame must be noted too. */
    private String compareSession(byte[] stream, TransmitterSession session, PlainParser plain) {
        for (int at = 0; at < stream.length; at += chunk) {
            int length = Math.min(chunk, stream.length - at);
            int changed = session.feed(stream, at, length);
            plain.parse(stream, at, length);
            for (int k = 0; k < MONITOR_VALUES; ++k) {
                if (session.monitor().get(k) != plain.monitor[k]) {
                    return "session, after the chunk at byte " + at + ": monitor value " + k;
                }
            }
            for (int k = 0; k < CHANNELS; ++k) {
                if (session.sbus().getSbus1(k) != plain.sbus[k]
                        || session.sbus().getSbus2(k) != plain.sbus[CHANNELS + k]) {
                    return "session, after the chunk at byte " + at + ": SBUS channel " + k;
                }
            }
            // A frame ends in this chunk when the stream's frame boundary falls within it.
            boolean ends = (at + length) / FRAME_SIZE != at / FRAME_SIZE;
            if (ends != ((changed & TransmitterSession.FRAME_RECEIVED) != 0)) {
                return "session, the chunk at byte " + at + ": a frame's end " + (ends ? "missed" : "seen");
            }
        }
        return null;
    }

    /** Feeds the stream to both, comparing records after every call; null when they agree. */
    private String compare(byte[] stream, MonitorData monitor, DoubleSbusData sbus, PlainParser plain) {
        for (int at = 0; at < stream.length; at += chunk) {
            int length = Math.min(chunk, stream.length - at);
            OrvexInterface.parsePortData(stream, at, length, monitor, sbus);
            plain.parse(stream, at, length);
            String difference = differs(monitor, sbus, plain);
            if (difference != null) {
                return "after the chunk at byte " + at + ": " + difference;
            }
        }
        return null;
    }

    private static String differs(MonitorData monitor, DoubleSbusData sbus, PlainParser plain) {
        for (int k = 0; k < MONITOR_VALUES; ++k) {
            if (monitor.get(k) != plain.monitor[k]) {
                return "monitor value " + k + ": binding " + monitor.get(k) + ", plain " + plain.monitor[k];
            }
        }
        for (int k = 0; k < CHANNELS; ++k) {
            if (sbus.getSbus1(k) != plain.sbus[k] || sbus.getSbus2(k) != plain.sbus[CHANNELS + k]) {
                return "SBUS channel " + k + ": binding " + sbus.getSbus1(k) + "/" + sbus.getSbus2(k)
                        + ", plain " + plain.sbus[k] + "/" + plain.sbus[CHANNELS + k];
            }
        }
        return null;
    }

    private double timeBinding(byte[] stream, MonitorData monitor, DoubleSbusData sbus) {
        long changed = 0;
        long start = System.nanoTime();
        for (int pass = 0; pass < passes; ++pass) {
            for (int at = 0; at < stream.length; at += chunk) {
                changed += OrvexInterface.parsePortData(stream, at, Math.min(chunk, stream.length - at),
                        monitor, sbus);
            }
        }
        long time = System.nanoTime() - start;
        sink += changed + (monitor != null ? monitor.get(0) : 0);
        return time;
    }

    /** The binding's call on a direct buffer, which it reads where the bytes lie. */
    private double timeDirect(ByteBuffer stream, MonitorData monitor, DoubleSbusData sbus) {
        long changed = 0;
        int size = stream.capacity();
        long start = System.nanoTime();
        for (int pass = 0; pass < passes; ++pass) {
            for (int at = 0; at < size; at += chunk) {
                stream.limit(Math.min(at + chunk, size));
                stream.position(at);
                changed += OrvexInterface.parsePortData(stream, monitor, sbus);
                stream.limit(size);
            }
        }
        long time = System.nanoTime() - start;
        sink += changed + monitor.get(0);
        return time;
    }

    private double timeSession(byte[] stream, TransmitterSession session) {
        long changed = 0;
        long start = System.nanoTime();
        for (int pass = 0; pass < passes; ++pass) {
            for (int at = 0; at < stream.length; at += chunk) {
                changed += session.feed(stream, at, Math.min(chunk, stream.length - at));
            }
        }
        long time = System.nanoTime() - start;
        sink += changed + session.monitor().get(0);
        return time;
    }

    private double timePlain(byte[] stream, PlainParser plain) {
        long start = System.nanoTime();
        for (int pass = 0; pass < passes; ++pass) {
            for (int at = 0; at < stream.length; at += chunk) {
                plain.parse(stream, at, Math.min(chunk, stream.length - at));
            }
        }
        long time = System.nanoTime() - start;
        sink += plain.monitor[0];
        return time;
    }

    /**
     * The floor of any native call: the binding's constructor calls the library's empty
     * constructor through JNI and does nothing else (the object itself is optimised away).
     */
    private double timeEmptyCall(long calls) {
        long start = System.nanoTime();
        for (long k = 0; k < calls; ++k) {
            new OrvexInterface();
        }
        return System.nanoTime() - start;
    }

    /** "MEDIAN MIN MAX" of the values. */
    private static String summary(double[] values, String format) {
        double[] sorted = values.clone();
        Arrays.sort(sorted);
        int n = sorted.length;
        double median = n % 2 == 1 ? sorted[n / 2] : (sorted[n / 2 - 1] + sorted[n / 2]) / 2;
        return String.format(format + " " + format + " " + format, median, sorted[0], sorted[n - 1]);
    }
}
