package dev.orvexinterface;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertNotNull;
import static org.junit.jupiter.api.Assertions.assertTrue;
import static org.junit.jupiter.api.Assertions.fail;

import java.io.BufferedReader;
import java.io.ByteArrayOutputStream;
import java.io.InputStreamReader;
import java.io.RandomAccessFile;
import java.nio.charset.StandardCharsets;
import java.util.ArrayList;
import java.util.List;
import java.util.concurrent.TimeUnit;
import org.junit.jupiter.api.BeforeEach;
import org.junit.jupiter.api.Tag;
import org.junit.jupiter.api.Test;

/**
 * The binding against the simulated transmitter of {@code orvex simulate} (its path in the
 * system property orvex.tool), over a real pseudo-terminal: start-upload goes out, the stream
 * comes back in reads of whatever size the terminal hands out, stop-upload ends it. What the
 * binding decodes is checked against a plain decode of the very bytes it was fed.
 */
@Tag("stream")
class EndToEndTest {
    private static final int FRAMES_WANTED = 40;

    @BeforeEach
    void emptyTheParser() {
        OrvexInterface.parsePortData(new byte[500], null, null);
    }

    @Test
    void theBindingSeesWhatTheSimulatedTransmitterSent() throws Exception {
        String tool = System.getProperty("orvex.tool");
        assertNotNull(tool, "set -Dorvex.tool to the orvex tool's path");
        Process simulator = new ProcessBuilder(tool, "simulate", "--duration", "60")
                .redirectError(ProcessBuilder.Redirect.INHERIT).start();
        try (BufferedReader events = new BufferedReader(
                new InputStreamReader(simulator.getInputStream(), StandardCharsets.UTF_8))) {
            String path = events.readLine();
            assertNotNull(path, "the simulator printed no pseudo-terminal");
            MonitorData monitor = new MonitorData();
            DoubleSbusData sbus = new DoubleSbusData();
            ByteArrayOutputStream received = new ByteArrayOutputStream();
            int updates = 0;
            try (RandomAccessFile port = new RandomAccessFile(path, "rw")) {
                port.write(OrvexInterface.requestUploadPortData(OrvexInterface.TYPE_MONITOR_SBUS, 5));
                assertEquals("start-upload: type 2 every 5 ms", events.readLine());
                byte[] chunk = new byte[4096];
                while (Frames.uploadPayloads(received.toByteArray()).size() < FRAMES_WANTED) {
                    int n = port.read(chunk);
                    assertTrue(n > 0, "the pseudo-terminal closed");
                    received.write(chunk, 0, n);
                    if (OrvexInterface.parsePortData(chunk, 0, n, monitor, sbus) != 0) {
                        ++updates;
                    }
                }
                port.write(OrvexInterface.stopUploadPortData());
                String stopped = events.readLine();
                assertNotNull(stopped);
                assertTrue(stopped.startsWith("stop-upload: stopped after"), stopped);
            }
            List<byte[]> payloads = Frames.uploadPayloads(received.toByteArray());
            byte[] last = payloads.get(payloads.size() - 1);
            assertEquals(OrvexInterface.MONITOR_SBUS_PAYLOAD_SIZE, last.length);
            assertEquals(2, last[0]);
            List<Integer> expected = new ArrayList<>();
            for (int k = 0; k < 47; ++k) {
                expected.add(Frames.le16(last, 1 + 2 * k));
            }
            List<Integer> decoded = new ArrayList<>();
            for (int value : Frames.concat(Frames.monitorValues(monitor), Frames.sbusValues(sbus))) {
                decoded.add(value);
            }
            assertEquals(expected, decoded, "the last frame's values");
            assertTrue(updates > 1, "the values moved from read to read");
        } finally {
            simulator.destroy();
            if (!simulator.waitFor(10, TimeUnit.SECONDS)) {
                simulator.destroyForcibly();
                fail("the simulator did not end on SIGTERM");
            }
        }
    }
}
