import static org.junit.jupiter.api.Assertions.assertArrayEquals;
import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertFalse;
import static org.junit.jupiter.api.Assertions.assertTrue;

import java.io.IOException;
import java.nio.ByteBuffer;
import java.nio.ByteOrder;
import java.nio.file.Files;
import java.nio.file.Path;
import java.util.Arrays;
import java.util.Set;
import java.util.TreeSet;
import java.util.stream.Stream;
import org.junit.jupiter.api.AfterEach;
import org.junit.jupiter.api.Timeout;
import org.junit.jupiter.api.io.TempDir;
import org.junit.jupiter.params.ParameterizedTest;
import org.junit.jupiter.params.provider.MethodSource;

/**
 * Bad input at the Java boundary, on a real JVM: every call with an argument
 * a careless or hostile caller could pass. After each the JVM is still
 * running, the call has failed as its method defines, and image A is byte for
 * byte what it was, unless the call is one that changes A.
 */
@Timeout(120)
class BadInputTest {
    static final int WIDTH = 32;
    static final int HEIGHT = 16;

    @TempDir Path dir;

    @AfterEach
    void release() {
        ABConnectionJNI.release();
    }

    /** A pair whose A holds one folded batch, as during a render. */
    Names connectWithAccumulation() throws IOException {
        Names names = Names.fresh();
        assertTrue(names.create(WIDTH, HEIGHT));
        assertTrue(ABConnectionJNI.loadToB(DumpFileTest.batch(WIDTH, HEIGHT, 1).write(dir.resolve("first.dump")).toString()));
        assertTrue(ABConnectionJNI.unionImages(0.05f, 1, 64) > 0.0f);
        return names;
    }

    /** The library still works after the bad call: B's lock, a union. */
    static void assertStillWorking() {
        assertTrue(ABConnectionJNI.tryLock(0));
        ABConnectionJNI.unlock();
        ABConnectionJNI.unionImages(0.05f, 1, 64);
        assertTrue(ABConnectionJNI.imageBIsEmpty());
    }

    interface Call {
        Object call(Path dir) throws Exception;
    }

    /** One bad call, what it must return (null for void methods), and its name as a behaviour. */
    record Row(String behaviour, Call call, Object expected) {
        @Override
        public String toString() {
            return behaviour;
        }
    }

    static Path file(Path dir, String name, byte[] bytes) throws IOException {
        return Files.write(dir.resolve(name), bytes);
    }

    static byte[] sizeFieldThen(long size, int extraBytes) {
        return ByteBuffer.allocate(8 + extraBytes).order(ByteOrder.LITTLE_ENDIAN).putLong(0, size).array();
    }

    static byte[] goodDump() {
        return new Dump(WIDTH, HEIGHT).fileBytes();
    }

    static String longName(int length) {
        return "n".repeat(length);
    }

    /** Runs saveA(path) and checks that what lay at `path` before is there unchanged. */
    static Object saveLeavesPathAsItWas(Path path) throws IOException {
        boolean existed = Files.exists(path);
        boolean directory = Files.isDirectory(path);
        byte[] content = existed && !directory ? Files.readAllBytes(path) : null;
        ABConnectionJNI.saveA(path.toString());
        assertEquals(existed, Files.exists(path), "saveA made or removed " + path);
        assertEquals(directory, Files.isDirectory(path));
        if (content != null) assertArrayEquals(content, Files.readAllBytes(path));
        return null;
    }

    static Stream<Row> callsThatMustLeaveAUnchanged() {
        return Stream.of(
                // Files offered to loadToB: refused, whatever they hold.
                new Row("loadToB of a directory", d -> ABConnectionJNI.loadToB(d.toString()), false),
                new Row("loadToB of a missing file", d -> ABConnectionJNI.loadToB(d.resolve("missing.dump").toString()), false),
                new Row("loadToB of an empty file", d -> ABConnectionJNI.loadToB(file(d, "e", new byte[0]).toString()), false),
                new Row("loadToB of an 8-byte file holding B's size",
                        d -> ABConnectionJNI.loadToB(file(d, "s", sizeFieldThen(Dump.blockSize(WIDTH, HEIGHT), 0)).toString()), false),
                new Row("loadToB of a dump truncated to half",
                        d -> ABConnectionJNI.loadToB(file(d, "t", Arrays.copyOf(goodDump(), goodDump().length / 2)).toString()), false),
                new Row("loadToB of a dump of fitting size whose header holds 17 x 16",
                        d -> ABConnectionJNI.loadToB(new Dump(17, 16, Dump.blockSize(WIDTH, HEIGHT)).write(d.resolve("h")).toString()), false),
                new Row("loadToB of a dump of fitting size whose header holds 16 x 16",
                        d -> ABConnectionJNI.loadToB(new Dump(16, 16, Dump.blockSize(WIDTH, HEIGHT)).write(d.resolve("h")).toString()), false),
                new Row("loadToB of a dump of fitting size whose header holds -32 x -16",
                        d -> ABConnectionJNI.loadToB(new Dump(-32, -16, Dump.blockSize(WIDTH, HEIGHT)).write(d.resolve("h")).toString()), false),
                new Row("loadToB of a size field of 2^63 - 1",
                        d -> ABConnectionJNI.loadToB(file(d, "m", sizeFieldThen(Long.MAX_VALUE, 64)).toString()), false),
                new Row("loadToB of a size field of -1",
                        d -> ABConnectionJNI.loadToB(file(d, "n", sizeFieldThen(-1, 64)).toString()), false),
                new Row("loadToB of /dev/zero", d -> ABConnectionJNI.loadToB("/dev/zero"), false),
                new Row("loadToB of /dev/urandom", d -> ABConnectionJNI.loadToB("/dev/urandom"), false),
                new Row("loadToB of /proc/self/mem", d -> ABConnectionJNI.loadToB("/proc/self/mem"), false),
                new Row("loadToB of an empty path", d -> ABConnectionJNI.loadToB(""), false),
                new Row("loadToB of a 5000-character path", d -> ABConnectionJNI.loadToB(d.resolve(longName(5000)).toString()), false),
                new Row("loadToB of a path through a regular file",
                        d -> ABConnectionJNI.loadToB(file(d, "plain", new byte[1]).resolve("a.dump").toString()), false),
                new Row("loadToB of a missing path of non-ASCII characters",
                        d -> ABConnectionJNI.loadToB(d.resolve("缺失/файл\uD83D\uDE00.dump").toString()), false),
                new Row("loadToB of a path with control characters",
                        d -> ABConnectionJNI.loadToB(d.resolve("a\u0001\u001f\u007f\n.dump").toString()), false),
                // Paths saveA cannot write: nothing written, what was there intact.
                new Row("saveA to a directory", d -> saveLeavesPathAsItWas(d), null),
                new Row("saveA into /proc, where nobody may create files", d -> saveLeavesPathAsItWas(Path.of("/proc/a.dump")), null),
                new Row("saveA under a missing directory", d -> saveLeavesPathAsItWas(d.resolve("missing/a.dump")), null),
                new Row("saveA through a regular file",
                        d -> saveLeavesPathAsItWas(file(d, "plain", new byte[] {42}).resolve("a.dump")), null),
                new Row("saveA to a 5000-character name", d -> saveLeavesPathAsItWas(d.resolve(longName(5000))), null),
                new Row("saveA to an empty path", d -> {
                    ABConnectionJNI.saveA("");
                    return null;
                }, null),
                // The BMP half of loadToBAndSaveToBMP: the load's result stands.
                new Row("loadToBAndSaveToBMP with a directory as the BMP path",
                        d -> ABConnectionJNI.loadToBAndSaveToBMP(file(d, "g", goodDump()).toString(), d.toString()), true),
                new Row("loadToBAndSaveToBMP with a BMP path in /proc",
                        d -> ABConnectionJNI.loadToBAndSaveToBMP(file(d, "g", goodDump()).toString(), "/proc/b.bmp"), true),
                new Row("loadToBAndSaveToBMP with an empty BMP path",
                        d -> ABConnectionJNI.loadToBAndSaveToBMP(file(d, "g", goodDump()).toString(), ""), true),
                new Row("loadToBAndSaveToBMP of a dump with a header of 16 x 16",
                        d -> ABConnectionJNI.loadToBAndSaveToBMP(new Dump(16, 16, Dump.blockSize(WIDTH, HEIGHT)).write(d.resolve("h")).toString(),
                                d.resolve("b.bmp").toString()), false),
                // The lock, out of order.
                new Row("unlock without tryLock", d -> {
                    ABConnectionJNI.unlock();
                    ABConnectionJNI.unlock();
                    return null;
                }, null),
                new Row("tryLock with a negative timeout other than -1, B free", d -> {
                    boolean acquired = ABConnectionJNI.tryLock(-2);
                    if (acquired) ABConnectionJNI.unlock();
                    return acquired;
                }, true),
                new Row("tryLock twice, then unlock twice", d -> {
                    boolean twice = ABConnectionJNI.tryLock(0) && ABConnectionJNI.tryLock(0);
                    ABConnectionJNI.unlock();
                    ABConnectionJNI.unlock();
                    return twice;
                }, true),
                new Row("imageBIsEmpty, over and over", d -> {
                    for (int i = 0; i < 1000; i++) ABConnectionJNI.imageBIsEmpty();
                    return ABConnectionJNI.imageBIsEmpty();
                }, true));
    }

    @ParameterizedTest(name = "{0}: the result defined for it, the JVM lives on, A unchanged")
    @MethodSource("callsThatMustLeaveAUnchanged")
    void callsThatMustLeaveAUnchanged(Row row) throws Exception {
        connectWithAccumulation();
        BlockSnapshot before = BlockSnapshot.ofA(dir);
        Path work = Files.createDirectory(dir.resolve("work"));
        assertEquals(row.expected(), row.call().call(work));
        assertArrayEquals(before.block(), BlockSnapshot.ofA(dir).block(), "A changed");
        assertStillWorking();
    }

    /** A union with these parameters, against the same union with ordinary ones. */
    record Parameters(String behaviour, float threshold, int minSamples, int maxSamples) {
        @Override
        public String toString() {
            return behaviour;
        }
    }

    static Stream<Parameters> hostileUnionParameters() {
        return Stream.of(
                new Parameters("a threshold that is not a number", Float.NaN, 1, 64),
                new Parameters("an infinite threshold", Float.POSITIVE_INFINITY, 1, 64),
                new Parameters("a threshold of minus infinity", Float.NEGATIVE_INFINITY, 1, 64),
                new Parameters("a zero threshold", 0.0f, 1, 64),
                new Parameters("a negative threshold", -1.0f, 1, 64),
                new Parameters("the smallest denormal threshold", Float.MIN_VALUE, 1, 64),
                new Parameters("sample counts at the ends of int", 0.05f, Integer.MIN_VALUE, Integer.MAX_VALUE),
                new Parameters("sample counts reversed at the ends of int", 0.05f, Integer.MAX_VALUE, Integer.MIN_VALUE),
                new Parameters("zero sample counts", 0.05f, 0, 0),
                new Parameters("negative sample counts", 0.05f, -1, -1));
    }

    /** A after: create, fold batch 1 with ordinary parameters, fold batch 2 with `last`. */
    BlockSnapshot accumulate(Parameters last, String tag) throws IOException {
        assertTrue(Names.fresh().create(WIDTH, HEIGHT));
        assertTrue(ABConnectionJNI.loadToB(DumpFileTest.batch(WIDTH, HEIGHT, 1).write(dir.resolve(tag + "1")).toString()));
        ABConnectionJNI.unionImages(0.05f, 1, 64);
        assertTrue(ABConnectionJNI.loadToB(DumpFileTest.batch(WIDTH, HEIGHT, 2).write(dir.resolve(tag + "2")).toString()));
        float progress = ABConnectionJNI.unionImages(last.threshold(), last.minSamples(), last.maxSamples());
        BlockSnapshot after = BlockSnapshot.ofA(dir);
        assertEquals(Float.floatToIntBits(progress), Float.floatToIntBits(after.progress()),
                "the returned progress is the one stored in A");
        assertTrue(ABConnectionJNI.imageBIsEmpty(), "the union empties B");
        ABConnectionJNI.release();
        return after;
    }

    @ParameterizedTest(name = "unionImages with {0} changes only the verdicts, not the accumulated samples")
    @MethodSource("hostileUnionParameters")
    void hostileUnionParametersChangeOnlyTheVerdicts(Parameters parameters) throws Exception {
        BlockSnapshot hostile = accumulate(parameters, "h");
        BlockSnapshot ordinary = accumulate(new Parameters("ordinary", 0.05f, 1, 64), "o");
        assertArrayEquals(ordinary.means(), hostile.means());
        for (int t = 0; t < ordinary.tileCount(); t++) {
            assertEquals(ordinary.samples(t), hostile.samples(t));
            assertEquals(ordinary.index(t), hostile.index(t));
        }
        connectWithAccumulation();
        assertStillWorking();
    }

    /** A batch for B whose tile records or pixels no producer should write. */
    record HostileBatch(String behaviour, Dump batch, boolean meansUnchanged) {
        @Override
        public String toString() {
            return behaviour;
        }
    }

    static Dump batchWithRecord(int index, int finished, int samples) {
        Dump dump = DumpFileTest.batch(WIDTH, HEIGHT, 5);
        dump.tile(0, index, finished, samples, 100.0f).tile(1, 0, 0, 0, 100.0f);
        return dump;
    }

    static Stream<HostileBatch> hostileBatches() {
        Dump specialPixels = DumpFileTest.batch(WIDTH, HEIGHT, 6);
        float[] special = {Float.NaN, Float.POSITIVE_INFINITY, Float.NEGATIVE_INFINITY, -0.0f, Float.MIN_VALUE, Float.MAX_VALUE};
        for (int e = 0; e < WIDTH * HEIGHT; e++) {
            float v = special[e % special.length];
            specialPixels.color(e, v, -v, v, v).secondMoment(e, -v);
        }
        return Stream.of(
                new HostileBatch("a record naming a tile beyond the table", batchWithRecord(2, 0, 4), true),
                new HostileBatch("a record naming tile -1", batchWithRecord(-1, 0, 4), true),
                new HostileBatch("a record naming tile Integer.MIN_VALUE", batchWithRecord(Integer.MIN_VALUE, 0, 4), true),
                new HostileBatch("a record whose samples cancel A's", batchWithRecord(0, 0, -4), true),
                new HostileBatch("a record of Integer.MAX_VALUE samples", batchWithRecord(0, 0, Integer.MAX_VALUE), false),
                new HostileBatch("a record of Integer.MIN_VALUE samples", batchWithRecord(0, 0, Integer.MIN_VALUE), false),
                new HostileBatch("a record with a finished word of 0x55555555", batchWithRecord(0, 0x55555555, 4), false),
                new HostileBatch("pixels that are NaN, infinite, denormal or the largest float", specialPixels, false));
    }

    @ParameterizedTest(name = "unionImages of a batch with {0} keeps the JVM and the protocol")
    @MethodSource("hostileBatches")
    void hostileBatchesKeepTheJvmAndTheProtocol(HostileBatch hostile) throws Exception {
        connectWithAccumulation();
        BlockSnapshot before = BlockSnapshot.ofA(dir);
        assertTrue(ABConnectionJNI.tryLock(0));
        assertTrue(ABConnectionJNI.loadToB(hostile.batch().write(dir.resolve("hostile.dump")).toString()));
        float progress = ABConnectionJNI.unionImages(0.05f, 1, 64);
        ABConnectionJNI.unlock();
        BlockSnapshot after = BlockSnapshot.ofA(dir);
        assertEquals(Float.floatToIntBits(progress), Float.floatToIntBits(after.progress()));
        assertTrue(ABConnectionJNI.imageBIsEmpty());
        if (hostile.meansUnchanged()) assertArrayEquals(before.means(), after.means());
        assertStillWorking();
    }

    /** What a name argument is turned into for one row. */
    interface NameChange {
        String apply(String freshName);
    }

    record HostileNames(String behaviour, NameChange change, boolean created) {
        @Override
        public String toString() {
            return behaviour;
        }
    }

    static Stream<HostileNames> hostileNames() {
        return Stream.of(
                new HostileNames("null names", n -> null, false),
                new HostileNames("empty names", n -> "", false),
                new HostileNames("names of 300 characters", n -> n + "x".repeat(300 - n.length()), false),
                new HostileNames("names with '/'", n -> n + "/sub/name", true),
                new HostileNames("names leading up with '..'", n -> "../../" + n, true),
                new HostileNames("names that are '..' and '.'", n -> n.endsWith("A") ? ".." : n.endsWith("B") ? "." : n, true),
                new HostileNames("names with '\\'", n -> "Global\\" + n + "\\x", true),
                new HostileNames("names with control bytes", n -> n + "\u0001\t\n\u001f\u007f", true),
                new HostileNames("names of non-ASCII characters", n -> n + "画像é\uD83D\uDE00", true),
                new HostileNames("names with an unpaired surrogate", n -> n + "\uD800", true),
                new HostileNames("names with a NUL character", n -> n + "\u0000tail", true));
    }

    /**
     * The shared objects of this process's tests: those holding its name
     * prefix, and those of the '..' and '.' row. Other test processes make
     * and remove objects meanwhile (mutexA_unused among them), so nothing
     * else can be compared.
     */
    static Set<String> sharedObjects() throws IOException {
        String ours = Names.prefix() + ProcessHandle.current().pid() + ".";
        String mappings = SharedObjects.userPrefix() + "map.";
        try (Stream<Path> entries = Files.list(Path.of("/dev/shm"))) {
            return entries.map(p -> p.getFileName().toString())
                    .filter(name -> name.contains(ours) || name.equals(mappings + "..") || name.equals(mappings + "."))
                    .collect(java.util.stream.Collectors.toCollection(TreeSet::new));
        }
    }

    @ParameterizedTest(name = "create with {0}: fails as defined or makes objects only inside the namespace")
    @MethodSource("hostileNames")
    void hostileNames(HostileNames row) throws Exception {
        Names fresh = Names.fresh();
        Set<String> before = sharedObjects();
        boolean created = ABConnectionJNI.create(WIDTH, HEIGHT, row.change().apply(fresh.mappingA()),
                row.change().apply(fresh.mappingB()), row.change().apply(fresh.mutexB()));
        assertEquals(row.created(), created);

        Set<String> made = sharedObjects();
        made.removeAll(before);
        String user = SharedObjects.userPrefix();
        for (String object : made) {
            assertTrue(object.startsWith(user + "map.") || object.startsWith(user + "mtx."), object);
            assertFalse(object.contains("/"), object);
        }
        if (created) {
            assertStillWorking();
            assertEquals(3, made.size(), "both mappings and B's mutex: " + made);
        } else {
            assertFalse(ABConnectionJNI.tryLock(0));
            assertEquals(0.0f, ABConnectionJNI.unionImages(0.05f, 1, 64));
        }
        ABConnectionJNI.release();
        Set<String> left = sharedObjects();
        left.removeAll(before);
        assertEquals(Set.of(), left, "objects left behind");
    }

    record Dimensions(int width, int height) {
        @Override
        public String toString() {
            return width + " x " + height;
        }
    }

    static Stream<Dimensions> unusableDimensions() {
        return Stream.of(new Dimensions(16, 17), new Dimensions(Integer.MAX_VALUE, 16),
                new Dimensions(2_147_483_632, 16), new Dimensions(16, Integer.MIN_VALUE),
                // Usable, but a block of 77 GB: more than shared memory holds.
                new Dimensions(46_320, 46_320));
    }

    @ParameterizedTest(name = "create {0} fails, leaves no shared object, and a good create follows")
    @MethodSource("unusableDimensions")
    void unusableDimensions(Dimensions dimensions) throws Exception {
        Set<String> before = sharedObjects();
        assertFalse(Names.fresh().create(dimensions.width(), dimensions.height()));
        assertFalse(ABConnectionJNI.imageBIsEmpty());
        assertEquals(before, sharedObjects());
        connectWithAccumulation();
        assertStillWorking();
    }
}
