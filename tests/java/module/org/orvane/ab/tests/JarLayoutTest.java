package org.orvane.ab.tests;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertNotNull;
import static org.junit.jupiter.api.Assertions.assertTrue;

import java.lang.module.ModuleDescriptor;
import java.lang.module.ModuleFinder;
import java.lang.module.ModuleReference;
import java.nio.file.Path;
import java.util.Set;
import java.util.jar.JarFile;
import org.junit.jupiter.api.Test;
import org.orvane.ab.NativeLibrary;

/** The jar as a module and as a carrier of natives, read as the JVM and a build tool see it. */
class JarLayoutTest {
    private static Path jar() {
        return Path.of(System.getProperty("orvane.abJar"));
    }

    @Test
    void theJarIsTheModuleOrgOrvaneAbOfTheProjectsVersion() {
        Set<ModuleReference> modules = ModuleFinder.of(jar()).findAll();
        assertEquals(1, modules.size());
        ModuleDescriptor module = modules.iterator().next().descriptor();
        assertEquals("org.orvane.ab", module.name());
        assertEquals(System.getProperty("orvane.version"), module.rawVersion().orElseThrow());
        assertEquals(Set.of("org.orvane.ab"),
                module.exports().stream().map(ModuleDescriptor.Exports::source).collect(java.util.stream.Collectors.toSet()));
        assertTrue(module.packages().contains("org.orvane.ab.internal"), "the loader is in the module, not exported");
    }

    @Test
    void theNativesLieWhereTheLoaderLooks() throws Exception {
        try (JarFile file = new JarFile(jar().toFile())) {
            assertNotNull(file.getEntry(NativeLibrary.bundledResource()));
            assertEquals("org/orvane/ab/native/linux-x86_64/libOrvaneABLibrary.so", NativeLibrary.bundledResource());
            assertNotNull(file.getEntry("org/orvane/ab/native/linux-x86_64/export-gamma-thresholds.txt"));
            // The class the library's exports are named after travels as data:
            // a module may not hold the unnamed package.
            assertNotNull(file.getEntry("org/orvane/ab/internal/ABConnectionJNI.class.bin"));
            assertEquals(null, file.getEntry("ABConnectionJNI.class"));
            if (Boolean.getBoolean("orvane.expectWindowsNative")) {
                assertNotNull(file.getEntry("org/orvane/ab/native/windows-x86_64/OrvaneABLibrary.dll"));
                assertNotNull(file.getEntry("org/orvane/ab/native/windows-x86_64/export-gamma-thresholds.txt"));
            }
        }
    }
}
