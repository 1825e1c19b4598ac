package dev.orvexinterface;

import static org.junit.jupiter.api.Assertions.assertArrayEquals;
import static org.junit.jupiter.api.Assertions.assertEquals;

import java.util.ArrayList;
import java.util.Arrays;
import java.util.List;
import java.util.concurrent.ExecutorService;
import java.util.concurrent.Executors;
import java.util.concurrent.Future;
import java.util.concurrent.TimeUnit;
import org.junit.jupiter.api.Tag;
import org.junit.jupiter.api.Test;

/**
 * The cycling footer of encodeSbusDataV2, driven by the process-wide frame counter: this class
 * runs in a JVM of its own, with one test, so that its first frame is the first since loading.
 */
@Tag("sbus-counter")
class SbusCounterTest {
    @Test
    void footerCyclesFromLoadAndStaysWholeUnderTwoThreads() throws Exception {
        int[] channels = Frames.values(16, 0, 127);
        byte[] v1 = new byte[25];
        OrvexInterface.encodeSbusDataV1(v1, 0, channels);
        int[] expectedFooters = {0x04, 0x14, 0x24, 0x34, 0x04};
        for (int expected : expectedFooters) {
            byte[] frame = new byte[25];
            frame[0] = 0x0F;
            OrvexInterface.encodeSbusDataV2(frame, 0, channels);
            assertEquals(expected, frame[24] & 0xFF);
            assertEquals(0x0F, frame[0]);
            assertArrayEquals(Arrays.copyOfRange(v1, 1, 24), Arrays.copyOfRange(frame, 1, 24));
        }

        // Five frames so far. Two threads encode 4000 frames each: serialised, the counter
        // advances once per frame, so each footer comes 2000 times and the next call continues
        // the cycle where 8005 calls leave it.
        ExecutorService pool = Executors.newFixedThreadPool(2);
        List<Future<int[]>> counts = new ArrayList<>();
        for (int thread = 0; thread < 2; ++thread) {
            counts.add(pool.submit(() -> {
                int[] seen = new int[4];
                byte[] frame = new byte[25];
                for (int n = 0; n < 4000; ++n) {
                    OrvexInterface.encodeSbusDataV2(frame, 0, channels);
                    ++seen[(frame[24] & 0xFF) >> 4];
                }
                return seen;
            }));
        }
        int[] total = new int[4];
        for (Future<int[]> count : counts) {
            int[] seen = count.get(120, TimeUnit.SECONDS);
            for (int k = 0; k < 4; ++k) {
                total[k] += seen[k];
            }
        }
        pool.shutdown();
        assertArrayEquals(new int[] {2000, 2000, 2000, 2000}, total);
        byte[] next = new byte[25];
        OrvexInterface.encodeSbusDataV2(next, 0, channels);
        assertEquals(0x14, next[24] & 0xFF, "call 8006 carries the footer of call 2");
    }
}
