package dev.orvexinterface;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertSame;
import static org.junit.jupiter.api.Assertions.assertThrows;
import static org.junit.jupiter.api.Assertions.assertTrue;

import dev.orvexinterface.NativeLibraries.Failure;
import java.util.ArrayList;
import java.util.Arrays;
import java.util.HashMap;
import java.util.HashSet;
import java.util.List;
import java.util.Map;
import java.util.Set;
import java.util.stream.Stream;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.params.ParameterizedTest;
import org.junit.jupiter.params.provider.Arguments;
import org.junit.jupiter.params.provider.CsvSource;
import org.junit.jupiter.params.provider.MethodSource;

class NativeLibrariesTest {
    /**
     * Loads the names it holds, as an app's library folder would, fails with the JDK's "not found"
     * for any other name or with the message given for a broken one, and records every attempt and
     * every error thrown.
     */
    private static final class Folder implements NativeLibraries.Loader {
        final Set<String> present;
        final Map<String, String> broken = new HashMap<>();
        final List<String> tried = new ArrayList<>();
        final Map<String, UnsatisfiedLinkError> thrown = new HashMap<>();

        Folder(String... present) {
            this.present = new HashSet<>(Arrays.asList(present));
        }

        Folder broken(String name, String message) {
            broken.put(name, message);
            return this;
        }

        @Override
        public void load(String name) {
            tried.add(name);
            if (broken.containsKey(name) || !present.contains(name)) {
                UnsatisfiedLinkError error = new UnsatisfiedLinkError(broken.getOrDefault(name,
                        "no " + name + " in java.library.path: /data/app/lib"));
                thrown.put(name, error);
                throw error;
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
        assertTrue(error.getMessage().startsWith("OrvexInterface: no library of this app's ABI "
                + "was found (os.arch x86_64). " + Failure.NOT_FOUND.advice + " Tried:\n"),
                error.getMessage());
        assertSame(empty.thrown.get(NativeLibraries.library(NativeLibraries.ARM64)),
                error.getCause());
    }

    static Stream<Arguments> messages() {
        String arm64 = NativeLibraries.library(NativeLibraries.ARM64);
        String arm32 = NativeLibraries.library(NativeLibraries.ARM32);
        String host = NativeLibraries.library(NativeLibraries.HOST);
        return Stream.of(
            Arguments.of(arm64, "no OrvexInterface_arm64-v8a in java.library.path: /usr/lib",
                    Failure.NOT_FOUND),
            Arguments.of(host, "no OrvexInterface in system library path: /usr/lib/jvm/lib",
                    Failure.NOT_FOUND),
            Arguments.of(arm64, "dalvik.system.PathClassLoader[DexPathList[[zip file "
                    + "\"/data/app/base.apk\"],nativeLibraryDirectories=[/data/app/lib/arm]]] "
                    + "couldn't find \"libOrvexInterface_arm64-v8a.so\"", Failure.NOT_FOUND),
            Arguments.of(arm32, "/lib/libOrvexInterface_armeabi-v7a.so: wrong ELF class: "
                    + "ELFCLASS32 (Possible cause: can't load ARM .so on a AARCH64 platform)",
                    Failure.UNLOADABLE),
            Arguments.of(arm64, "dlopen failed: \"/data/app/lib/arm/libOrvexInterface_arm64-v8a"
                    + ".so\" is 64-bit instead of 32-bit", Failure.UNLOADABLE),
            // A dependency that is missing is not the file that is missing.
            Arguments.of(arm64, "dlopen failed: library \"libc++_shared.so\" not found",
                    Failure.UNLOADABLE),
            Arguments.of(NativeLibraries.jniLibrary(NativeLibraries.HOST),
                    "/b/libOrvexInterfaceJni.so: libOrvexInterface.so: cannot open shared object "
                            + "file: No such file or directory", Failure.UNLOADABLE),
            Arguments.of(host, "Native Library /b/libOrvexInterface.so already loaded in another "
                    + "classloader", Failure.OTHER_CLASS_LOADER),
            Arguments.of(arm64, "Shared library \"/data/app/lib/arm64/libOrvexInterface_arm64-v8a"
                    + ".so\" already opened by ClassLoader 0x12c4; can't open in ClassLoader "
                    + "0x13d2", Failure.OTHER_CLASS_LOADER));
    }

    /** The messages of the JDK's and Android's loaders, each read as the failure it reports. */
    @ParameterizedTest(name = "{2}: {1}")
    @MethodSource("messages")
    void aFailureIsReadFromItsMessage(String name, String message, Failure failure) {
        assertEquals(failure, Failure.of(name, new UnsatisfiedLinkError(message)));
    }

    static Stream<Arguments> failures() {
        String arm64 = NativeLibraries.library(NativeLibraries.ARM64);
        String arm32 = NativeLibraries.library(NativeLibraries.ARM32);
        String host = NativeLibraries.library(NativeLibraries.HOST);
        String wrongClass = "/lib/libOrvexInterface_armeabi-v7a.so: wrong ELF class: ELFCLASS32";
        String noSymbol = "dlopen failed: cannot locate symbol \"memcpy\"";
        String otherLoader = "Native Library /lib/libOrvexInterface.so already loaded in another "
                + "classloader";
        return Stream.of(
            Arguments.of("a 32-bit library on a 64-bit VM, after a missing one", "aarch64",
                    new Folder().broken(arm32, wrongClass), arm32, Failure.UNLOADABLE),
            Arguments.of("the desktop build in another class loader, after two missing",
                    "amd64", new Folder().broken(host, otherLoader), host,
                    Failure.OTHER_CLASS_LOADER),
            Arguments.of("another class loader, after an unloadable library", "x86_64",
                    new Folder().broken(arm64, noSymbol).broken(host, otherLoader), host,
                    Failure.OTHER_CLASS_LOADER),
            Arguments.of("two unloadable libraries: the first tried", "aarch64",
                    new Folder().broken(arm64, noSymbol).broken(arm32, wrongClass), arm64,
                    Failure.UNLOADABLE),
            Arguments.of("a missing JNI library, after an unloadable library", "x86_64",
                    new Folder(arm32).broken(arm64, noSymbol),
                    NativeLibraries.jniLibrary(NativeLibraries.ARM32), Failure.JNI_LIBRARY));
    }

    @ParameterizedTest(name = "{0}")
    @MethodSource("failures")
    void theErrorLeadsWithTheFailureThatTellsMostThenNamesEveryFileTried(String description,
            String osArch, Folder folder, String leadName, Failure failure) {
        UnsatisfiedLinkError error = assertThrows(UnsatisfiedLinkError.class,
                () -> NativeLibraries.load(osArch, folder));
        UnsatisfiedLinkError leadError = folder.thrown.get(leadName);
        assertSame(leadError, error.getCause());
        String[] parts = error.getMessage().split(" Tried:", 2);
        assertEquals(2, parts.length, error.getMessage());
        String lead = parts[0];
        assertTrue(lead.startsWith("OrvexInterface: " + System.mapLibraryName(leadName) + " of ABI "),
                lead);
        assertTrue(lead.contains("(os.arch " + osArch + "): " + leadError.getMessage() + ". "),
                lead);
        assertTrue(lead.endsWith(failure.advice), lead);
        StringBuilder tried = new StringBuilder();
        for (String name : folder.tried) {
            UnsatisfiedLinkError thrown = folder.thrown.get(name);
            tried.append("\n  ").append(System.mapLibraryName(name)).append(": ")
                    .append(thrown == null ? "loaded" : thrown.getMessage());
        }
        assertEquals(tried.toString(), parts[1]);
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
