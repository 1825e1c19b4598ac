package dev.orvexinterface;

/**
 * Monitor values from the 35-byte compatible HID report, written by
 * {@link OrvexInterface#parseHidCompatibleDevice}, which overwrites every value of a report it
 * takes.
 */
public final class HidCompatibleData extends MonitorValues {
    public HidCompatibleData() {}
}
