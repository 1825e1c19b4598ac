package dev.orvexinterface;

/**
 * The transmitter's state as a HID game controller, from the 19-byte report, written by
 * {@link OrvexInterface#parseHidGameControllerDevice}, which overwrites every value of a report
 * it takes. A record starts with every value 0. Not thread-safe.
 */
public final class HidGameControllerData {
    static final int VALUE_COUNT = 11;

    // x, y, z axes, x, y, z rotations, slider, dial, hat, buttons[0], buttons[1].
    final char[] values = new char[VALUE_COUNT];

    public HidGameControllerData() {}

    /** 16 bits. */
    public int getXAxis() { return values[0]; }
    /** 16 bits. */
    public int getYAxis() { return values[1]; }
    /** 16 bits. */
    public int getZAxis() { return values[2]; }
    /** 12 bits, 0 to 4095. */
    public int getXRotation() { return values[3]; }
    /** 12 bits, 0 to 4095. */
    public int getYRotation() { return values[4]; }
    /** 12 bits, 0 to 4095. */
    public int getZRotation() { return values[5]; }
    /** 12 bits, 0 to 4095. */
    public int getSlider() { return values[6]; }
    /** 12 bits, 0 to 4095. */
    public int getDial() { return values[7]; }
    /** 4 bits, 0 to 15. */
    public int getHat() { return values[8]; }

    /**
     * @param word 0: 16 button bits; 1: 8 further button bits (0 to 255)
     * @return that button word
     */
    public int getButtons(int word) {
        if (word != 0 && word != 1) {
            throw new IndexOutOfBoundsException("button word " + word + " is not 0 or 1");
        }
        return values[9 + word];
    }

    @Override
    public String toString() {
        return "HidGameControllerData{axes=" + (int) values[0] + "," + (int) values[1] + ","
                + (int) values[2] + " rotations=" + (int) values[3] + "," + (int) values[4] + ","
                + (int) values[5] + " slider=" + (int) values[6] + " dial=" + (int) values[7]
                + " hat=" + (int) values[8] + " buttons=0x" + Integer.toHexString(values[9])
                + ",0x" + Integer.toHexString(values[10]) + "}";
    }
}
