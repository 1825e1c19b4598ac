package dev.orvexinterface;

/**
 * Monitor values from upload frames of payload type 0 and 2 on the serial link, written by
 * {@link OrvexInterface#parsePortData} and {@link OrvexInterface#decodeE5}. A distinct type from
 * {@link HidCompatibleData}: one cannot be passed where the other is expected.
 */
public final class MonitorData extends MonitorValues {
    public MonitorData() {}
}
