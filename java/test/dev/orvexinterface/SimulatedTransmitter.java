package dev.orvexinterface;

import static org.junit.jupiter.api.Assertions.assertNotNull;

import java.io.BufferedReader;
import java.io.IOException;
import java.io.InputStreamReader;
import java.io.RandomAccessFile;
import java.nio.charset.StandardCharsets;
import java.util.concurrent.LinkedBlockingQueue;
import java.util.concurrent.TimeUnit;

/**
 * The simulated transmitter of {@code orvex simulate} (its path in the system property
 * orvex.tool) on a real pseudo-terminal, and a {@link TransmitterSession.Port} over it that reads
 * with timeouts, as a USB serial driver's port does: a thread reads the terminal and queues what
 * it gets. A read of a terminal whose other end is gone returns -1.
 */
final class SimulatedTransmitter implements AutoCloseable {
    private final Process process;
    private final BufferedReader events;
    private final String path;

    SimulatedTransmitter() throws IOException {
        String tool = System.getProperty("orvex.tool");
        assertNotNull(tool, "set -Dorvex.tool to the orvex tool's path");
        process = new ProcessBuilder(tool, "simulate", "--duration", "120")
                .redirectError(ProcessBuilder.Redirect.INHERIT).start();
        events = new BufferedReader(
                new InputStreamReader(process.getInputStream(), StandardCharsets.UTF_8));
        path = events.readLine();
        assertNotNull(path, "the simulator printed no pseudo-terminal");
    }

    /** The next line the simulator printed about a command frame it got. */
    String nextEvent() throws IOException {
        return events.readLine();
    }

    /** Stops or continues the simulator's process, so that it falls silent or sends again. */
    void signal(String name) throws IOException, InterruptedException {
        new ProcessBuilder("kill", "-" + name, Long.toString(process.pid())).inheritIO().start()
                .waitFor();
    }

    /** Ends the simulator, which closes its end of the terminal: an unplugged transmitter. */
    void unplug() throws InterruptedException {
        process.destroy();
        process.waitFor(10, TimeUnit.SECONDS);
    }

    @Override
    public void close() throws IOException {
        try {
            signal("CONT");
            unplug();
        } catch (InterruptedException error) {
            Thread.currentThread().interrupt();
            throw new IOException("interrupted while ending the simulator", error);
        }
    }

    Port open() throws IOException {
        return new Port(new RandomAccessFile(path, "rw"));
    }

    /** The terminal as a session's port. */
    static final class Port implements TransmitterSession.Port, AutoCloseable {
        private static final byte[] GONE = new byte[0];
        private final RandomAccessFile file;
        private final LinkedBlockingQueue<byte[]> chunks = new LinkedBlockingQueue<>();
        private byte[] rest;
        private int restOffset;
        private boolean gone;

        Port(RandomAccessFile file) {
            this.file = file;
            Thread reader = new Thread(this::readAll, "pty-reader");
            reader.setDaemon(true);
            reader.start();
        }

        private void readAll() {
            byte[] chunk = new byte[4096];
            try {
                for (int n; (n = file.read(chunk)) > 0;) {
                    byte[] copy = new byte[n];
                    System.arraycopy(chunk, 0, copy, 0, n);
                    chunks.add(copy);
                }
            } catch (IOException error) {
                // A terminal whose master side closed reads as an I/O error: the device is gone.
            }
            chunks.add(GONE);
        }

        @Override
        public int read(byte[] buffer, int timeoutMs) throws IOException {
            if (rest == null && !gone) {
                try {
                    rest = chunks.poll(timeoutMs, TimeUnit.MILLISECONDS);
                } catch (InterruptedException error) {
                    Thread.currentThread().interrupt();
                    throw new IOException("interrupted", error);
                }
                restOffset = 0;
                gone = rest == GONE;
            }
            if (gone) {
                return -1;
            }
            if (rest == null) {
                return 0;
            }
            int n = Math.min(buffer.length, rest.length - restOffset);
            System.arraycopy(rest, restOffset, buffer, 0, n);
            restOffset += n;
            if (restOffset == rest.length) {
                rest = null;
            }
            return n;
        }

        @Override
        public void write(byte[] bytes, int timeoutMs) throws IOException {
            file.write(bytes);
        }

        @Override
        public void close() throws IOException {
            file.close();
        }
    }
}
