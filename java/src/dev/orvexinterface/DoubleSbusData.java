package dev.orvexinterface;

import androidx.annotation.NonNull;

/**
 * Two sets of 16 SBUS channel values from upload frames of payload type 1 and 2, each an unsigned
 * 16-bit value exactly as the transmitter sends it (not reduced to the 11-bit SBUS range), written
 * by {@link OrvexInterface#parsePortData} and {@link OrvexInterface#decodeE5}.
 *
 * <p>A record starts with every value 0; values a call does not carry keep what they held. Not
 * thread-safe: to hand the values to another thread, copy them on the feeding thread with
 * {@link #copyTo} or {@link #copyOf} and pass the copy.
 */
public final class DoubleSbusData extends SbusValues {
    /** A record whose values are all 0. */
    public DoubleSbusData() {
        super("DoubleSbusData");
    }

    /**
     * Copies every value into {@code destination}, allocating nothing.
     *
     * @param destination the record to overwrite
     */
    public void copyTo(@NonNull DoubleSbusData destination) {
        copyValuesTo(destination);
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
}
