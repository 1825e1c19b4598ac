package dev.orvexinterface;

import static org.junit.jupiter.api.Assertions.assertThrows;
import static org.junit.jupiter.api.Assertions.assertTrue;

import java.io.File;
import org.junit.jupiter.api.Tag;
import org.junit.jupiter.api.Test;

/**
 * Runs in a JVM of its own whose java.library.path holds no library of the VM's ABI: it is empty,
 * or holds the other ABI's libraries, as an APK built for the other ABI would. The first call
 * must fail with an error that leads with the failure that tells most (the other ABI's library
 * refused by the VM, else "not found"), has it as its cause and names every file tried.
 */
@Tag("missing-library")
class MissingLibraryTest {
    @Test
    void theErrorLeadsWithWhatTellsMostAndNamesEveryFileTried() {
        UnsatisfiedLinkError error = assertThrows(UnsatisfiedLinkError.class,
                OrvexInterface::stopUploadPortData);
        System.out.println("the error: " + error.getMessage());
        String osArch = System.getProperty("os.arch");
        String[] abis = NativeLibraries.abis(osArch);
        for (String abi : abis) {
            String file = System.mapLibraryName(NativeLibraries.library(abi));
            assertTrue(error.getMessage().contains("\n  " + file + ": "), error.getMessage());
        }
        String lead = error.getMessage().split(" Tried:", 2)[0];
        assertTrue(lead.contains("(os.arch " + osArch + ")"), lead);
        String cause = error.getCause().getMessage();
        String present = presentLibrary(abis);
        if (present == null) {
            assertTrue(lead.startsWith("OrvexInterface: no library of this app's ABI was found"),
                    lead);
            assertTrue(cause.startsWith("no " + NativeLibraries.library(abis[0]) + " in "), cause);
        } else {
            assertTrue(lead.startsWith("OrvexInterface: " + present + " of ABI "), lead);
            assertTrue(lead.contains("wrong ELF class"), lead);
            assertTrue(cause.contains(present) && cause.contains("wrong ELF class"), cause);
        }
    }

    /** @return the file name of the library on java.library.path, or null when there is none */
    private static String presentLibrary(String[] abis) {
        for (String dir : System.getProperty("java.library.path").split(File.pathSeparator)) {
            for (String abi : abis) {
                String file = System.mapLibraryName(NativeLibraries.library(abi));
                if (!dir.isEmpty() && new File(dir, file).isFile()) {
                    return file;
                }
            }
        }
        return null;
    }
}
