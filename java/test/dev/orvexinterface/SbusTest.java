package dev.orvexinterface;

import static org.junit.jupiter.api.Assertions.assertArrayEquals;
import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertThrows;

import java.util.Arrays;
import java.util.Random;
import org.junit.jupiter.api.Test;

/** Scaling and the fixed-footer encoder, which keep no state. */
class SbusTest {
    @Test
    void scalingMapsZeroTo1200OntoTheElevenBitRange() {
        int[] source = {0, 1, 2, 100, 500, 600, 1000, 1199, 1200, 1201, 2047, 65535, 40000, 3, 4, 5};
        int[] expected = {0, 1, 3, 170, 853, 1023, 1706, 2045, 2047, 2047, 2047, 2047, 2047, 5, 6, 8};
        int[] destination = new int[16];
        OrvexInterface.convertStdSbusData(destination, source);
        assertArrayEquals(expected, destination);
        // In place gives the same values.
        OrvexInterface.convertStdSbusData(source, source);
        assertArrayEquals(expected, source);
    }

    @Test
    void scalingRefusesValuesOutsideSixteenBits() {
        int[] destination = new int[16];
        for (int bad : new int[] {-1, 65536, Integer.MIN_VALUE}) {
            int[] source = new int[16];
            source[15] = bad;
            assertThrows(IllegalArgumentException.class,
                    () -> OrvexInterface.convertStdSbusData(destination, source));
        }
        assertThrows(IllegalArgumentException.class,
                () -> OrvexInterface.convertStdSbusData(new int[15], new int[16]));
        assertThrows(NullPointerException.class,
                () -> OrvexInterface.convertStdSbusData(destination, null));
    }

    @Test
    void encoderMatchesAPlainBitPackerAndKeepsTheBytesAroundTheFrame() {
        Random random = new Random(11);
        int[] channels = new int[16];
        for (int round = 0; round < 200; ++round) {
            for (int k = 0; k < 16; ++k) {
                channels[k] = round == 0 ? 2047 : random.nextInt(2048);
            }
            byte[] buffer = new byte[30];
            Arrays.fill(buffer, (byte) 0xA7);
            OrvexInterface.encodeSbusDataV1(buffer, 2, channels);
            assertEquals((byte) 0xA7, buffer[2], "the header byte is the caller's");
            assertArrayEquals(Frames.packSbus(channels), Arrays.copyOfRange(buffer, 3, 25));
            assertEquals(0, buffer[25], "flags");
            assertEquals(0, buffer[26], "footer");
            assertArrayEquals(Frames.bytes(0xA7, 0xA7, 0xA7, 0xA7, 0xA7),
                    Frames.concat(Arrays.copyOfRange(buffer, 0, 2), Arrays.copyOfRange(buffer, 27, 30)));
        }
    }

    @Test
    void channelValuesAboveElevenBitsArePackedAs2047() {
        int[] channels = new int[16];
        channels[0] = 2048;
        channels[7] = 65535;
        byte[] frame = new byte[25];
        OrvexInterface.encodeSbusDataV1(frame, 0, channels);
        int[] clamped = channels.clone();
        clamped[0] = 2047;
        clamped[7] = 2047;
        assertArrayEquals(Frames.packSbus(clamped), Arrays.copyOfRange(frame, 1, 23));
    }

    @Test
    void encoderRefusesBadFramesAndChannels() {
        int[] channels = new int[16];
        assertThrows(IndexOutOfBoundsException.class,
                () -> OrvexInterface.encodeSbusDataV1(new byte[25], 1, channels));
        assertThrows(IndexOutOfBoundsException.class,
                () -> OrvexInterface.encodeSbusDataV2(new byte[24], 0, channels));
        int[] negative = new int[16];
        negative[3] = -5;
        assertThrows(IllegalArgumentException.class,
                () -> OrvexInterface.encodeSbusDataV1(new byte[25], 0, negative));
        assertThrows(NullPointerException.class,
                () -> OrvexInterface.encodeSbusDataV1(new byte[25], 0, null));
    }

    @Test
    void sbusSetsCopyOutForEncoding() {
        DoubleSbusData record = new DoubleSbusData();
        byte[] payload = Frames.payload(1, Frames.values(32, 100, 1));
        OrvexInterface.decodeE5(payload, 0, payload.length, null, record);
        int[] set = new int[16];
        record.copySbus2(set);
        assertArrayEquals(Frames.values(16, 116, 1), set);
        assertThrows(IndexOutOfBoundsException.class, () -> record.getSbus1(16));
    }
}
