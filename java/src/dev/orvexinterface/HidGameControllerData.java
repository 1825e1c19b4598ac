package dev.orvexinterface;

import androidx.annotation.NonNull;
import androidx.annotation.Nullable;
import java.util.Arrays;

/**
 * The transmitter's state as a HID game controller, from the 19-byte report, written by
 * {@link OrvexInterface#parseHidGameControllerDevice}, which overwrites every value of a report
 * it takes. A record starts with every value 0. Not thread-safe: to hand the values to another
 * thread, copy them with {@link #copyTo} or {@link #copyOf} and pass the copy.
 */
public final class HidGameControllerData {
    static final int VALUE_COUNT = 11;

    // x, y, z axes, x, y, z rotations, slider, dial, hat, buttons[0], buttons[1].
    final char[] values = new char[VALUE_COUNT];

    /** A record whose values are all 0. */
    public HidGameControllerData() {}

    /**
     * Copies every value into {@code destination}, allocating nothing.
     *
     * @param destination the record to overwrite
     */
    public void copyTo(@NonNull HidGameControllerData destination) {
        if (destination == null) {
            throw new NullPointerException("destination is null");
        }
        System.arraycopy(values, 0, destination.values, 0, VALUE_COUNT);
    }

    /**
     * @param source the record to copy
     * @return a new record with the values of {@code source}
     */
    @NonNull
    public static HidGameControllerData copyOf(@NonNull HidGameControllerData source) {
        HidGameControllerData copy = new HidGameControllerData();
        source.copyTo(copy);
        return copy;
    }

    /**
     * @param other any object
     * @return whether {@code other} is a {@code HidGameControllerData} with the same values
     */
    @Override
    public boolean equals(@Nullable Object other) {
        return other instanceof HidGameControllerData && Arrays.equals(values, ((HidGameControllerData) other).values);
    }

    /** @return a hash of the values, which changes when they change */
    @Override
    public int hashCode() {
        return Arrays.hashCode(values);
    }

    /** @return the x axis, 16 bits */
    public int getXAxis() { return values[0]; }
    /** @return the y axis, 16 bits */
    public int getYAxis() { return values[1]; }
    /** @return the z axis, 16 bits */
    public int getZAxis() { return values[2]; }
    /** @return the x rotation, 12 bits, 0 to 4095 */
    public int getXRotation() { return values[3]; }
    /** @return the y rotation, 12 bits, 0 to 4095 */
    public int getYRotation() { return values[4]; }
    /** @return the z rotation, 12 bits, 0 to 4095 */
    public int getZRotation() { return values[5]; }
    /** @return the slider, 12 bits, 0 to 4095 */
    public int getSlider() { return values[6]; }
    /** @return the dial, 12 bits, 0 to 4095 */
    public int getDial() { return values[7]; }
    /** @return the hat switch, 4 bits, 0 to 15 */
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

    /** @return the values as text, for logs */
    @NonNull
    @Override
    public String toString() {
        return "HidGameControllerData{axes=" + (int) values[0] + "," + (int) values[1] + ","
                + (int) values[2] + " rotations=" + (int) values[3] + "," + (int) values[4] + ","
                + (int) values[5] + " slider=" + (int) values[6] + " dial=" + (int) values[7]
                + " hat=" + (int) values[8] + " buttons=0x" + Integer.toHexString(values[9])
                + ",0x" + Integer.toHexString(values[10]) + "}";
    }
}
