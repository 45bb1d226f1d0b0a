import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertFalse;
import static org.junit.jupiter.api.Assertions.assertTrue;

import java.nio.file.Files;
import java.nio.file.Path;
import java.util.stream.Stream;
import org.junit.jupiter.api.AfterEach;
import org.junit.jupiter.api.DisplayName;
import org.junit.jupiter.api.Named;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.api.io.TempDir;
import org.junit.jupiter.params.ParameterizedTest;
import org.junit.jupiter.params.provider.Arguments;
import org.junit.jupiter.params.provider.CsvSource;
import org.junit.jupiter.params.provider.MethodSource;

/** create, attach, release and the rule for calls made while an image is missing. */
class ConnectionTest {
    @TempDir Path dir;

    @AfterEach
    void release() {
        ABConnectionJNI.release();
    }

    @Test
    @DisplayName("create 16 x 16 with fresh names succeeds and leaves B empty")
    void createLeavesBEmpty() {
        assertTrue(Names.fresh().create(16, 16));
        assertTrue(ABConnectionJNI.imageBIsEmpty());
        assertTrue(ABConnectionJNI.tryLock(0));
        ABConnectionJNI.unlock();
    }

    @Test
    @DisplayName("a second create destroys the first pair and builds the new one")
    void secondCreateReplacesThePair() throws Exception {
        assertTrue(Names.fresh().create(16, 16));
        assertTrue(Names.fresh().create(32, 16));
        ABConnectionJNI.saveA(dir.resolve("a.dump").toString());
        assertEquals(Dump.SIZE_FIELD + Dump.blockSize(32, 16), Files.size(dir.resolve("a.dump")));
    }

    static Stream<Arguments> unattachedConnections() {
        return Stream.of(
                Arguments.of(Named.of("after release", (Runnable) () -> {
                    assertTrue(Names.fresh().create(16, 16));
                    ABConnectionJNI.release();
                })),
                Arguments.of(Named.of("after attach to names of which none exists", (Runnable) () ->
                        assertFalse(ABConnectionJNI.attach("orvaneTest.none.A", Names.MUTEX_A, "orvaneTest.none.B",
                                "orvaneTest.none.B.lock")))),
                Arguments.of(Named.of("after create with a width that is not a multiple of 16", (Runnable) () ->
                        assertFalse(Names.fresh().create(17, 16)))),
                Arguments.of(Named.of("after create with a null mapping name", (Runnable) () ->
                        assertFalse(ABConnectionJNI.create(16, 16, null, "orvaneTest.b", "orvaneTest.b.lock")))),
                Arguments.of(Named.of("after create with a null mutex name", (Runnable) () -> {
                    Names names = Names.fresh();
                    assertFalse(ABConnectionJNI.create(16, 16, names.mappingA(), names.mappingB(), null));
                })),
                Arguments.of(Named.of("after attach with a null name", (Runnable) () ->
                        assertFalse(ABConnectionJNI.attach("orvaneTest.a", null, "orvaneTest.b", "orvaneTest.b.lock")))));
    }

    @ParameterizedTest(name = "{0}, every method follows the not-attached rule")
    @MethodSource("unattachedConnections")
    void followsTheNotAttachedRule(Runnable makeUnattached) throws Exception {
        Path dump = new Dump(16, 16).write(dir.resolve("in.dump"));
        makeUnattached.run();

        assertFalse(ABConnectionJNI.imageBIsEmpty());
        assertFalse(ABConnectionJNI.tryLock(0));
        ABConnectionJNI.unlock();
        ABConnectionJNI.clearA();
        assertEquals(0.0f, ABConnectionJNI.unionImages(0.05f, 1, 64));
        ABConnectionJNI.saveA(dir.resolve("a.dump").toString());
        assertFalse(ABConnectionJNI.loadToB(dump.toString()));
        assertFalse(ABConnectionJNI.loadToBAndSaveToBMP(dump.toString(), dir.resolve("b.bmp").toString()));
        assertFalse(Files.exists(dir.resolve("a.dump")));
        assertFalse(Files.exists(dir.resolve("b.bmp")));
    }

    @Test
    @DisplayName("a freshly loaded library holds no images: every method follows the not-attached rule")
    void freshLibraryIsNotAttached() throws Exception {
        Child.Outcome outcome = Child.run("imageBIsEmpty", "tryLock|0", "unlock", "clearA", "unionImages|0.05|1|64",
                "saveA|" + dir.resolve("a.dump"), "loadToB|" + dir.resolve("missing.dump"), "release");
        assertEquals(0, outcome.exitCode(), outcome.stderr());
        assertEquals("false", outcome.result("imageBIsEmpty"));
        assertEquals("false", outcome.result("tryLock"));
        assertEquals("0.0", outcome.result("unionImages"));
        assertEquals("false", outcome.result("loadToB"));
        assertFalse(Files.exists(dir.resolve("a.dump")));
    }

    @ParameterizedTest(name = "create {0} x {1} is refused")
    @CsvSource({"0, 16", "16, 0", "17, 16", "16, 24", "-16, 16", "65536, 65536", "-2147483648, 16"})
    void refusesUnusableDimensions(int width, int height) {
        assertFalse(Names.fresh().create(width, height));
        assertFalse(ABConnectionJNI.imageBIsEmpty());
    }

    static Stream<Arguments> callsWithANullPath() {
        return Stream.of(
                Arguments.of(Named.of("loadToB(null)", (ThrowingCall) (dump, bmp) ->
                        assertFalse(ABConnectionJNI.loadToB(null)))),
                Arguments.of(Named.of("loadToBAndSaveToBMP(null, bmp)", (ThrowingCall) (dump, bmp) ->
                        assertFalse(ABConnectionJNI.loadToBAndSaveToBMP(null, bmp)))),
                Arguments.of(Named.of("loadToBAndSaveToBMP(dump, null)", (ThrowingCall) (dump, bmp) ->
                        assertFalse(ABConnectionJNI.loadToBAndSaveToBMP(dump, null)))));
    }

    @Test
    @DisplayName("loadToB of a path holding a NUL character fails like a missing file and marks B not empty")
    void loadToBOfAPathNamingNoFileCountsAsAttempted() throws Exception {
        assertTrue(Names.fresh().create(16, 16));
        Path dump = new Dump(16, 16).write(dir.resolve("in.dump"));
        // The operating system would stop at the NUL and open in.dump instead.
        assertFalse(ABConnectionJNI.loadToB(dump + "\0.ignored"));
        assertFalse(ABConnectionJNI.imageBIsEmpty());
    }

    @Test
    @DisplayName("loadToBAndSaveToBMP with a BMP path holding a NUL character loads but writes no picture")
    void bmpPathNamingNoFileWritesNothing() throws Exception {
        assertTrue(Names.fresh().create(16, 16));
        Path dump = new Dump(16, 16).write(dir.resolve("in.dump"));
        Path bmp = dir.resolve("b.bmp");
        assertTrue(ABConnectionJNI.loadToBAndSaveToBMP(dump.toString(), bmp + "\0.ignored"));
        assertFalse(Files.exists(bmp));
    }

    @Test
    @DisplayName("loadToBAndSaveToBMP with a dump path holding a NUL character fails the load but writes B's picture")
    void dumpPathNamingNoFileStillWritesThePicture() throws Exception {
        assertTrue(Names.fresh().create(16, 16));
        Path bmp = dir.resolve("b.bmp");
        assertFalse(ABConnectionJNI.loadToBAndSaveToBMP(dir.resolve("in.dump") + "\0.ignored", bmp.toString()));
        assertEquals(822, Files.size(bmp));
    }

    interface ThrowingCall {
        void call(String dump, String bmp) throws Exception;
    }

    @ParameterizedTest(name = "{0} returns false and leaves B untouched")
    @MethodSource("callsWithANullPath")
    void unusablePathLeavesBUntouched(ThrowingCall call) throws Exception {
        assertTrue(Names.fresh().create(16, 16));
        Path dump = new Dump(16, 16).write(dir.resolve("in.dump"));
        Path bmp = dir.resolve("b.bmp");
        call.call(dump.toString(), bmp.toString());
        // Any load attempt would have set isEmpty to 0.
        assertTrue(ABConnectionJNI.imageBIsEmpty());
        assertFalse(Files.exists(bmp));
    }

    @ParameterizedTest(name = "saveA({0}) writes nothing")
    @MethodSource("unusableSavePaths")
    void saveAToAnUnusablePathWritesNothing(String path) throws Exception {
        assertTrue(Names.fresh().create(16, 16));
        ABConnectionJNI.saveA(path == null ? null : dir + "/" + path);  // Path would refuse the NUL
        try (Stream<Path> entries = Files.list(dir)) {
            assertEquals(0, entries.count());
        }
    }

    static Stream<String> unusableSavePaths() {
        return Stream.of(null, "a.dump\0.old", "missing/a.dump");
    }
}
