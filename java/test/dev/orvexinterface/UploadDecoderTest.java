package dev.orvexinterface;

import static org.junit.jupiter.api.Assertions.assertArrayEquals;
import static org.junit.jupiter.api.Assertions.assertFalse;
import static org.junit.jupiter.api.Assertions.assertThrows;
import static org.junit.jupiter.api.Assertions.assertTrue;

import org.junit.jupiter.api.Test;
import org.junit.jupiter.params.ParameterizedTest;
import org.junit.jupiter.params.provider.ValueSource;

class UploadDecoderTest {
    private static final int[] MONITOR = Frames.values(15, 0xFFF0, 0x1111);
    private static final int[] SBUS = Frames.values(32, 0x8000, 0x0203);
    private static final int[] OLD_MONITOR = Frames.values(15, 7, 0);
    private static final int[] OLD_SBUS = Frames.values(32, 9, 0);

    private final MonitorData monitor = new MonitorData();
    private final DoubleSbusData sbus = new DoubleSbusData();

    /** Fills both records with known old values through the decoder itself. */
    private void fillOld() {
        byte[] old = Frames.payload(2, Frames.concat(OLD_MONITOR, OLD_SBUS));
        assertTrue(OrvexInterface.decodeE5(old, 0, old.length, monitor, sbus));
    }

    @Test
    void eachTypeWritesWhatItCarriesAndNothingElse() {
        fillOld();
        byte[] type0 = Frames.payload(0, MONITOR);
        assertTrue(OrvexInterface.decodeE5(type0, 0, type0.length, monitor, sbus));
        assertArrayEquals(MONITOR, Frames.monitorValues(monitor));
        assertArrayEquals(OLD_SBUS, Frames.sbusValues(sbus));

        fillOld();
        byte[] type1 = Frames.payload(1, SBUS);
        assertTrue(OrvexInterface.decodeE5(type1, 0, type1.length, monitor, sbus));
        assertArrayEquals(OLD_MONITOR, Frames.monitorValues(monitor));
        assertArrayEquals(SBUS, Frames.sbusValues(sbus));

        fillOld();
        byte[] type2 = Frames.payload(2, Frames.concat(MONITOR, SBUS));
        assertTrue(OrvexInterface.decodeE5(type2, 0, type2.length, monitor, sbus));
        assertArrayEquals(MONITOR, Frames.monitorValues(monitor));
        assertArrayEquals(SBUS, Frames.sbusValues(sbus));
    }

    @Test
    void aPayloadInsideALargerArrayIsReadFromItsOffset() {
        byte[] payload = Frames.payload(0, MONITOR);
        byte[] array = Frames.concat(Frames.bytes(0x01, 0x02, 0x03), payload, Frames.bytes(0xEE));
        assertTrue(OrvexInterface.decodeE5(array, 3, payload.length, monitor, null));
        assertArrayEquals(MONITOR, Frames.monitorValues(monitor));
        assertTrue(monitor.getT1() > 0x7FFF, "16-bit values reach Java unsigned");
    }

    @ParameterizedTest
    @ValueSource(ints = {0, 1, 2})
    void aPayloadShorterThanItsTypeNeedsIsRefusedAndWritesNothing(int type) {
        fillOld();
        byte[] full = Frames.payload(type, Frames.concat(MONITOR, SBUS));
        int needed = OrvexInterface.payloadSize(type);
        for (int length : new int[] {1, needed - 1}) {
            assertFalse(OrvexInterface.decodeE5(full, 0, length, monitor, sbus));
            assertArrayEquals(OLD_MONITOR, Frames.monitorValues(monitor));
            assertArrayEquals(OLD_SBUS, Frames.sbusValues(sbus));
        }
        // The same bytes at the end of an array that holds one byte too few.
        byte[] tail = new byte[needed - 1];
        System.arraycopy(full, 0, tail, 0, tail.length);
        assertFalse(OrvexInterface.decodeE5(tail, 0, tail.length, monitor, sbus));
        assertArrayEquals(OLD_MONITOR, Frames.monitorValues(monitor));
    }

    @Test
    void unknownTypesAndEmptyPayloadsAreNotDecoded() {
        fillOld();
        byte[] unknown = Frames.payload(3, Frames.concat(MONITOR, SBUS));
        assertFalse(OrvexInterface.decodeE5(unknown, 0, unknown.length, monitor, sbus));
        assertFalse(OrvexInterface.decodeE5(unknown, 0, 0, monitor, sbus));
        assertArrayEquals(OLD_MONITOR, Frames.monitorValues(monitor));
        assertArrayEquals(OLD_SBUS, Frames.sbusValues(sbus));
    }

    @Test
    void nullRecordsAreSkippedButNullDataIsNot() {
        byte[] type2 = Frames.payload(2, Frames.concat(MONITOR, SBUS));
        assertTrue(OrvexInterface.decodeE5(type2, 0, type2.length, null, sbus));
        assertArrayEquals(SBUS, Frames.sbusValues(sbus));
        assertTrue(OrvexInterface.decodeE5(type2, 0, type2.length, monitor, null));
        assertArrayEquals(MONITOR, Frames.monitorValues(monitor));
        assertTrue(OrvexInterface.decodeE5(type2, 0, type2.length, null, null));
        assertThrows(NullPointerException.class,
                () -> OrvexInterface.decodeE5(null, 0, 95, monitor, sbus));
        assertThrows(IndexOutOfBoundsException.class,
                () -> OrvexInterface.decodeE5(type2, 1, type2.length, monitor, sbus));
    }
}
