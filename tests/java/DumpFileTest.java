import static org.junit.jupiter.api.Assertions.assertArrayEquals;
import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertFalse;
import static org.junit.jupiter.api.Assertions.assertTrue;

import java.io.IOException;
import java.nio.file.Files;
import java.nio.file.Path;
import java.util.Arrays;
import java.util.List;
import java.util.stream.Stream;
import org.junit.jupiter.api.AfterEach;
import org.junit.jupiter.api.Assumptions;
import org.junit.jupiter.api.DisplayName;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.api.io.TempDir;
import org.junit.jupiter.params.ParameterizedTest;
import org.junit.jupiter.params.provider.Arguments;
import org.junit.jupiter.params.provider.MethodSource;

/** saveA and loadToB: the dump file, its round trip and what a load refuses. */
class DumpFileTest {
    static final String ORIGIN = "ImageZ::LoadFromFile: failed to load due to ";
    static final String DIFFERENT_SIZE = ORIGIN + "different size of image in file and buffer";

    @TempDir Path dir;

    @AfterEach
    void release() {
        ABConnectionJNI.release();
    }

    /** A batch for B: tile 0 with 4 samples, pixel colours and moments from a seed. */
    static Dump batch(int width, int height, long seed) {
        Dump dump = new Dump(width, height).isEmpty(0);
        java.util.Random random = new java.util.Random(seed);
        int tiles = width * height / 256;
        for (int t = 0; t < tiles; t++) dump.tile(t, t, 0, 4, 100.0f);
        for (int e = 0; e < width * height; e++) {
            float v = random.nextFloat();
            dump.color(e, v, v * 0.5f, v * 0.25f, 1.0f).secondMoment(e, v * v * 1.5f);
        }
        return dump;
    }

    @Test
    @DisplayName("the dump of a 16 x 16 image is 37,912 bytes beginning 10 94 00 00 00 00 00 00, then the header")
    void dumpOf16x16() throws Exception {
        assertTrue(Names.fresh().create(16, 16));
        Path file = dir.resolve("a.dump");
        ABConnectionJNI.saveA(file.toString());
        byte[] bytes = Files.readAllBytes(file);
        assertEquals(37_912, bytes.length);
        assertArrayEquals(new byte[] {0x10, (byte) 0x94, 0, 0, 0, 0, 0, 0}, Arrays.copyOf(bytes, 8));
        BlockSnapshot block = BlockSnapshot.read(file);
        assertEquals(16, block.width());
        assertEquals(16, block.height());
        assertEquals(1, block.isEmpty());
        assertEquals(0.0f, block.progress());
    }

    @Test
    @DisplayName("saveA then loadToB reproduces A's block byte for byte, with isEmpty now 0")
    void roundTrip() throws Exception {
        Names names = Names.fresh();
        assertTrue(names.create(32, 16));
        assertTrue(ABConnectionJNI.loadToB(batch(32, 16, 1).write(dir.resolve("batch.dump")).toString()));
        assertTrue(ABConnectionJNI.unionImages(0.05f, 1, 64) > 0.0f);
        Path saved = dir.resolve("a.dump");
        ABConnectionJNI.saveA(saved.toString());
        BlockSnapshot blockOfA = BlockSnapshot.read(saved);
        assertEquals(1, blockOfA.isEmpty());

        assertTrue(ABConnectionJNI.loadToB(saved.toString()));
        assertFalse(ABConnectionJNI.imageBIsEmpty());
        assertArrayEquals(blockOfA.withIsEmpty(0).block(), BlockSnapshot.ofB(names, dir).block());
    }

    @Test
    @DisplayName("a dump of a 640 x 480 image is accepted by a 480 x 640 image, which then reports 640 x 480")
    void transposedDimensionsShareTheBlockSize() throws Exception {
        Names names = Names.fresh();
        assertTrue(names.create(480, 640));
        Dump dump = new Dump(640, 480).noise(2).isEmpty(0);
        assertTrue(ABConnectionJNI.loadToB(dump.write(dir.resolve("640x480.dump")).toString()));
        BlockSnapshot b = BlockSnapshot.ofB(names, dir);
        assertArrayEquals(dump.block.array(), b.block());
        assertEquals(640, b.width());
        assertEquals(480, b.height());
    }

    @Test
    @DisplayName("bytes beyond the announced block are ignored")
    void trailingBytesAreIgnored() throws Exception {
        Names names = Names.fresh();
        assertTrue(names.create(16, 16));
        Dump dump = batch(16, 16, 3);
        byte[] file = Arrays.copyOf(dump.fileBytes(), dump.fileBytes().length + 64);
        Arrays.fill(file, file.length - 64, file.length, (byte) 0x5A);
        Files.write(dir.resolve("long.dump"), file);
        assertTrue(ABConnectionJNI.loadToB(dir.resolve("long.dump").toString()));
        assertArrayEquals(dump.block.array(), BlockSnapshot.ofB(names, dir).block());
    }

    /** One refused load: the file, as bytes (null for no file), and the line it prints. */
    record Refusal(String behaviour, byte[] file, String diagnostic) {
        @Override
        public String toString() {
            return behaviour;
        }
    }

    static byte[] truncated(Dump dump, int length) {
        return Arrays.copyOf(dump.fileBytes(), length);
    }

    static Stream<Arguments> refusals() {
        Dump good = new Dump(16, 16);
        Dump unusable = new Dump(17, 16, Dump.blockSize(16, 16));
        Dump disagreeing = new Dump(32, 16, Dump.blockSize(16, 16));
        return Stream.of(
                new Refusal("a path that does not exist", null, ""),
                new Refusal("an existing empty file", new byte[0], DIFFERENT_SIZE + "\n"),
                new Refusal("a 32 x 16 dump", new Dump(32, 16).fileBytes(), DIFFERENT_SIZE + "\n"),
                new Refusal("a file holding only the size field", truncated(good, 8),
                        ORIGIN + "file shorter than the size of image it announces\n"),
                new Refusal("a dump one byte short", truncated(good, 37_911),
                        ORIGIN + "file shorter than the size of image it announces\n"),
                new Refusal("a dump whose header holds 17 x 16", unusable.fileBytes(),
                        ORIGIN + "unusable dimensions of image in file\n"),
                new Refusal("a dump whose header holds 32 x 16 under a 16 x 16 size", disagreeing.fileBytes(),
                        ORIGIN + "dimensions of image in file that disagree with its size\n"))
                .map(Arguments::of);
    }

    @ParameterizedTest(name = "loadToB of {0} returns false, prints its one line and leaves B's pixels")
    @MethodSource("refusals")
    void refusedLoadLeavesB(Refusal refusal) throws Exception {
        Names names = Names.fresh();
        assertTrue(names.create(16, 16));
        Dump before = batch(16, 16, 4);
        assertTrue(ABConnectionJNI.loadToB(before.write(dir.resolve("before.dump")).toString()));
        Path file = dir.resolve("offered.dump");
        if (refusal.file() != null) Files.write(file, refusal.file());

        // In a process of its own, so that its standard error is the library's alone.
        Child.Outcome outcome = Child.run(names.attachStep(), "loadToB|" + file, "imageBIsEmpty", "release");
        assertEquals("true", outcome.result("attach"));
        assertEquals("false", outcome.result("loadToB"));
        assertEquals("false", outcome.result("imageBIsEmpty"));
        assertEquals(refusal.diagnostic(), outcome.stderr());
        assertArrayEquals(before.block.array(), BlockSnapshot.ofB(names, dir).block());
    }

    /** Lays out the directory and returns the path saveA is given. */
    interface Layout {
        Path arrange(Path dir) throws IOException;
    }

    /**
     * A path where saveA must write what a plain write of it writes, the
     * entries the directory then holds, each of which reads as the dump, and
     * whether the path must still be a symbolic link.
     */
    record SaveTarget(String behaviour, Layout layout, List<String> entries, boolean link) {
        @Override
        public String toString() {
            return behaviour;
        }
    }

    static Stream<Arguments> savesWhereAPlainWriteWrites() {
        byte[] old = new Dump(16, 16).fileBytes();
        String longName = "n".repeat(250);
        return Stream.of(
                new SaveTarget("a dump with a second hard link, which keeps both", d -> {
                    Files.write(d.resolve("other.dump"), old);
                    return Files.createLink(d.resolve("a.dump"), d.resolve("other.dump"));
                }, List.of("a.dump", "other.dump"), false),
                new SaveTarget("a link to a file not made yet, which makes that file", d -> {
                    return Files.createSymbolicLink(d.resolve("a.dump"), Path.of("target.dump"));
                }, List.of("a.dump", "target.dump"), true),
                new SaveTarget("a 250-byte file name, over an earlier dump", d -> {
                    return Files.write(d.resolve(longName), old);
                }, List.of(longName), false))
                .map(Arguments::of);
    }

    @ParameterizedTest(name = "saveA to {0}")
    @MethodSource("savesWhereAPlainWriteWrites")
    void saveWritesWhereAPlainWriteWrites(SaveTarget target, @TempDir Path referenceDir) throws Exception {
        assertTrue(Names.fresh().create(16, 16));
        Path reference = referenceDir.resolve("reference.dump");
        ABConnectionJNI.saveA(reference.toString());
        byte[] dump = Files.readAllBytes(reference);
        Path path = target.layout().arrange(dir);

        ABConnectionJNI.saveA(path.toString());
        try (Stream<Path> listed = Files.list(dir)) {
            assertEquals(target.entries(), listed.map(p -> p.getFileName().toString()).sorted().toList());
        }
        for (String entry : target.entries()) assertArrayEquals(dump, Files.readAllBytes(dir.resolve(entry)), entry);
        assertEquals(target.link(), Files.isSymbolicLink(path));
        if (target.entries().size() == 2 && !target.link())
            assertEquals(2, Files.getAttribute(path, "unix:nlink"), "the hard link was split");
    }

    @Test
    @DisplayName("a 16 x 16 dump offered to a fresh 32 x 16 image prints exactly the size message")
    void sizeMessageOnAFreshImage() throws IOException, InterruptedException {
        Path file = new Dump(16, 16).write(dir.resolve("16x16.dump"));
        Names names = Names.fresh();
        Child.Outcome outcome = Child.run(
                String.join("|", "create", "32", "16", names.mappingA(), names.mappingB(), names.mutexB()),
                "loadToB|" + file, "release");
        assertEquals("true", outcome.result("create"));
        assertEquals("false", outcome.result("loadToB"));
        assertEquals(DIFFERENT_SIZE + "\n", outcome.stderr());
    }

    @Test
    @DisplayName("paths name files by any Unicode character, on disk as UTF-8")
    void unicodePaths() throws Exception {
        assertTrue(Names.fresh().create(16, 16));
        Path file = dir.resolve("d\u00e9j\u00e0 \u20ac \uD83D\uDE00.dump");
        ABConnectionJNI.saveA(file.toString());
        assertEquals(37_912, Files.size(file));
        assertTrue(ABConnectionJNI.loadToB(file.toString()));
    }

    @Test
    @DisplayName("an unpaired surrogate in a path becomes U+FFFD in a byte file name")
    void unpairedSurrogateInAPath() throws Exception {
        // Windows names files by UTF-16 units and keeps the surrogate as it is.
        Assumptions.assumeFalse(System.getProperty("os.name").startsWith("Windows"));
        assertTrue(Names.fresh().create(16, 16));
        ABConnectionJNI.saveA(dir + "/lone\uD800.dump");
        try (Stream<Path> entries = Files.list(dir)) {
            assertArrayEquals(new String[] {"lone\uFFFD.dump"},
                    entries.map(p -> p.getFileName().toString()).toArray(String[]::new));
        }
    }
}
