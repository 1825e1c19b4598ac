package dev.orvexinterface;

import static org.junit.jupiter.api.Assertions.assertThrows;
import static org.junit.jupiter.api.Assertions.assertTrue;

import org.junit.jupiter.api.Tag;
import org.junit.jupiter.api.Test;

/**
 * Runs in a JVM of its own whose java.library.path holds no library of the VM's ABI (it is empty,
 * or holds the other ABI's libraries): the first call must fail with an error that names every
 * file tried.
 */
@Tag("missing-library")
class MissingLibraryTest {
    @Test
    void theErrorNamesEveryFileTried() {
        UnsatisfiedLinkError error = assertThrows(UnsatisfiedLinkError.class,
                OrvexInterface::stopUploadPortData);
        String osArch = System.getProperty("os.arch");
        for (String abi : NativeLibraries.abis(osArch)) {
            String file = System.mapLibraryName(NativeLibraries.library(abi));
            assertTrue(error.getMessage().contains(file + ": "), error.getMessage());
        }
        assertTrue(error.getMessage().contains("os.arch " + osArch), error.getMessage());
        System.out.println("the error: " + error.getMessage());
    }
}
