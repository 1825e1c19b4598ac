package dev.orvexinterface;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertSame;
import static org.junit.jupiter.api.Assertions.assertThrows;
import static org.junit.jupiter.api.Assertions.assertTrue;

import java.util.ArrayList;
import java.util.Arrays;
import java.util.HashSet;
import java.util.List;
import java.util.Set;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.params.ParameterizedTest;
import org.junit.jupiter.params.provider.CsvSource;

class NativeLibrariesTest {
    /** Loads the names it holds, as an app's library folder would, and records every attempt. */
    private static final class Folder implements NativeLibraries.Loader {
        final Set<String> present;
        final List<String> tried = new ArrayList<>();

        Folder(String... present) {
            this.present = new HashSet<>(Arrays.asList(present));
        }

        @Override
        public void load(String name) {
            tried.add(name);
            if (!present.contains(name)) {
                throw new UnsatisfiedLinkError("no " + name + " in the library folder");
            }
        }
    }

    private static Folder installed(String abi) {
        return new Folder(NativeLibraries.library(abi), NativeLibraries.jniLibrary(abi));
    }

    @ParameterizedTest(name = "os.arch {0}, {1} installed")
    @CsvSource({
        // os.arch,  installed,   libraries tried in order
        "aarch64,    arm64-v8a,   OrvexInterface_arm64-v8a OrvexInterfaceJni_arm64-v8a",
        "armv7l,     armeabi-v7a, OrvexInterface_armeabi-v7a OrvexInterfaceJni_armeabi-v7a",
        // A 32-bit app on a 64-bit kernel: the kernel's name, whichever it reports.
        "armv8l,     armeabi-v7a, OrvexInterface_armeabi-v7a OrvexInterfaceJni_armeabi-v7a",
        "aarch64,    armeabi-v7a, OrvexInterface_arm64-v8a OrvexInterface_armeabi-v7a OrvexInterfaceJni_armeabi-v7a",
        // Arm code run through translation on an x86-64 emulator or Chromebook.
        "x86_64,     arm64-v8a,   OrvexInterface_arm64-v8a OrvexInterfaceJni_arm64-v8a",
        "x86_64,     armeabi-v7a, OrvexInterface_arm64-v8a OrvexInterface_armeabi-v7a OrvexInterfaceJni_armeabi-v7a",
        // A desktop VM with the host build.
        "amd64,      host,        OrvexInterface_arm64-v8a OrvexInterface_armeabi-v7a OrvexInterface OrvexInterfaceJni",
    })
    void theInstalledAbiIsFoundAndItsJniLibraryFollows(String osArch, String abi, String tried) {
        Folder folder = installed(abi);
        assertEquals(abi, NativeLibraries.load(osArch, folder));
        assertEquals(Arrays.asList(tried.split(" ")), folder.tried);
    }

    @Test
    void withNoLibraryTheErrorNamesEveryFileTried() {
        Folder empty = new Folder();
        UnsatisfiedLinkError error = assertThrows(UnsatisfiedLinkError.class,
                () -> NativeLibraries.load("x86_64", empty));
        for (String abi : NativeLibraries.abis("x86_64")) {
            String file = System.mapLibraryName(NativeLibraries.library(abi));
            assertTrue(error.getMessage().contains(file + ": no " + NativeLibraries.library(abi)),
                    error.getMessage());
        }
        assertTrue(error.getMessage().contains("os.arch x86_64"), error.getMessage());
        assertTrue(error.getCause() instanceof UnsatisfiedLinkError);
    }

    @Test
    void aMissingJniLibraryIsNamedWithItsAbiAndNoOtherAbiIsTried() {
        Folder folder = new Folder(NativeLibraries.library(NativeLibraries.ARM32));
        UnsatisfiedLinkError error = assertThrows(UnsatisfiedLinkError.class,
                () -> NativeLibraries.load("armv8l", folder));
        assertTrue(error.getMessage().contains(
                System.mapLibraryName("OrvexInterfaceJni_armeabi-v7a")), error.getMessage());
        assertTrue(error.getMessage().contains("ABI armeabi-v7a"), error.getMessage());
        assertEquals(Arrays.asList("OrvexInterface_armeabi-v7a", "OrvexInterfaceJni_armeabi-v7a"),
                folder.tried);
        assertSame(UnsatisfiedLinkError.class, error.getCause().getClass());
    }
}
