package dev.orvexinterface;

import java.io.ByteArrayOutputStream;
import java.util.ArrayList;
import java.util.List;

/**
 * The link protocol written out plainly, independently of the library: link frames, upload
 * payloads, a frame scanner and an SBUS bit packer, to build inputs and check outputs. Its bytes
 * restate the link format on purpose, under the names the C header gives them.
 */
final class Frames {
    static final int START_BYTE = 0xFA;
    static final int END_BYTE = 0x5F;
    static final int COMMAND_UPLOAD = 0xA5;

    private Frames() {}

    /** A link frame: FA, command, length (little-endian), payload, 5F. */
    static byte[] frame(int command, byte[] payload) {
        ByteArrayOutputStream out = new ByteArrayOutputStream();
        out.write(START_BYTE);
        out.write(command);
        out.write(payload.length & 0xFF);
        out.write(payload.length >> 8);
        out.write(payload, 0, payload.length);
        out.write(END_BYTE);
        return out.toByteArray();
    }

    /** An upload payload: the type byte, then each value as two bytes, low byte first. */
    static byte[] payload(int type, int... values) {
        byte[] bytes = new byte[1 + 2 * values.length];
        bytes[0] = (byte) type;
        for (int k = 0; k < values.length; ++k) {
            bytes[1 + 2 * k] = (byte) values[k];
            bytes[2 + 2 * k] = (byte) (values[k] >> 8);
        }
        return bytes;
    }

    /** Values first, first + step, ... as 16-bit values. */
    static int[] values(int count, int first, int step) {
        int[] values = new int[count];
        for (int k = 0; k < count; ++k) {
            values[k] = (first + k * step) & 0xFFFF;
        }
        return values;
    }

    static int[] concat(int[]... parts) {
        int size = 0;
        for (int[] part : parts) {
            size += part.length;
        }
        int[] all = new int[size];
        int at = 0;
        for (int[] part : parts) {
            System.arraycopy(part, 0, all, at, part.length);
            at += part.length;
        }
        return all;
    }

    static byte[] concat(byte[]... parts) {
        ByteArrayOutputStream out = new ByteArrayOutputStream();
        for (byte[] part : parts) {
            out.write(part, 0, part.length);
        }
        return out.toByteArray();
    }

    static int[] monitorValues(MonitorValues record) {
        int[] values = new int[MonitorValues.VALUE_COUNT];
        for (int k = 0; k < values.length; ++k) {
            values[k] = record.get(k);
        }
        return values;
    }

    static int[] sbusValues(SbusValues record) {
        int[] values = new int[2 * DoubleSbusData.CHANNELS];
        for (int k = 0; k < DoubleSbusData.CHANNELS; ++k) {
            values[k] = record.getSbus1(k);
            values[DoubleSbusData.CHANNELS + k] = record.getSbus2(k);
        }
        return values;
    }

    /** The payloads of the upload frames with a good end byte, scanning as the link defines. */
    static List<byte[]> uploadPayloads(byte[] stream) {
        List<byte[]> payloads = new ArrayList<>();
        int p = 0;
        while (p + 4 < stream.length) {
            if ((stream[p] & 0xFF) != START_BYTE) {
                ++p;
                continue;
            }
            int length = (stream[p + 2] & 0xFF) | (stream[p + 3] & 0xFF) << 8;
            int end = p + 4 + length;
            if (length > 495 || end >= stream.length) {
                if (length > 495) {
                    ++p;
                    continue;
                }
                break;
            }
            if ((stream[end] & 0xFF) != END_BYTE) {
                p = end + 1;
                continue;
            }
            if ((stream[p + 1] & 0xFF) == COMMAND_UPLOAD) {
                byte[] payload = new byte[length];
                System.arraycopy(stream, p + 4, payload, 0, length);
                payloads.add(payload);
                p = end + 1;
            } else {
                ++p;
            }
        }
        return payloads;
    }

    /** The little-endian 16-bit value at bytes[offset]. */
    static int le16(byte[] bytes, int offset) {
        return (bytes[offset] & 0xFF) | (bytes[offset + 1] & 0xFF) << 8;
    }

    /** SBUS bytes 1-22: 16 channels of 11 bits, least significant bit first, bit by bit. */
    static byte[] packSbus(int[] channels) {
        byte[] bytes = new byte[22];
        for (int bit = 0; bit < 16 * 11; ++bit) {
            if ((Math.min(channels[bit / 11], 2047) >> (bit % 11) & 1) != 0) {
                bytes[bit / 8] |= (byte) (1 << (bit % 8));
            }
        }
        return bytes;
    }

    static byte[] bytes(int... values) {
        byte[] bytes = new byte[values.length];
        for (int k = 0; k < values.length; ++k) {
            bytes[k] = (byte) values[k];
        }
        return bytes;
    }
}
