package dev.orvexinterface;

import androidx.annotation.NonNull;

/**
 * Monitor values from upload frames of payload type 0 and 2 on the serial link, written by
 * {@link OrvexInterface#parsePortData} and {@link OrvexInterface#decodeE5}. A distinct type from
 * {@link HidCompatibleData}: one cannot be passed where the other is expected.
 */
public final class MonitorData extends MonitorValues {
    /** A record whose values are all 0. */
    public MonitorData() {
        super("MonitorData");
    }

    /**
     * Copies every value into {@code destination}, allocating nothing.
     *
     * @param destination the record to overwrite
     */
    public void copyTo(@NonNull MonitorData destination) {
        copyValuesTo(destination);
    }

    /**
     * @param source the record to copy
     * @return a new record with the values of {@code source}
     */
    @NonNull
    public static MonitorData copyOf(@NonNull MonitorData source) {
        MonitorData copy = new MonitorData();
        source.copyTo(copy);
        return copy;
    }
}
