package org.orvane.ab.tests;

import static org.junit.jupiter.api.Assertions.assertArrayEquals;
import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertFalse;
import static org.junit.jupiter.api.Assertions.assertThrows;
import static org.junit.jupiter.api.Assertions.assertTrue;
import static org.junit.jupiter.api.Assumptions.assumeFalse;

import java.io.IOException;
import java.nio.file.Files;
import java.nio.file.Path;
import java.nio.file.attribute.PosixFilePermissions;
import java.time.Duration;
import java.util.Arrays;
import java.util.stream.Stream;
import org.junit.jupiter.api.AfterEach;
import org.junit.jupiter.api.BeforeEach;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.api.io.TempDir;
import org.junit.jupiter.params.ParameterizedTest;
import org.junit.jupiter.params.provider.Arguments;
import org.junit.jupiter.params.provider.MethodSource;
import org.orvane.ab.ABSession;
import org.orvane.ab.DumpFile;
import org.orvane.ab.ImageBLock;
import org.orvane.ab.ImageFileException;
import org.orvane.ab.ImageFileException.Reason;

/**
 * saveA, loadToB and the BMP export throw an ImageFileException naming the
 * path and the reason whenever the file was not written or not loaded, and
 * only then; the library itself reports none of these.
 */
class FileFailureTest {
    private static final int W = 32;
    private static final int H = 16;

    @TempDir
    Path dir;
    private ABSession session;

    @BeforeEach
    void open() throws IOException {
        session = ABSession.create(W, H, TestImages.freshNames());
    }

    @AfterEach
    void close() {
        session.close();
    }

    private static boolean isRoot() {
        return "root".equals(System.getProperty("user.name"));
    }

    /** A file that is not a dump B can load, what is wrong with it, and the reason to expect. */
    static Stream<Arguments> unloadableDumps() throws IOException {
        long size = TestImages.blockSize(W, H);
        byte[] good = new TestImages.Dump(W, H).fileBytes();
        byte[] malformed = good.clone();
        malformed[8] = 48;          // width 48 x height 16 has another block size
        byte[] unusable = good.clone();
        unusable[8] = 7;            // width 7 is no multiple of 16
        return Stream.of(
                Arguments.of("missing", null, Reason.MISSING),
                Arguments.of("in-missing-dir/x.dump", null, Reason.NO_SUCH_DIRECTORY),
                Arguments.of("empty", new byte[0], Reason.TOO_SHORT),
                Arguments.of("size-field-only", Arrays.copyOf(good, 8), Reason.TOO_SHORT),
                Arguments.of("cut-short", Arrays.copyOf(good, (int) size), Reason.TOO_SHORT),
                Arguments.of("other-image", new TestImages.Dump(16, 16).fileBytes(), Reason.WRONG_SIZE),
                Arguments.of("transposed", new TestImages.Dump(16, 32).fileBytes(), Reason.WRONG_SIZE),
                Arguments.of("other-dimensions", malformed, Reason.MALFORMED),
                Arguments.of("unusable-dimensions", unusable, Reason.MALFORMED));
    }

    @ParameterizedTest(name = "{0}: {2}")
    @MethodSource("unloadableDumps")
    void aDumpThatCannotBeLoadedIsReported(String name, byte[] content, Reason reason) throws Exception {
        Path dump = dir.resolve(name);
        if (content != null) Files.write(dump, content);
        try (ImageBLock b = session.lockB(Duration.ofSeconds(5))) {
            ImageFileException load = assertThrows(ImageFileException.class, () -> b.loadToB(dump));
            assertEquals(reason, load.reason(), load.getMessage());
            assertEquals(dump, load.path());
            assertTrue(load.getMessage().startsWith(dump + ": " + reason.phrase()), load.getMessage());
            // B was left alone: still empty.
            assertTrue(b.imageBIsEmpty());

            // A picture may be made of any dump of B's block size, whatever its dimensions.
            if (name.equals("transposed")) return;
            Path bmp = dir.resolve(name.replace('/', '_') + ".bmp");
            ImageFileException export = assertThrows(ImageFileException.class,
                    () -> b.loadToBAndSaveToBMP(dump, bmp));
            assertEquals(reason, export.reason(), export.getMessage());
            assertFalse(Files.exists(bmp));
        }
    }

    @Test
    void aSavedDumpLoadsAndExports() throws Exception {
        Path dump = dir.resolve("a.dump");
        session.saveA(dump);
        assertEquals(8 + TestImages.blockSize(W, H), Files.size(dump));
        // Saving over an existing dump is a success too.
        session.saveA(dump);
        try (ImageBLock b = session.lockB(Duration.ofSeconds(5))) {
            b.loadToB(dump);
            assertFalse(b.imageBIsEmpty());
            Path bmp = dir.resolve("a.bmp");
            b.loadToBAndSaveToBMP(dump, bmp);
            assertEquals(54 + W * H * 3, Files.size(bmp));
            // Writing over an existing picture is a success too.
            b.loadToBAndSaveToBMP(dump, bmp);
        }
        assertEquals(W, DumpFile.check(dump).width());
    }

    @Test
    void saveAIntoNoSuchDirectory() {
        Path dump = dir.resolve("no/such/dir/a.dump");
        ImageFileException e = assertThrows(ImageFileException.class, () -> session.saveA(dump));
        assertEquals(Reason.NO_SUCH_DIRECTORY, e.reason());
        assertTrue(e.getMessage().contains(dump.toString()), e.getMessage());
        assertFalse(Files.exists(dump.getParent()));
    }

    @Test
    void saveABelowAFileOrOntoADirectory() throws IOException {
        Path file = Files.writeString(dir.resolve("plain"), "x");
        assertEquals(Reason.NOT_A_DIRECTORY,
                assertThrows(ImageFileException.class, () -> session.saveA(file.resolve("a.dump"))).reason());
        Path directory = Files.createDirectory(dir.resolve("d"));
        assertEquals(Reason.IS_A_DIRECTORY,
                assertThrows(ImageFileException.class, () -> session.saveA(directory)).reason());
    }

    @Test
    void saveAAndTheBmpIntoAnUnwritableDirectory() throws Exception {
        assumeFalse(isRoot(), "root may write anywhere");
        Path dump = dir.resolve("a.dump");
        session.saveA(dump);
        Path locked = Files.createDirectory(dir.resolve("locked"));
        Files.setPosixFilePermissions(locked, PosixFilePermissions.fromString("r-x------"));
        try {
            ImageFileException save = assertThrows(ImageFileException.class,
                    () -> session.saveA(locked.resolve("a.dump")));
            assertEquals(Reason.UNWRITABLE, save.reason());
            try (ImageBLock b = session.lockB(Duration.ofSeconds(5))) {
                Path bmp = locked.resolve("a.bmp");
                ImageFileException export = assertThrows(ImageFileException.class,
                        () -> b.loadToBAndSaveToBMP(dump, bmp));
                assertEquals(Reason.UNWRITABLE, export.reason());
                assertEquals(bmp, export.path());
            }
        } finally {
            Files.setPosixFilePermissions(locked, PosixFilePermissions.fromString("rwx------"));
        }
    }

    @Test
    void aReadOnlyExistingPictureIsNotReportedAsWritten() throws Exception {
        assumeFalse(isRoot(), "root may write anywhere");
        Path dump = dir.resolve("a.dump");
        session.saveA(dump);
        Path bmp = Files.write(dir.resolve("old.bmp"), new byte[] {1, 2, 3});
        Files.setPosixFilePermissions(bmp, PosixFilePermissions.fromString("r--------"));
        try (ImageBLock b = session.lockB(Duration.ofSeconds(5))) {
            ImageFileException e = assertThrows(ImageFileException.class, () -> b.loadToBAndSaveToBMP(dump, bmp));
            assertEquals(bmp, e.path());
            assertEquals(Reason.UNWRITABLE, e.reason(), e.getMessage());
            assertArrayEquals(new byte[] {1, 2, 3}, Files.readAllBytes(bmp));
        }
    }

    @Test
    void aBmpIntoNoSuchDirectory() throws Exception {
        Path dump = dir.resolve("a.dump");
        session.saveA(dump);
        Path bmp = dir.resolve("missing/a.bmp");
        try (ImageBLock b = session.lockB(Duration.ofSeconds(5))) {
            ImageFileException e = assertThrows(ImageFileException.class, () -> b.loadToBAndSaveToBMP(dump, bmp));
            assertEquals(Reason.NO_SUCH_DIRECTORY, e.reason());
            assertEquals(bmp, e.path());
        }
    }

    @Test
    void theDumpReaderNamesWhatIsWrongToo() throws IOException {
        Path shortDump = Files.write(dir.resolve("short"), new byte[5]);
        assertEquals(Reason.TOO_SHORT, assertThrows(ImageFileException.class,
                () -> DumpFile.read(shortDump)).reason());
        assertEquals(Reason.MISSING, assertThrows(ImageFileException.class,
                () -> DumpFile.readState(dir.resolve("none"))).reason());
        assertEquals(Reason.WRONG_SIZE, assertThrows(ImageFileException.class,
                () -> DumpFile.check(new TestImages.Dump(16, 16).write(dir.resolve("s")), 5)).reason());
    }
}
