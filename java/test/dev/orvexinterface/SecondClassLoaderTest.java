package dev.orvexinterface;

import static org.junit.jupiter.api.Assertions.assertInstanceOf;
import static org.junit.jupiter.api.Assertions.assertNotSame;
import static org.junit.jupiter.api.Assertions.assertThrows;
import static org.junit.jupiter.api.Assertions.assertTrue;

import java.lang.reflect.InvocationTargetException;
import java.net.URL;
import java.net.URLClassLoader;
import org.junit.jupiter.api.Test;

/**
 * The binding's classes loaded again by a second class loader, after this test's class loader
 * loaded the libraries: the VM lets one class loader per process have a native library, so the
 * second one fails, and its error must say so first. The test loads the libraries itself before
 * it starts, and the failed load leaves nothing loaded, so it runs with the calls without state.
 */
class SecondClassLoaderTest {
    @Test
    void theErrorLeadsWithTheOtherClassLoader() throws Exception {
        OrvexInterface.stopUploadPortData();
        URL jar = OrvexInterface.class.getProtectionDomain().getCodeSource().getLocation();
        // The platform class loader as parent: it knows none of the binding's classes.
        try (URLClassLoader second = new URLClassLoader(new URL[] {jar},
                ClassLoader.getPlatformClassLoader())) {
            Class<?> binding = Class.forName(OrvexInterface.class.getName(), true, second);
            assertNotSame(OrvexInterface.class, binding);
            InvocationTargetException thrown = assertThrows(InvocationTargetException.class,
                    () -> binding.getMethod("stopUploadPortData").invoke(null));
            UnsatisfiedLinkError error =
                    assertInstanceOf(UnsatisfiedLinkError.class, thrown.getCause());
            System.out.println("the error: " + error.getMessage());
            String lead = error.getMessage().split("\n", 2)[0];
            assertTrue(lead.contains("already loaded in another classloader"), lead);
            assertTrue(lead.contains("one class loader per process"), lead);
            assertTrue(error.getCause().getMessage().contains(
                    "already loaded in another classloader"), String.valueOf(error.getCause()));
        }
    }
}
