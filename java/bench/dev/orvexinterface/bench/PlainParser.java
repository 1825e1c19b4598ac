package dev.orvexinterface.bench;

/**
 * The stream parser an app developer would write in plain Java instead of calling the binding:
 * append the chunk to a 500-byte buffer, scan it from the front for link frames, decode each
 * complete upload frame into the records, and move the bytes of an incomplete frame to the front.
 * It follows the binding's rules for every frame a well-behaved transmitter sends.
 */
final class PlainParser {
    private static final int START = 0xFA;
    private static final int END = 0x5F;
    private static final int UPLOAD = 0xA5;
    private static final int START_UPLOAD = 0xE5;
    private static final int BUFFER_SIZE = 500;
    private static final int HEADER = 4;
    private static final int MONITOR_VALUES = 15;
    private static final int CHANNELS = 16;

    private final byte[] buffer = new byte[BUFFER_SIZE];
    private int held;

    /** t1 to t8, the switches, the knobs and the buttons, in the binding's order. */
    final int[] monitor = new int[MONITOR_VALUES];
    /** sbus1 in 0-15, sbus2 in 16-31. */
    final int[] sbus = new int[2 * CHANNELS];

    /** Feeds one chunk of at most 255 bytes. */
    void parse(byte[] data, int offset, int length) {
        if (length == 0 || held + length > BUFFER_SIZE) {
            return;
        }
        System.arraycopy(data, offset, buffer, held, length);
        int fill = held + length;
        held = 0;
        int p = 0;
        while (p < fill) {
            if ((buffer[p] & 0xFF) != START) {
                ++p;
                continue;
            }
            if (fill <= p + 3) {
                break;
            }
            int payload = (buffer[p + 2] & 0xFF) | (buffer[p + 3] & 0xFF) << 8;
            if (payload > BUFFER_SIZE - HEADER - 1) {
                ++p; // can never be held whole
                continue;
            }
            if (p + payload + HEADER >= fill) {
                break;
            }
            int command = buffer[p + 1] & 0xFF;
            if ((buffer[p + payload + HEADER] & 0xFF) != END) {
                p += payload + HEADER + 1;
            } else if (command == UPLOAD) {
                decode(p + HEADER, payload);
                p += payload + HEADER + 1;
            } else if (command == START_UPLOAD) {
                p += payload + HEADER + 1;
            } else {
                ++p;
            }
        }
        if (p < fill) {
            System.arraycopy(buffer, p, buffer, 0, fill - p);
            held = fill - p;
        }
    }

    private void decode(int at, int length) {
        int type = buffer[at] & 0xFF;
        if (type == 0 && length >= 1 + 2 * MONITOR_VALUES) {
            values(at + 1, monitor, 0, MONITOR_VALUES);
        } else if (type == 1 && length >= 1 + 4 * CHANNELS) {
            values(at + 1, sbus, 0, 2 * CHANNELS);
        } else if (type == 2 && length >= 1 + 2 * MONITOR_VALUES + 4 * CHANNELS) {
            values(at + 1, monitor, 0, MONITOR_VALUES);
            values(at + 1 + 2 * MONITOR_VALUES, sbus, 0, 2 * CHANNELS);
        }
    }

    private void values(int at, int[] into, int first, int count) {
        for (int k = 0; k < count; ++k) {
            into[first + k] = (buffer[at + 2 * k] & 0xFF) | (buffer[at + 2 * k + 1] & 0xFF) << 8;
        }
    }
}
