package dev.orvexinterface;

import androidx.annotation.NonNull;
import androidx.annotation.Nullable;
import java.util.Arrays;

/**
 * Two sets of 16 SBUS channel values from upload frames of payload type 1 and 2, each an unsigned
 * 16-bit value exactly as the transmitter sends it (not reduced to the 11-bit SBUS range), written
 * by {@link OrvexInterface#parsePortData} and {@link OrvexInterface#decodeE5}.
 *
 * <p>A record starts with every value 0; values a call does not carry keep what they held. Not
 * thread-safe: to hand the values to another thread, copy them on the feeding thread with
 * {@link #copyTo} or {@link #copyOf} and pass the copy.
 */
public final class DoubleSbusData {
    /** Channels per set. */
    public static final int CHANNELS = OrvexInterface.SBUS_CHANNELS;

    // sbus1 in 0-15, sbus2 in 16-31, as the native record holds them.
    final char[] values = new char[2 * CHANNELS];

    /** A record whose values are all 0. */
    public DoubleSbusData() {}

    /**
     * Copies every value into {@code destination}, allocating nothing.
     *
     * @param destination the record to overwrite
     */
    public void copyTo(@NonNull DoubleSbusData destination) {
        if (destination == null) {
            throw new NullPointerException("destination is null");
        }
        System.arraycopy(values, 0, destination.values, 0, 2 * CHANNELS);
    }

    /**
     * @param source the record to copy
     * @return a new record with the values of {@code source}
     */
    @NonNull
    public static DoubleSbusData copyOf(@NonNull DoubleSbusData source) {
        DoubleSbusData copy = new DoubleSbusData();
        source.copyTo(copy);
        return copy;
    }

    /**
     * @param other any object
     * @return whether {@code other} is a {@code DoubleSbusData} with the same values
     */
    @Override
    public boolean equals(@Nullable Object other) {
        return other instanceof DoubleSbusData && Arrays.equals(values, ((DoubleSbusData) other).values);
    }

    /** @return a hash of the values, which changes when they change */
    @Override
    public int hashCode() {
        return Arrays.hashCode(values);
    }

    /**
     * @param channel 0 to 15
     * @return that channel of the first set
     */
    public int getSbus1(int channel) {
        return values[checkChannel(channel)];
    }

    /**
     * @param channel 0 to 15
     * @return that channel of the second set
     */
    public int getSbus2(int channel) {
        return values[CHANNELS + checkChannel(channel)];
    }

    /**
     * Copies the first set into {@code destination[0..15]}, for instance to scale or encode it.
     *
     * @param destination an array of at least 16 values
     */
    public void copySbus1(@NonNull int[] destination) {
        copy(0, destination);
    }

    /**
     * Copies the second set into {@code destination[0..15]}.
     *
     * @param destination an array of at least 16 values
     */
    public void copySbus2(@NonNull int[] destination) {
        copy(CHANNELS, destination);
    }

    private void copy(int first, int[] destination) {
        if (destination.length < CHANNELS) {
            throw new IllegalArgumentException("a channel array holds " + CHANNELS + " values, not "
                    + destination.length);
        }
        for (int k = 0; k < CHANNELS; ++k) {
            destination[k] = values[first + k];
        }
    }

    private static int checkChannel(int channel) {
        if (channel < 0 || channel >= CHANNELS) {
            throw new IndexOutOfBoundsException("channel " + channel + " is not within 0 to 15");
        }
        return channel;
    }

    /** @return the values as text, for logs */
    @NonNull
    @Override
    public String toString() {
        StringBuilder text = new StringBuilder("DoubleSbusData{sbus1=");
        for (int k = 0; k < 2 * CHANNELS; ++k) {
            text.append(k == CHANNELS ? " sbus2=" : k == 0 ? "" : ",").append((int) values[k]);
        }
        return text.append('}').toString();
    }
}
