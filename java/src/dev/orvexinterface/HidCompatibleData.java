package dev.orvexinterface;

import androidx.annotation.NonNull;

/**
 * Monitor values from the 35-byte compatible HID report, written by
 * {@link OrvexInterface#parseHidCompatibleDevice}, which overwrites every value of a report it
 * takes.
 */
public final class HidCompatibleData extends MonitorValues {
    /** A record whose values are all 0. */
    public HidCompatibleData() {
        super("HidCompatibleData");
    }

    /**
     * Copies every value into {@code destination}, allocating nothing.
     *
     * @param destination the record to overwrite
     */
    public void copyTo(@NonNull HidCompatibleData destination) {
        copyValuesTo(destination);
    }

    /**
     * @param source the record to copy
     * @return a new record with the values of {@code source}
     */
    @NonNull
    public static HidCompatibleData copyOf(@NonNull HidCompatibleData source) {
        HidCompatibleData copy = new HidCompatibleData();
        source.copyTo(copy);
        return copy;
    }
}
