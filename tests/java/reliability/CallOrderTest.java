import static org.junit.jupiter.api.Assertions.assertArrayEquals;
import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertFalse;
import static org.junit.jupiter.api.Assertions.assertTrue;

import java.io.IOException;
import java.nio.file.Files;
import java.nio.file.Path;
import java.util.Random;
import org.junit.jupiter.api.AfterEach;
import org.junit.jupiter.api.DisplayName;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.api.Timeout;
import org.junit.jupiter.api.io.TempDir;

/**
 * The eleven methods called in every order, with good and bad arguments
 * mixed, as a long seeded random walk on one thread. A small model of the
 * connection says what each call must return; image A must change only on
 * the calls that change it (create, attach, clearA, unionImages).
 */
@Timeout(300)
class CallOrderTest {
    static final int STEPS = 1500;

    @TempDir Path dir;

    @AfterEach
    void release() {
        ABConnectionJNI.release();
    }

    /** What the library should be doing, as far as the results show it. */
    static final class Model {
        boolean attached;
        boolean bEmpty;
        int lockCount;
        Names names;
    }

    @Test
    @DisplayName("a random walk over all eleven methods: every result as the model says, A changed only by its own calls")
    void randomWalk() throws Exception {
        Random random = new Random(20261222);
        Model model = new Model();
        Path goodDump = DumpFileTest.batch(32, 16, 3).write(dir.resolve("good.dump"));
        Path otherSize = new Dump(16, 16).write(dir.resolve("other.dump"));
        Path badHeader = new Dump(17, 16, Dump.blockSize(32, 16)).write(dir.resolve("bad.dump"));
        String[] loadPaths = {goodDump.toString(), otherSize.toString(), badHeader.toString(),
            dir.resolve("missing").toString(), dir.toString(), "", null};
        String[] savePaths = {dir.resolve("a.dump").toString(), dir.toString(), "/proc/a.dump", "", null};
        int[][] dimensions = {{32, 16}, {16, 32}, {0, 16}, {17, 16}, {-16, 16}, {65536, 65536}};
        float[] thresholds = {0.05f, 0.0f, Float.NaN, Float.POSITIVE_INFINITY, -1.0f};
        int[] counts = {1, 64, 0, -1, Integer.MAX_VALUE, Integer.MIN_VALUE};
        int calls = 0;

        for (int step = 0; step < STEPS; step++) {
            byte[] aBefore = model.attached ? BlockSnapshot.ofA(dir).block() : null;
            boolean mayChangeA = false;
            int operation = random.nextInt(12);
            String what = "step " + step + ", operation " + operation;
            switch (operation) {
                case 0 -> {
                    int[] d = dimensions[random.nextInt(dimensions.length)];
                    Names names = Names.fresh();
                    boolean usable = d[0] > 0 && d[1] > 0 && d[0] % 16 == 0 && d[1] % 16 == 0 && d[0] < 65536;
                    assertEquals(usable, names.create(d[0], d[1]), what);
                    model.attached = usable;
                    model.bEmpty = true;
                    model.lockCount = 0;
                    model.names = names;
                    mayChangeA = true;
                }
                case 1 -> {
                    // With this process the only holder, the objects go with the
                    // pair that attach destroys first: nothing is left to attach to.
                    Names names = model.names != null && random.nextBoolean() ? model.names : Names.fresh();
                    assertFalse(names.attach(), what);
                    model.attached = false;
                    model.lockCount = 0;
                    mayChangeA = true;
                }
                case 2 -> {
                    ABConnectionJNI.release();
                    model.attached = false;
                    model.lockCount = 0;
                    mayChangeA = true;
                }
                case 3 -> assertEquals(model.attached && model.bEmpty, ABConnectionJNI.imageBIsEmpty(), what);
                case 4 -> {
                    boolean acquired = ABConnectionJNI.tryLock(random.nextBoolean() ? 0 : 5);
                    assertEquals(model.attached, acquired, what);
                    if (acquired) model.lockCount++;
                }
                case 5 -> {
                    ABConnectionJNI.unlock();
                    if (model.lockCount > 0) model.lockCount--;
                }
                case 6 -> {
                    ABConnectionJNI.clearA();
                    mayChangeA = true;
                }
                case 7 -> {
                    float progress = ABConnectionJNI.unionImages(thresholds[random.nextInt(thresholds.length)],
                            counts[random.nextInt(counts.length)], counts[random.nextInt(counts.length)]);
                    if (model.attached) {
                        assertEquals(Float.floatToIntBits(BlockSnapshot.ofA(dir).progress()),
                                Float.floatToIntBits(progress), what);
                        model.bEmpty = true;
                    } else {
                        assertEquals(0.0f, progress, what);
                    }
                    mayChangeA = true;
                }
                case 8 -> {
                    String path = savePaths[random.nextInt(savePaths.length)];
                    ABConnectionJNI.saveA(path);
                    if (model.attached && path != null && path.endsWith("a.dump") && !path.startsWith("/proc")) {
                        assertArrayEquals(aBefore, BlockSnapshot.read(Path.of(path)).block(), what);
                        Files.delete(Path.of(path));
                    }
                }
                case 9 -> {
                    String path = loadPaths[random.nextInt(loadPaths.length)];
                    boolean loaded = ABConnectionJNI.loadToB(path);
                    assertEquals(model.attached && goodDump.toString().equals(path), loaded, what);
                    // Every attempt at a load marks B as holding something; a
                    // null path is no attempt.
                    if (model.attached && path != null) model.bEmpty = false;
                }
                case 10 -> {
                    String path = loadPaths[random.nextInt(loadPaths.length)];
                    Path bmp = dir.resolve("b.bmp");
                    boolean loaded = ABConnectionJNI.loadToBAndSaveToBMP(path, bmp.toString());
                    assertEquals(model.attached && goodDump.toString().equals(path), loaded, what);
                    // The load keeps the file's isEmpty word (0 in the good dump).
                    if (loaded) model.bEmpty = false;
                    Files.deleteIfExists(bmp);
                }
                default -> {
                    // A Java thread other than the owner cannot release B's lock.
                    Thread other = new Thread(ABConnectionJNI::unlock);
                    other.start();
                    other.join();
                }
            }
            calls++;
            if (model.attached && !mayChangeA) assertArrayEquals(aBefore, BlockSnapshot.ofA(dir).block(), what);
        }
        while (model.lockCount-- > 0) ABConnectionJNI.unlock();
        assertEquals(STEPS, calls);
    }
}
