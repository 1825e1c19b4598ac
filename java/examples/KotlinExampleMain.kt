// Runs the README's Kotlin example (TransmitterLink, compiled beside this file) against a serial
// port path, such as the pseudo-terminal of `orvex simulate`, and prints what it decoded.
import java.io.RandomAccessFile

fun main(args: Array<String>) {
    val file = RandomAccessFile(args[0], "rw")
    val port = object : SerialPort {
        override fun read(buffer: ByteArray) = file.read(buffer)
        override fun write(bytes: ByteArray) = file.write(bytes)
    }
    val link = TransmitterLink(port)
    link.start(ms = 5)
    var updates = 0
    while (updates < 10) {
        if (link.poll()) updates++
    }
    link.stop()
    file.close()
    show(link)
}
