package dev.orvexinterface;

import static org.junit.jupiter.api.Assertions.assertArrayEquals;
import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertFalse;
import static org.junit.jupiter.api.Assertions.assertThrows;
import static org.junit.jupiter.api.Assertions.assertTrue;

import org.junit.jupiter.api.Test;
import org.junit.jupiter.params.ParameterizedTest;
import org.junit.jupiter.params.provider.ValueSource;

class HidReportsTest {
    private static final byte[] GAME_REPORT = Frames.bytes(0x34, 0x12, 0x78, 0x56, 0xBC, 0x9A, 0x21,
            0x43, 0x65, 0x87, 0xA9, 0xCB, 0xED, 0x5F, 0x01, 0x80, 0x7F, 0xAA, 0x55);

    private static byte[] compatibleReport() {
        byte[] report = new byte[OrvexInterface.HID_COMPATIBLE_REPORT_SIZE];
        report[0] = (byte) 0xFA;
        for (int k = 1; k < report.length; ++k) {
            report[k] = (byte) (0x80 + 3 * k);
        }
        return report;
    }

    @Test
    void gameControllerReportFillsEveryField() {
        HidGameControllerData record = new HidGameControllerData();
        byte[] array = Frames.concat(Frames.bytes(0x00, 0x00), GAME_REPORT);
        assertTrue(OrvexInterface.parseHidGameControllerDevice(record, array, 2, 19));
        assertEquals(0x1234, record.getXAxis());
        assertEquals(0x5678, record.getYAxis());
        assertEquals(0x9ABC, record.getZAxis());
        assertEquals(0x321, record.getXRotation());
        assertEquals(0x654, record.getYRotation());
        assertEquals(0x987, record.getZRotation());
        assertEquals(0xCBA, record.getSlider());
        assertEquals(0xFED, record.getDial());
        assertEquals(5, record.getHat());
        assertEquals(0x8001, record.getButtons(0));
        assertEquals(0x7F, record.getButtons(1));
    }

    @Test
    void compatibleReportFillsTheMonitorValues() {
        HidCompatibleData record = new HidCompatibleData();
        byte[] report = compatibleReport();
        assertTrue(OrvexInterface.parseHidCompatibleDevice(record, report, 0, report.length));
        for (int k = 0; k < MonitorValues.VALUE_COUNT; ++k) {
            assertEquals(Frames.le16(report, 4 + 2 * k), record.get(k), "value " + k);
        }
        assertEquals(Frames.le16(report, 32), record.getButtons());
    }

    // 275 is 19 + 256 and 291 is 35 + 256: a length cut to a byte would be taken.
    @ParameterizedTest
    @ValueSource(ints = {0, 18, 20, 35, 275})
    void gameControllerReportsOfOtherLengthsAreNotTaken(int length) {
        HidGameControllerData record = new HidGameControllerData();
        byte[] data = new byte[length];
        for (int k = 0; k < length; ++k) {
            data[k] = GAME_REPORT[k % GAME_REPORT.length];
        }
        assertFalse(OrvexInterface.parseHidGameControllerDevice(record, data, 0, length));
        assertEquals("HidGameControllerData{axes=0,0,0 rotations=0,0,0 slider=0 dial=0 hat=0 "
                + "buttons=0x0,0x0}", record.toString());
    }

    @ParameterizedTest
    @ValueSource(ints = {0, 19, 34, 36, 291})
    void compatibleReportsOfOtherLengthsAreNotTaken(int length) {
        HidCompatibleData record = new HidCompatibleData();
        byte[] data = new byte[length];
        if (length > 0) {
            data[0] = (byte) 0xFA;
        }
        assertFalse(OrvexInterface.parseHidCompatibleDevice(record, data, 0, length));
        assertArrayEquals(new int[15], Frames.monitorValues(record));
    }

    @ParameterizedTest
    @ValueSource(ints = {0x00, 0xF9, 0xFB, 0x5F})
    void compatibleReportWithAnotherFirstByteIsNotTaken(int first) {
        HidCompatibleData record = new HidCompatibleData();
        byte[] report = compatibleReport();
        report[0] = (byte) first;
        assertFalse(OrvexInterface.parseHidCompatibleDevice(record, report, 0, report.length));
        assertArrayEquals(new int[15], Frames.monitorValues(record));
    }

    @Test
    void badBoundsAndNullsThrow() {
        HidGameControllerData game = new HidGameControllerData();
        HidCompatibleData compatible = new HidCompatibleData();
        assertThrows(IndexOutOfBoundsException.class,
                () -> OrvexInterface.parseHidGameControllerDevice(game, GAME_REPORT, 1, 19));
        assertThrows(IndexOutOfBoundsException.class,
                () -> OrvexInterface.parseHidCompatibleDevice(compatible, new byte[35], -1, 35));
        assertThrows(NullPointerException.class,
                () -> OrvexInterface.parseHidGameControllerDevice(null, GAME_REPORT, 0, 19));
        assertThrows(NullPointerException.class,
                () -> OrvexInterface.parseHidCompatibleDevice(null, compatibleReport(), 0, 35));
        assertThrows(NullPointerException.class,
                () -> OrvexInterface.parseHidCompatibleDevice(compatible, null, 0, 0));
    }
}
