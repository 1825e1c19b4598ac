package dev.orvexinterface;

import static org.junit.jupiter.api.Assertions.assertArrayEquals;
import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertNotEquals;
import static org.junit.jupiter.api.Assertions.assertNotSame;
import static org.junit.jupiter.api.Assertions.assertThrows;
import static org.junit.jupiter.api.Assertions.assertTrue;

import java.util.Arrays;
import java.util.List;
import java.util.function.BiConsumer;
import java.util.function.Function;
import java.util.function.Supplier;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.params.ParameterizedTest;
import org.junit.jupiter.params.provider.MethodSource;

class RecordCopyTest {
    /** One record type: how to make one, reach its values, copy it and copy into it. */
    static final class Kind<T> {
        final String name;
        final Supplier<T> make;
        final Function<T, char[]> values;
        final Function<T, T> copyOf;
        final BiConsumer<T, T> copyTo;

        Kind(String name, Supplier<T> make, Function<T, char[]> values, Function<T, T> copyOf,
                BiConsumer<T, T> copyTo) {
            this.name = name;
            this.make = make;
            this.values = values;
            this.copyOf = copyOf;
            this.copyTo = copyTo;
        }

        @Override
        public String toString() {
            return name;
        }
    }

    static List<Kind<?>> kinds() {
        return Arrays.asList(
                new Kind<>("MonitorData", MonitorData::new, r -> r.values, MonitorData::copyOf,
                        MonitorData::copyTo),
                new Kind<>("HidCompatibleData", HidCompatibleData::new, r -> r.values,
                        HidCompatibleData::copyOf, HidCompatibleData::copyTo),
                new Kind<>("DoubleSbusData", DoubleSbusData::new, r -> r.values,
                        DoubleSbusData::copyOf, DoubleSbusData::copyTo),
                new Kind<>("HidGameControllerData", HidGameControllerData::new, r -> r.values,
                        HidGameControllerData::copyOf, HidGameControllerData::copyTo));
    }

    @ParameterizedTest(name = "{0}")
    @MethodSource("kinds")
    <T> void aCopyHoldsEveryValueAndStaysApartFromItsSource(Kind<T> kind) {
        T source = kind.make.get();
        char[] values = kind.values.apply(source);
        for (int k = 0; k < values.length; ++k) {
            values[k] = (char) (0xFFFF - 7 * k);  // every field distinct, the top bit set
        }
        T copy = kind.copyOf.apply(source);
        assertNotSame(source, copy);
        assertArrayEquals(values, kind.values.apply(copy));
        assertEquals(source, copy);
        assertEquals(source.hashCode(), copy.hashCode());

        values[values.length - 1] ^= 1;  // the last field too is compared and copied
        assertNotEquals(source, copy, "the copy does not follow its source");
        kind.copyTo.accept(source, copy);
        assertArrayEquals(values, kind.values.apply(copy));
        assertEquals(source, copy);
        assertThrows(NullPointerException.class, () -> kind.copyTo.accept(source, null));
    }

    /** Each mistake with a record: its exception and the words its message must hold. */
    static List<Object[]> mistakes() {
        MonitorData monitor = new MonitorData();
        DoubleSbusData sbus = new DoubleSbusData();
        HidGameControllerData game = new HidGameControllerData();
        return Arrays.asList(
                new Object[] {"get(15)", IndexOutOfBoundsException.class, "index 15",
                        (Runnable) () -> monitor.get(15)},
                new Object[] {"get(-1)", IndexOutOfBoundsException.class, "index -1",
                        (Runnable) () -> new HidCompatibleData().get(-1)},
                new Object[] {"getT(0)", IndexOutOfBoundsException.class, "t1 to t8",
                        (Runnable) () -> monitor.getT(0)},
                new Object[] {"getT(9)", IndexOutOfBoundsException.class, "t1 to t8",
                        (Runnable) () -> monitor.getT(9)},
                new Object[] {"getSbus2(16)", IndexOutOfBoundsException.class, "channel 16",
                        (Runnable) () -> sbus.getSbus2(16)},
                new Object[] {"getButtons(2)", IndexOutOfBoundsException.class, "button word 2",
                        (Runnable) () -> game.getButtons(2)},
                new Object[] {"copySbus1(null)", NullPointerException.class, "destination is null",
                        (Runnable) () -> sbus.copySbus1(null)},
                new Object[] {"copySbus2(short)", IllegalArgumentException.class, "holds 15 values",
                        (Runnable) () -> sbus.copySbus2(new int[15])},
                new Object[] {"copyTo(null)", NullPointerException.class, "destination is null",
                        (Runnable) () -> monitor.copyTo(null)});
    }

    @ParameterizedTest(name = "{0}")
    @MethodSource("mistakes")
    void eachMistakeHasItsExceptionAndANamedMessage(String call, Class<? extends Throwable> type,
            String words, Runnable mistake) {
        Throwable thrown = assertThrows(type, mistake::run, call);
        assertTrue(thrown.getMessage() != null && thrown.getMessage().contains(words),
                call + ": " + thrown.getMessage());
    }

    @Test
    void monitorRecordsOfTheTwoSourcesAreNeverEqual() {
        assertNotEquals(new MonitorData(), new HidCompatibleData());
        assertEquals(new MonitorData(), new MonitorData());
    }
}
