package dev.orvexinterface;

/**
 * Two sets of 16 SBUS channel values from upload frames of payload type 1 and 2, each an unsigned
 * 16-bit value exactly as the transmitter sends it (not reduced to the 11-bit SBUS range), written
 * by {@link OrvexInterface#parsePortData} and {@link OrvexInterface#decodeE5}.
 *
 * <p>A record starts with every value 0; values a call does not carry keep what they held. Not
 * thread-safe.
 */
public final class DoubleSbusData {
    /** Channels per set. */
    public static final int CHANNELS = OrvexInterface.SBUS_CHANNELS;

    // sbus1 in 0-15, sbus2 in 16-31, as the native record holds them.
    final char[] values = new char[2 * CHANNELS];

    public DoubleSbusData() {}

    /** @param channel 0 to 15 @return that channel of the first set */
    public int getSbus1(int channel) {
        return values[checkChannel(channel)];
    }

    /** @param channel 0 to 15 @return that channel of the second set */
    public int getSbus2(int channel) {
        return values[CHANNELS + checkChannel(channel)];
    }

    /** Copies the first set into {@code destination[0..15]}, for instance to scale or encode it. */
    public void copySbus1(int[] destination) {
        copy(0, destination);
    }

    /** Copies the second set into {@code destination[0..15]}. */
    public void copySbus2(int[] destination) {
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

    @Override
    public String toString() {
        StringBuilder text = new StringBuilder("DoubleSbusData{sbus1=");
        for (int k = 0; k < 2 * CHANNELS; ++k) {
            text.append(k == CHANNELS ? " sbus2=" : k == 0 ? "" : ",").append((int) values[k]);
        }
        return text.append('}').toString();
    }
}
