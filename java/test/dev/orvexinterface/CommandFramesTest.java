package dev.orvexinterface;

import static org.junit.jupiter.api.Assertions.assertArrayEquals;
import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertThrows;

import java.util.Arrays;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.params.ParameterizedTest;
import org.junit.jupiter.params.provider.CsvSource;

class CommandFramesTest {
    @Test
    void startAndStopFramesCarryTypeAndMsUnchanged() {
        assertArrayEquals(Frames.bytes(0xFA, 0xE5, 0x02, 0x00, 0x02, 0x14, 0x5F),
                OrvexInterface.requestUploadPortData(2, 20));
        // 255 is a byte value, not -1: it must arrive as 0xFF.
        assertArrayEquals(Frames.bytes(0xFA, 0xE5, 0x02, 0x00, 0xFF, 0xFF, 0x5F),
                OrvexInterface.requestUploadPortData(255, 255));
        assertArrayEquals(Frames.bytes(0xFA, 0xE4, 0x00, 0x00, 0x5F),
                OrvexInterface.stopUploadPortData());
    }

    @Test
    void framesGoAtTheOffsetAndNothingAroundThemChanges() {
        byte[] buffer = new byte[16];
        Arrays.fill(buffer, (byte) 0x33);
        assertEquals(7, OrvexInterface.requestUploadPortData(0, 1, buffer, 4));
        assertEquals(5, OrvexInterface.stopUploadPortData(buffer, 11));
        assertArrayEquals(Frames.bytes(0x33, 0x33, 0x33, 0x33, 0xFA, 0xE5, 0x02, 0x00, 0x00, 0x01,
                0x5F, 0xFA, 0xE4, 0x00, 0x00, 0x5F), buffer);
    }

    @ParameterizedTest
    @CsvSource({"-1, 20", "256, 20", "2, -1", "2, 256", "-2147483648, 0"})
    void typeOrMsOutsideAByteIsRefused(int type, int ms) {
        byte[] buffer = new byte[7];
        assertThrows(IllegalArgumentException.class,
                () -> OrvexInterface.requestUploadPortData(type, ms, buffer, 0));
        assertArrayEquals(new byte[7], buffer);
    }

    @ParameterizedTest
    @CsvSource({"6, 0", "7, 1", "7, -1", "20, 14", "20, 2147483647"})
    void aFrameThatDoesNotFitIsRefusedAndNothingIsWritten(int size, int offset) {
        byte[] buffer = new byte[size];
        assertThrows(IndexOutOfBoundsException.class,
                () -> OrvexInterface.requestUploadPortData(2, 20, buffer, offset));
        assertThrows(IndexOutOfBoundsException.class,
                () -> OrvexInterface.stopUploadPortData(new byte[4], 0));
        assertArrayEquals(new byte[size], buffer);
        assertThrows(NullPointerException.class,
                () -> OrvexInterface.stopUploadPortData(null, 0));
    }
}
