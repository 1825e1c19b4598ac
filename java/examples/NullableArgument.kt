// Must not compile: the binding's array parameters are non-null types in Kotlin, so a nullable
// array is refused by the compiler instead of failing at run time. A null record, which the
// binding skips, is allowed.
import dev.orvexinterface.MonitorData
import dev.orvexinterface.OrvexInterface

fun feed(bytes: ByteArray?, monitor: MonitorData?) = OrvexInterface.parsePortData(bytes, monitor, null)
