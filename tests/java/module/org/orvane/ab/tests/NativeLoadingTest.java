package org.orvane.ab.tests;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertTrue;

import java.io.IOException;
import java.io.OutputStream;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Path;
import java.nio.file.attribute.PosixFilePermissions;
import java.util.ArrayList;
import java.util.List;
import java.util.concurrent.TimeUnit;
import java.util.stream.Stream;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.api.io.TempDir;
import org.orvane.ab.NativeLibrary;

/**
 * How the jar finds its native library, each case in JVMs of their own
 * started with the jar alone on the class path and no java.library.path.
 */
class NativeLoadingTest {
    @TempDir
    Path dir;

    /** A JVM running LoadChild with these system properties, its output collected. */
    private static Process start(List<String> properties, boolean waitForStdin) throws IOException {
        List<String> command = new ArrayList<>();
        command.add(Path.of(System.getProperty("java.home"), "bin", "java").toString());
        command.addAll(properties);
        command.add("-cp");
        command.add(System.getProperty("orvane.moduleClasspath"));
        command.add(LoadChild.class.getName());
        if (waitForStdin) command.add("wait-for-stdin");
        ProcessBuilder builder = new ProcessBuilder(command).redirectError(ProcessBuilder.Redirect.INHERIT);
        // The sanitizer runtime some builds preload is inherited with the environment.
        return builder.start();
    }

    private static String outputOf(Process process) throws Exception {
        String out = new String(process.getInputStream().readAllBytes(), StandardCharsets.UTF_8).strip();
        assertTrue(process.waitFor(60, TimeUnit.SECONDS));
        assertEquals(0, process.exitValue(), out);
        return out;
    }

    @Test
    void twoJvmsExtractingAtOnceBothLoadTheSameFile() throws Exception {
        Path cache = dir.resolve("cache");
        List<Process> racers = new ArrayList<>();
        for (int i = 0; i < 2; i++) racers.add(start(List.of("-Dorvane.ab.cacheDir=" + cache), true));
        // Both JVMs are up and blocked on stdin; let them go together.
        Thread.sleep(500);
        for (Process racer : racers) {
            try (OutputStream in = racer.getOutputStream()) {
                in.write('\n');
            }
        }
        List<String> results = new ArrayList<>();
        for (Process racer : racers) results.add(outputOf(racer));
        assertTrue(results.get(0).startsWith("loaded " + cache), results.get(0));
        assertEquals(results.get(0), results.get(1));

        // One library under its hash, private, and no temporary file left.
        Path library = Path.of(results.get(0).substring("loaded ".length()));
        try (Stream<Path> files = Files.walk(cache)) {
            assertEquals(List.of(library), files.filter(Files::isRegularFile).toList());
        }
        assertEquals("rwx------", PosixFilePermissions.toString(Files.getPosixFilePermissions(cache)));
        assertEquals("rwx------", PosixFilePermissions.toString(Files.getPosixFilePermissions(library.getParent())));
        assertTrue(library.getParent().getFileName().toString().matches("[0-9a-f]{64}"));

        // A file swapped in under the hash is found out and replaced before it is loaded.
        Files.write(library, new byte[] {0x7f, 'E', 'L', 'F'});
        assertEquals(results.get(0), outputOf(start(List.of("-Dorvane.ab.cacheDir=" + cache), false)));
        assertTrue(Files.size(library) > 4);
    }

    @Test
    void aCacheOthersCanWriteIsRefusedAndTheErrorNamesEverythingTried() throws Exception {
        Path open = Files.createDirectory(dir.resolve("open"));
        Files.setPosixFilePermissions(open, PosixFilePermissions.fromString("rwxrwxrwx"));
        String out = outputOf(start(List.of("-Dorvane.ab.cacheDir=" + open,
                "-Dorvane.ab.library=" + dir.resolve("no-such.so")), false));
        assertTrue(out.startsWith("failed cannot load the native library OrvaneABLibrary for linux-x86_64"), out);
        assertTrue(out.contains("-Dorvane.ab.library=" + dir.resolve("no-such.so") + ": no such file"), out);
        assertTrue(out.contains("bundled " + NativeLibrary.bundledResource() + " extracted under " + open), out);
        assertTrue(out.contains("not private to this user"), out);
        assertTrue(out.contains("System.loadLibrary(\"OrvaneABLibrary\") on java.library.path="), out);
    }

    @Test
    void aLibraryOfTheUsersOwnComesFirst() throws Exception {
        // The library a previous JVM extracted serves as "the user's own".
        Path cache = dir.resolve("cache");
        String extracted = outputOf(start(List.of("-Dorvane.ab.cacheDir=" + cache), false));
        Path own = Files.copy(Path.of(extracted.substring("loaded ".length())), dir.resolve("libmine.so"));
        assertEquals("loaded " + own, outputOf(start(List.of("-Dorvane.ab.cacheDir=" + dir.resolve("unused"),
                "-Dorvane.ab.library=" + own), false)));
        assertTrue(Files.notExists(dir.resolve("unused")), "nothing was extracted");
    }
}
