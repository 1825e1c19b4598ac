package dev.orvexinterface;

import androidx.annotation.NonNull;
import androidx.annotation.Nullable;

/**
 * Two sets of 16 SBUS channel values, {@code sbus1} and {@code sbus2}, as upload frames of
 * payload type 1 and 2 carry them: each an unsigned 16-bit value exactly as the transmitter sends
 * it, not reduced to the 11-bit SBUS range. {@link DoubleSbusData} holds them for the calls of
 * {@link OrvexInterface}; a {@link TransmitterSession}'s are of this type too, read-only and kept
 * where the session's parser writes them.
 *
 * <p>Not thread-safe: read the values on the thread that feeds them, or copy them there and hand
 * the copy on. Two sets are equal when they are of the same class and hold the same values.
 */
public abstract class SbusValues {
    /** Channels per set. */
    public static final int CHANNELS = OrvexInterface.SBUS_CHANNELS;

    // sbus1 in 0-15, sbus2 in 16-31, as the native record holds them.
    final char[] values = new char[2 * CHANNELS];
    // The class's name for toString, given literally: a shrunk app renames the classes.
    private final String name;

    SbusValues(String name) {
        this.name = name;
    }

    /** The value at {@code index}, 0 to 31; a session's values are read where they lie. */
    int value(int index) {
        return values[index];
    }

    /**
     * @param channel 0 to 15
     * @return that channel of the first set
     * @throws IndexOutOfBoundsException if {@code channel} is not within 0 to 15
     */
    public int getSbus1(int channel) {
        return value(checkChannel(channel));
    }

    /**
     * @param channel 0 to 15
     * @return that channel of the second set
     * @throws IndexOutOfBoundsException if {@code channel} is not within 0 to 15
     */
    public int getSbus2(int channel) {
        return value(CHANNELS + checkChannel(channel));
    }

    /**
     * Copies the first set into {@code destination[0..15]}, for instance to scale or encode it.
     *
     * @param destination an array of at least 16 values
     * @throws IllegalArgumentException if {@code destination} holds fewer than 16 values
     */
    public void copySbus1(@NonNull int[] destination) {
        copy(0, destination);
    }

    /**
     * Copies the second set into {@code destination[0..15]}.
     *
     * @param destination an array of at least 16 values
     * @throws IllegalArgumentException if {@code destination} holds fewer than 16 values
     */
    public void copySbus2(@NonNull int[] destination) {
        copy(CHANNELS, destination);
    }

    void copyValuesTo(SbusValues destination) {
        if (destination == null) {
            throw new NullPointerException("destination is null");
        }
        for (int k = 0; k < 2 * CHANNELS; ++k) {
            destination.values[k] = (char) value(k);
        }
    }

    private void copy(int first, int[] destination) {
        if (destination == null) {
            throw new NullPointerException("destination is null");
        }
        if (destination.length < CHANNELS) {
            throw new IllegalArgumentException("destination holds " + destination.length
                    + " values, not " + CHANNELS);
        }
        for (int k = 0; k < CHANNELS; ++k) {
            destination[k] = value(first + k);
        }
    }

    private static int checkChannel(int channel) {
        if (channel < 0 || channel >= CHANNELS) {
            throw new IndexOutOfBoundsException("channel " + channel + " is not within 0 to 15");
        }
        return channel;
    }

    /**
     * @param other any object
     * @return whether {@code other} is a set of the same class with the same values
     */
    @Override
    public boolean equals(@Nullable Object other) {
        if (other == null || other.getClass() != getClass()) {
            return false;
        }
        for (int k = 0; k < 2 * CHANNELS; ++k) {
            if (value(k) != ((SbusValues) other).value(k)) {
                return false;
            }
        }
        return true;
    }

    /** @return a hash of the values, which changes when they change */
    @Override
    public int hashCode() {
        int hash = 1;
        for (int k = 0; k < 2 * CHANNELS; ++k) {
            hash = 31 * hash + value(k);
        }
        return hash;
    }

    /** @return the values as text, for logs */
    @NonNull
    @Override
    public String toString() {
        StringBuilder text = new StringBuilder(name).append("{sbus1=");
        for (int k = 0; k < 2 * CHANNELS; ++k) {
            text.append(k == CHANNELS ? " sbus2=" : k == 0 ? "" : ",").append(value(k));
        }
        return text.append('}').toString();
    }
}
