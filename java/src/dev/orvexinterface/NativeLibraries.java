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
 *
 * <p>When none loads, most of the failures only say that a file is missing, which is true of
 * every ABI the installer did not pick; so the error leads with the failure that tells most (see
 * {@link Failure}), with what to do about it, and names every file tried after it.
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

    /**
     * What a failure tells of why the app's libraries did not load, from least to most. The error
     * leads with the one that tells most, the first tried among equals, and has it as its cause.
     */
    enum Failure {
        /** No file of that name: so it is for every ABI the installer did not pick. */
        NOT_FOUND("no library of this app's ABI was found",
                "Package the libraries of the app's ABI with the app (on a desktop VM, put the "
                        + "desktop build on java.library.path)."),
        /** The file is there but the VM refuses it: built for another ABI, or lacks a dependency. */
        UNLOADABLE("%s of ABI %s is there but could not be loaded",
                "Package the libraries built for the ABI this VM runs, with what they depend on."),
        /** The file is loaded already, so it suits this VM: only the class loader is wrong. */
        OTHER_CLASS_LOADER("%s of ABI %s is loaded already, by another class loader",
                "The native library can be loaded by one class loader per process: load the "
                        + "binding's classes from one class loader, e.g. the app's."),
        /** The library loaded, so its ABI is the app's, and no other ABI is tried. */
        JNI_LIBRARY("%s of ABI %s could not be loaded, though its library was",
                "Package the JNI library of the same build and ABI beside the library.");

        private final String lead;
        final String advice;

        Failure(String lead, String advice) {
            this.lead = lead;
            this.advice = advice;
        }

        /** @return the kind of failure of loading library {@code name}, read from its message */
        static Failure of(String name, UnsatisfiedLinkError error) {
            String message = String.valueOf(error.getMessage());
            // The JDK's "no NAME in java.library.path: ..."; Android's
            // "<class loader> couldn't find "libNAME.so"". A missing dependency is not this.
            if (message.startsWith("no " + name + " in ")
                    || message.contains("couldn't find \"" + System.mapLibraryName(name) + "\"")) {
                return NOT_FOUND;
            }
            // The JDK's "Native Library PATH already loaded in another classloader"; Android's
            // "Shared library "PATH" already opened by ClassLoader 0x...; can't open in ...".
            if (message.contains("already loaded in another classloader")
                    || message.contains("already opened by ClassLoader")) {
                return OTHER_CLASS_LOADER;
            }
            return UNLOADABLE;
        }
    }

    /** One library that failed to load, and why. */
    private static final class Failed {
        final Failure failure;
        final String abi;
        final String name;
        final UnsatisfiedLinkError error;

        Failed(Failure failure, String abi, String name, UnsatisfiedLinkError error) {
            this.failure = failure;
            this.abi = abi;
            this.name = name;
            this.error = error;
        }
    }

    /** @return the ABI whose libraries were loaded */
    static String load(String osArch, Loader loader) {
        StringBuilder tried = new StringBuilder();
        Failed lead = null;
        for (String abi : abis(osArch)) {
            String library = library(abi);
            try {
                loader.load(library);
            } catch (UnsatisfiedLinkError error) {
                Failure failure = Failure.of(library, error);
                tried.append(line(library, error.getMessage()));
                if (lead == null || failure.compareTo(lead.failure) > 0) {
                    lead = new Failed(failure, abi, library, error);
                }
                continue;
            }
            tried.append(line(library, "loaded"));
            try {
                loader.load(jniLibrary(abi));
            } catch (UnsatisfiedLinkError error) {
                tried.append(line(jniLibrary(abi), error.getMessage()));
                throw error(new Failed(Failure.JNI_LIBRARY, abi, jniLibrary(abi), error), osArch,
                        tried);
            }
            return abi;
        }
        throw error(lead, osArch, tried);
    }

    private static String line(String name, String reason) {
        return "\n  " + System.mapLibraryName(name) + ": " + reason;
    }

    /** @return the error that leads with the failure, then names every file tried */
    private static UnsatisfiedLinkError error(Failed lead, String osArch, StringBuilder tried) {
        String message = "OrvexInterface: "
                + String.format(lead.failure.lead, System.mapLibraryName(lead.name), lead.abi)
                + " (os.arch " + osArch + ")"
                // Every line below says "not found": one would say no more.
                + (lead.failure == Failure.NOT_FOUND ? "" : ": " + lead.error.getMessage())
                + ". " + lead.failure.advice + " Tried:" + tried;
        UnsatisfiedLinkError error = new UnsatisfiedLinkError(message);
        error.initCause(lead.error);
        return error;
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
