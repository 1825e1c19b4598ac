package dev.orvexinterface;

import androidx.annotation.NonNull;
import androidx.annotation.Nullable;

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
 * A {@link TransmitterSession}'s monitor values are of this type too, read-only and kept where
 * the session's parser writes them.
 */
public abstract class MonitorValues {
    /** Number of values, in the order of the getters below. */
    public static final int VALUE_COUNT = 15;
    private static final int T_VALUES = 8;

    // The values as the native record holds them: Java's char is exactly an unsigned 16-bit value.
    final char[] values = new char[VALUE_COUNT];
    // The class's name for toString, given literally: a shrunk app renames the classes.
    private final String name;

    MonitorValues(String name) {
        this.name = name;
    }

    /** The value at {@code index}, 0 to 14; a session's values are read where they lie. */
    int value(int index) {
        return values[index];
    }

    void copyValuesTo(MonitorValues destination) {
        if (destination == null) {
            throw new NullPointerException("destination is null");
        }
        for (int k = 0; k < VALUE_COUNT; ++k) {
            destination.values[k] = (char) value(k);
        }
    }

    /**
     * @param other any object
     * @return whether {@code other} is a record of the same class with the same values
     */
    @Override
    public boolean equals(@Nullable Object other) {
        if (other == null || other.getClass() != getClass()) {
            return false;
        }
        for (int k = 0; k < VALUE_COUNT; ++k) {
            if (value(k) != ((MonitorValues) other).value(k)) {
                return false;
            }
        }
        return true;
    }

    /** @return a hash of the values, which changes when they change */
    @Override
    public int hashCode() {
        int hash = 1;
        for (int k = 0; k < VALUE_COUNT; ++k) {
            hash = 31 * hash + value(k);
        }
        return hash;
    }

    /**
     * @param n 1 to 8
     * @return the value {@code t<n>}
     * @throws IndexOutOfBoundsException if {@code n} is not within 1 to 8
     */
    public int getT(int n) {
        if (n < 1 || n > T_VALUES) {
            throw new IndexOutOfBoundsException("t" + n + ": the t values are t1 to t8");
        }
        return value(n - 1);
    }

    /** @return the value t1 */
    public int getT1() { return value(0); }
    /** @return the value t2 */
    public int getT2() { return value(1); }
    /** @return the value t3 */
    public int getT3() { return value(2); }
    /** @return the value t4 */
    public int getT4() { return value(3); }
    /** @return the value t5 */
    public int getT5() { return value(4); }
    /** @return the value t6 */
    public int getT6() { return value(5); }
    /** @return the value t7 */
    public int getT7() { return value(6); }
    /** @return the value t8 */
    public int getT8() { return value(7); }
    /** @return the position of switch SA */
    public int getSwitchSa() { return value(8); }
    /** @return the position of the left knob */
    public int getLeftKnob() { return value(9); }
    /** @return the position of the right knob */
    public int getRightKnob() { return value(10); }
    /** @return the position of switch SB */
    public int getSwitchSb() { return value(11); }
    /** @return the position of switch SD */
    public int getSwitchSd() { return value(12); }
    /** @return the position of switch SE */
    public int getSwitchSe() { return value(13); }
    /** @return the button states */
    public int getButtons() { return value(14); }

    /**
     * @param index 0 to 14, in the order t1 to t8, switch SA, left knob, right knob, switches SB,
     *     SD and SE, buttons
     * @return that value
     * @throws IndexOutOfBoundsException if {@code index} is not within 0 to 14
     */
    public int get(int index) {
        if (index < 0 || index >= VALUE_COUNT) {
            throw new IndexOutOfBoundsException("index " + index + " is not within 0 to 14");
        }
        return value(index);
    }

    /** @return the values as text, for logs */
    @NonNull
    @Override
    public String toString() {
        StringBuilder text = new StringBuilder(name).append("{t=");
        for (int k = 0; k < T_VALUES; ++k) {
            text.append(k == 0 ? "" : ",").append(value(k));
        }
        return text.append(" sa=").append(value(8))
                .append(" knobs=").append(value(9)).append(',').append(value(10))
                .append(" sb=").append(value(11))
                .append(" sd=").append(value(12))
                .append(" se=").append(value(13))
                .append(" buttons=0x").append(Integer.toHexString(value(14))).append('}')
                .toString();
    }
}
