package dev.orvexinterface;

import static org.junit.jupiter.api.Assertions.assertThrows;
import static org.junit.jupiter.api.Assertions.assertTrue;

import org.junit.jupiter.api.Tag;
import org.junit.jupiter.api.Test;

/**
 * Runs in a JVM of its own whose java.library.path holds neither library: the first call must
 * fail with an error that names the file it looked for and the ABI.
 */
@Tag("missing-library")
class MissingLibraryTest {
    @Test
    void aMissingLibraryNamesTheFileAndTheAbi() {
        UnsatisfiedLinkError error = assertThrows(UnsatisfiedLinkError.class,
                OrvexInterface::stopUploadPortData);
        String abi = NativeLibraries.abi(System.getProperty("os.arch"));
        String file = System.mapLibraryName(NativeLibraries.names(abi)[0]);
        assertTrue(error.getMessage().contains(file), error.getMessage());
        assertTrue(error.getMessage().contains("ABI " + abi), error.getMessage());
    }
}
