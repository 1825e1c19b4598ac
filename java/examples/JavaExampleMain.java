// Runs the README's Java example (SbusRelay, compiled beside this file) against a serial port
// path, such as the pseudo-terminal of `orvex simulate`: SBUS frames of the received channels go
// to memory, and their header and footer bytes are checked.
import dev.orvexinterface.OrvexInterface;
import java.io.ByteArrayOutputStream;
import java.io.RandomAccessFile;
import java.nio.ByteBuffer;
import java.nio.channels.FileChannel;

public final class JavaExampleMain {
    public static void main(String[] args) throws Exception {
        try (RandomAccessFile file = new RandomAccessFile(args[0], "rw")) {
            FileChannel port = file.getChannel();
            port.write(ByteBuffer.wrap(OrvexInterface.requestUploadPortData(OrvexInterface.TYPE_SBUS, 5)));
            SbusRelay relay = new SbusRelay();
            ByteBuffer received = ByteBuffer.allocateDirect(1024);
            ByteArrayOutputStream sbusOut = new ByteArrayOutputStream();
            int frames = 0;
            while (frames < 8) {
                received.clear();
                if (port.read(received) < 0) throw new java.io.EOFException(args[0] + " closed");
                received.flip();
                if (relay.feed(received)) {
                    relay.send(sbusOut);
                    ++frames;
                }
            }
            port.write(ByteBuffer.wrap(OrvexInterface.stopUploadPortData()));
            byte[] out = sbusOut.toByteArray();
            int[] footers = {0x04, 0x14, 0x24, 0x34};
            for (int n = 0; n < frames; ++n) {
                int header = out[25 * n] & 0xFF;
                int footer = out[25 * n + 24] & 0xFF;
                if (header != 0x0F || footer != footers[n % 4]) {
                    throw new AssertionError("SBUS frame " + n + ": header " + header + ", footer " + footer);
                }
            }
            System.out.println(frames + " SBUS frames written, footers cycling");
        }
    }
}
