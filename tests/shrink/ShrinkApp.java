import dev.orvexinterface.DoubleSbusData;
import dev.orvexinterface.MonitorData;
import dev.orvexinterface.OrvexInterface;
import dev.orvexinterface.TransmitterSession;
import java.io.IOException;

/**
 * A small app that uses only the stream, one SBUS encoder and a transmitter session, to be shrunk
 * as a release build shrinks it: it feeds an upload frame of both SBUS sets cut in two reads,
 * packs the first set into an SBUS frame and checks both; feeds the frame to a session over a
 * port that stays quiet; and prints the records as text, which must name their classes as an
 * unshrunk app does. Prints what it decoded; exit status 1 when a value is wrong.
 */
public final class ShrinkApp {
    private ShrinkApp() {}

    public static void main(String[] args) throws IOException {
        // FA A5 <65 LE> | type 1 | sbus1[k] = 100 k, sbus2[k] = 7 | 5F
        byte[] frame = new byte[5 + 65];
        frame[0] = (byte) 0xFA;
        frame[1] = (byte) 0xA5;
        frame[2] = 65;
        frame[4] = 1;
        for (int k = 0; k < 32; ++k) {
            int value = k < 16 ? 100 * k : 7;
            frame[5 + 2 * k] = (byte) value;
            frame[6 + 2 * k] = (byte) (value >> 8);
        }
        frame[frame.length - 1] = 0x5F;

        DoubleSbusData sbus = new DoubleSbusData();
        int changed = OrvexInterface.parsePortData(frame, 0, 30, null, sbus);
        changed |= OrvexInterface.parsePortData(frame, 30, frame.length - 30, null, sbus);
        int[] channels = new int[16];
        sbus.copySbus1(channels);
        byte[] sbusFrame = new byte[25];
        sbusFrame[0] = 0x0F;
        OrvexInterface.encodeSbusDataV1(sbusFrame, 0, channels);
        // Channel 1 (100) is packed from bit 11 on: byte 2 holds bits 8-10 of channel 0 (here 0)
        // and bits 0-4 of channel 1.
        boolean good = changed == OrvexInterface.SBUS_CHANGED && sbus.getSbus1(15) == 1500
                && sbus.getSbus2(0) == 7 && (sbusFrame[2] & 0xFF) == ((100 & 0x1F) << 3);
        // The same frame through a session, whose start finds the line quiet.
        TransmitterSession.Port quiet = new TransmitterSession.Port() {
            @Override
            public int read(byte[] buffer, int timeoutMs) {
                return 0;
            }

            @Override
            public void write(byte[] bytes, int timeoutMs) {}
        };
        try (TransmitterSession session = new TransmitterSession(quiet)) {
            session.start(OrvexInterface.TYPE_SBUS, 20);
            good &= session.feed(frame, 0, frame.length)
                    == (OrvexInterface.SBUS_CHANGED | TransmitterSession.FRAME_RECEIVED)
                    && session.sbus().getSbus1(15) == 1500;
        }
        // Called by name: ProGuard runs here without the JDK's classes, so it cannot see that
        // StringBuilder calls toString, as R8 sees it with the platform's classes.
        String text = sbus.toString() + " " + new MonitorData().toString();
        good &= text.startsWith("DoubleSbusData{sbus1=0,100,") && text.contains(" MonitorData{t=0,");
        System.out.println(text);
        System.out.println("decoded sbus1[15]=" + sbus.getSbus1(15) + " sbus2[0]=" + sbus.getSbus2(0)
                + " frame[2]=0x" + Integer.toHexString(sbusFrame[2] & 0xFF) + (good ? " ok" : " WRONG"));
        System.exit(good ? 0 : 1);
    }
}
