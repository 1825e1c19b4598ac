package dev.orvexinterface;

import static org.junit.jupiter.api.Assertions.assertArrayEquals;
import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertSame;
import static org.junit.jupiter.api.Assertions.assertThrows;
import static org.junit.jupiter.api.Assertions.assertTrue;

import java.util.ArrayList;
import java.util.List;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.params.ParameterizedTest;
import org.junit.jupiter.params.provider.CsvSource;

class NativeLibrariesTest {
    @ParameterizedTest
    @CsvSource({"aarch64, arm64-v8a", "arm, armeabi-v7a", "armv7l, armeabi-v7a",
            "armv8l, armeabi-v7a", "amd64, host", "x86_64, host"})
    void theVmsArchitecturePicksTheAbi(String osArch, String abi) {
        assertEquals(abi, NativeLibraries.abi(osArch));
    }

    @Test
    void theLibraryIsLoadedBeforeItsJniLibrary() {
        List<String> loaded = new ArrayList<>();
        NativeLibraries.load("aarch64", loaded::add);
        assertEquals(List.of("OrvexInterface_arm64-v8a", "OrvexInterfaceJni_arm64-v8a"), loaded);
        assertArrayEquals(new String[] {"OrvexInterface", "OrvexInterfaceJni"},
                NativeLibraries.names("host"));
    }

    @Test
    void aMissingLibraryIsNamedWithItsAbi() {
        UnsatisfiedLinkError cause = new UnsatisfiedLinkError("no OrvexInterfaceJni_armeabi-v7a");
        UnsatisfiedLinkError error = assertThrows(UnsatisfiedLinkError.class,
                () -> NativeLibraries.load("armv7l", name -> {
                    if (name.contains("Jni")) throw cause;
                }));
        assertTrue(error.getMessage().contains(System.mapLibraryName("OrvexInterfaceJni_armeabi-v7a")),
                error.getMessage());
        assertTrue(error.getMessage().contains("ABI armeabi-v7a"), error.getMessage());
        assertSame(cause, error.getCause());
    }
}
