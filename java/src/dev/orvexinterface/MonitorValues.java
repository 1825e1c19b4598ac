package dev.orvexinterface;

import androidx.annotation.NonNull;
import androidx.annotation.Nullable;
import java.util.Arrays;

/**
 * The transmitter's monitor values: eight {@code t} values, switches SA, SB, SD and SE, the left
 * and right knobs and the button states, each an unsigned 16-bit value (0 to 65535) in the
 * transmitter's own units, unscaled. {@link MonitorData} holds them as the serial stream carries
 * them, {@link HidCompatibleData} as the compatible HID report carries them.
 *
 * <p>A record starts with every value 0. The library only writes it, during a call that is given
 * the record; a value that the call does not carry keeps what it held. A record is not
 * thread-safe: read it on the thread that feeds it, or order the accesses yourself. To hand the
 * values to another thread (the UI thread, an SBUS sender), copy them on the feeding thread with
 * {@code copyTo} (into a record of your own, no allocation) or {@code copyOf} (a new record) and
 * pass the copy. Two records are equal when they are of the same class and hold the same values.
 */
public abstract class MonitorValues {
    /** Number of values, in the order of the getters below. */
    public static final int VALUE_COUNT = 15;

    // The values as the native record holds them: Java's char is exactly an unsigned 16-bit value.
    final char[] values = new char[VALUE_COUNT];

    MonitorValues() {}

    void copyValuesTo(MonitorValues destination) {
        if (destination == null) {
            throw new NullPointerException("destination is null");
        }
        System.arraycopy(values, 0, destination.values, 0, VALUE_COUNT);
    }

    /**
     * @param other any object
     * @return whether {@code other} is a record of the same class with the same values
     */
    @Override
    public boolean equals(@Nullable Object other) {
        return other != null && other.getClass() == getClass()
                && Arrays.equals(values, ((MonitorValues) other).values);
    }

    /** @return a hash of the values, which changes when they change */
    @Override
    public int hashCode() {
        return Arrays.hashCode(values);
    }

    /**
     * @param n 1 to 8
     * @return the value {@code t<n>}
     */
    public int getT(int n) {
        if (n < 1 || n > 8) {
            throw new IllegalArgumentException("t" + n + ": the t values are t1 to t8");
        }
        return values[n - 1];
    }

    /** @return the value t1 */
    public int getT1() { return values[0]; }
    /** @return the value t2 */
    public int getT2() { return values[1]; }
    /** @return the value t3 */
    public int getT3() { return values[2]; }
    /** @return the value t4 */
    public int getT4() { return values[3]; }
    /** @return the value t5 */
    public int getT5() { return values[4]; }
    /** @return the value t6 */
    public int getT6() { return values[5]; }
    /** @return the value t7 */
    public int getT7() { return values[6]; }
    /** @return the value t8 */
    public int getT8() { return values[7]; }
    /** @return the position of switch SA */
    public int getSwitchSa() { return values[8]; }
    /** @return the position of the left knob */
    public int getLeftKnob() { return values[9]; }
    /** @return the position of the right knob */
    public int getRightKnob() { return values[10]; }
    /** @return the position of switch SB */
    public int getSwitchSb() { return values[11]; }
    /** @return the position of switch SD */
    public int getSwitchSd() { return values[12]; }
    /** @return the position of switch SE */
    public int getSwitchSe() { return values[13]; }
    /** @return the button states */
    public int getButtons() { return values[14]; }

    /**
     * @param index 0 to 14, in the order t1 to t8, switch SA, left knob, right knob, switches SB,
     *     SD and SE, buttons
     * @return that value
     */
    public int get(int index) {
        return values[index];
    }

    /** @return the values as text, for logs */
    @NonNull
    @Override
    public String toString() {
        StringBuilder text = new StringBuilder(getClass().getSimpleName()).append("{t=");
        for (int k = 0; k < 8; ++k) {
            text.append(k == 0 ? "" : ",").append((int) values[k]);
        }
        return text.append(" sa=").append((int) values[8])
                .append(" knobs=").append((int) values[9]).append(',').append((int) values[10])
                .append(" sb=").append((int) values[11])
                .append(" sd=").append((int) values[12])
                .append(" se=").append((int) values[13])
                .append(" buttons=0x").append(Integer.toHexString(values[14])).append('}')
                .toString();
    }
}
