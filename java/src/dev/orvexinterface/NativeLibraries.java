package dev.orvexinterface;

/**
 * Loads the native library and then the JNI library of the same ABI.
 *
 * <p>An Android installer copies exactly one ABI's libraries into the app's library folder, and
 * {@code os.arch} does not say which: it is the kernel's machine name, {@code x86_64} on an
 * emulator or Chromebook that runs Arm code through translation, {@code aarch64} or
 * {@code armv8l} for a 32-bit app on a 64-bit kernel. So the loader tries the library of each ABI
 * by name, the one that suits {@code os.arch} first, and takes the first that loads:
 * {@code OrvexInterface_arm64-v8a}, {@code OrvexInterface_armeabi-v7a} (the other way round when
 * {@code os.arch} names a 32-bit machine), and last {@code OrvexInterface}, the desktop build.
 *
 * <p>The library comes before its JNI library: Android before API 23 does not look in the app's
 * library folder for a library's dependencies, so the JNI library's dependency must already be
 * loaded, by name.
 */
final class NativeLibraries {
    /** Loads one library by name, as {@link System#loadLibrary} does; replaceable in tests. */
    interface Loader {
        void load(String name);
    }

    static final String ARM64 = "arm64-v8a";
    static final String ARM32 = "armeabi-v7a";
    /** The desktop build, whose file names carry no ABI. */
    static final String HOST = "host";
    private static final String LIBRARY = "OrvexInterface";
    private static final String JNI_LIBRARY = "OrvexInterfaceJni";

    private NativeLibraries() {}

    static void load() {
        load(System.getProperty("os.arch", ""), new Loader() {
            @Override
            public void load(String name) {
                System.loadLibrary(name);
            }
        });
    }

    /** @return the ABI whose libraries were loaded */
    static String load(String osArch, Loader loader) {
        StringBuilder tried = new StringBuilder();
        UnsatisfiedLinkError first = null;
        for (String abi : abis(osArch)) {
            String library = library(abi);
            try {
                loader.load(library);
            } catch (UnsatisfiedLinkError error) {
                tried.append("\n  ").append(System.mapLibraryName(library)).append(": ")
                        .append(error.getMessage());
                first = first == null ? error : first;
                continue;
            }
            loadJniLibrary(abi, osArch, loader);
            return abi;
        }
        UnsatisfiedLinkError error = new UnsatisfiedLinkError("OrvexInterface: no library of "
                + "this app's ABI could be loaded (os.arch " + osArch + "); tried:" + tried);
        error.initCause(first);
        throw error;
    }

    private static void loadJniLibrary(String abi, String osArch, Loader loader) {
        try {
            loader.load(jniLibrary(abi));
        } catch (UnsatisfiedLinkError error) {
            UnsatisfiedLinkError named = new UnsatisfiedLinkError("OrvexInterface: loaded "
                    + System.mapLibraryName(library(abi)) + " for ABI " + abi + " (os.arch "
                    + osArch + ") but not its JNI library " + System.mapLibraryName(jniLibrary(abi))
                    + ": " + error.getMessage());
            named.initCause(error);
            throw named;
        }
    }

    /**
     * @return the ABIs in the order they are tried: arm64-v8a first when {@code os.arch} names a
     *     64-bit machine ("aarch64", "x86_64"), armeabi-v7a first for any other ("armv7l",
     *     "armv8l", "i686"), then the other Arm ABI, then the desktop build
     */
    static String[] abis(String osArch) {
        boolean bits64 = osArch.contains("64");
        return bits64 ? new String[] {ARM64, ARM32, HOST} : new String[] {ARM32, ARM64, HOST};
    }

    /** @return the name loadLibrary takes for the library of an ABI */
    static String library(String abi) {
        return abi.equals(HOST) ? LIBRARY : LIBRARY + "_" + abi;
    }

    /** @return the name loadLibrary takes for the JNI library of an ABI */
    static String jniLibrary(String abi) {
        return abi.equals(HOST) ? JNI_LIBRARY : JNI_LIBRARY + "_" + abi;
    }
}
