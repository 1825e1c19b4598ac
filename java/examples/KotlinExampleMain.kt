// Runs the README's Kotlin example (readTransmitter, compiled beside this file) against a serial
// port path, such as the pseudo-terminal of `orvex simulate`, through a port that reads with
// timeouts as a USB serial driver's does: a thread reads the terminal and queues what it gets.
import dev.orvexinterface.TransmitterSession
import java.io.IOException
import java.io.RandomAccessFile
import java.util.concurrent.LinkedBlockingQueue
import java.util.concurrent.TimeUnit
import kotlin.concurrent.thread
import kotlin.system.exitProcess

class TerminalPort(private val file: RandomAccessFile) : TransmitterSession.Port {
    private val chunks = LinkedBlockingQueue<ByteArray>()
    private var rest = ByteArray(0)

    init {
        thread(isDaemon = true) {
            val chunk = ByteArray(4096)
            try {
                while (true) {
                    val n = file.read(chunk)
                    if (n <= 0) break
                    chunks.add(chunk.copyOf(n))
                }
            } catch (gone: IOException) {
            }
            chunks.add(ByteArray(0))  // the terminal's other end is gone
        }
    }

    override fun read(buffer: ByteArray, timeoutMs: Int): Int {
        if (rest.isEmpty()) {
            rest = chunks.poll(timeoutMs.toLong(), TimeUnit.MILLISECONDS) ?: return 0
            if (rest.isEmpty()) return -1
        }
        val n = minOf(buffer.size, rest.size)
        rest.copyInto(buffer, 0, 0, n)
        rest = rest.copyOfRange(n, rest.size)
        return n
    }

    override fun write(bytes: ByteArray, timeoutMs: Int) = file.write(bytes)
}

fun main(args: Array<String>) {
    RandomAccessFile(args[0], "rw").use { file ->
        var frames = 0
        var header = true
        readTransmitter(TerminalPort(file), 10) { frame ->
            header = header && frame[0] == 0x0F.toByte()
            frames++
        }
        println("sent $frames SBUS frames")
        if (frames < 10 || !header) {
            System.err.println("kotlin-example: SBUS frames missing or without their header byte")
            exitProcess(1)
        }
    }
}
