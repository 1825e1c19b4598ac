package dev.orvexinterface;

/**
 * Loads the native library and then the JNI library, for the ABI of the running VM.
 *
 * <p>The library comes first: Android before API 23 does not look in the app's library folder
 * for a library's dependencies, so the JNI library's dependency must already be loaded, by name.
 */
final class NativeLibraries {
    /** Loads one library by name, as {@link System#loadLibrary} does; replaceable in tests. */
    interface Loader {
        void load(String name);
    }

    private NativeLibraries() {}

    static void load() {
        load(System.getProperty("os.arch", ""), new Loader() {
            @Override
            public void load(String name) {
                System.loadLibrary(name);
            }
        });
    }

    static void load(String osArch, Loader loader) {
        String abi = abi(osArch);
        for (String name : names(abi)) {
            try {
                loader.load(name);
            } catch (UnsatisfiedLinkError error) {
                UnsatisfiedLinkError named = new UnsatisfiedLinkError("OrvexInterface: cannot load "
                        + System.mapLibraryName(name) + " for ABI " + abi + " (os.arch " + osArch
                        + "): " + error.getMessage());
                named.initCause(error);
                throw named;
            }
        }
    }

    /**
     * @return the Android ABI of an Arm VM's {@code os.arch} ("aarch64": arm64-v8a; "arm",
     *     "armv7l", "armv8l": armeabi-v7a), or "host" for any other, which loads the host build
     */
    static String abi(String osArch) {
        if (osArch.equals("aarch64") || osArch.equals("arm64")) {
            return "arm64-v8a";
        }
        if (osArch.startsWith("arm")) {
            return "armeabi-v7a";
        }
        return "host";
    }

    /** @return the library and then the JNI library of an ABI, by the names loadLibrary takes */
    static String[] names(String abi) {
        String suffix = abi.equals("host") ? "" : "_" + abi;
        return new String[] {"OrvexInterface" + suffix, "OrvexInterfaceJni" + suffix};
    }
}
