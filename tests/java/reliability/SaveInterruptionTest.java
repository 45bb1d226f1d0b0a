import static org.junit.jupiter.api.Assertions.assertArrayEquals;
import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertTrue;

import java.nio.file.Files;
import java.nio.file.Path;
import java.util.Arrays;
import java.util.List;
import java.util.stream.Stream;
import org.junit.jupiter.api.AfterEach;
import org.junit.jupiter.api.DisplayName;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.api.Timeout;
import org.junit.jupiter.api.io.TempDir;

/**
 * A JVM killed (SIGKILL) while saveA writes a large image over an earlier
 * dump: the path names the earlier dump, complete, or the new one, complete;
 * never a part of either. Whichever it is loads.
 */
@Timeout(600)
class SaveInterruptionTest {
    static final int SIZE = 1024;  // a 38 MB block
    static final int KILLS = 8;

    @TempDir Path dir;

    @AfterEach
    void release() {
        ABConnectionJNI.release();
    }

    /** The child's steps: save A cleared, wait, fold a batch, save again over the first dump. */
    static String[] steps(Names names, Path target, Path batch) {
        return new String[] {
            String.join("|", "create", Integer.toString(SIZE), Integer.toString(SIZE), names.mappingA(), names.mappingB(), names.mutexB()),
            "saveA|" + target, "awaitLine", "tryLock|0", "loadToB|" + batch, "unionImages|0.05|1|64", "unlock|",
            "saveA|" + target, "awaitLine", "release"};
    }

    static List<Path> leftovers(Path dir) throws Exception {
        try (Stream<Path> entries = Files.list(dir)) {
            return entries.filter(p -> p.getFileName().toString().endsWith(".tmp")).toList();
        }
    }

    @Test
    @DisplayName("a JVM killed in the middle of saveA of a 1024 x 1024 image leaves the earlier dump intact, and it loads")
    void killedWhileSaving() throws Exception {
        Path batch = DumpFileTest.batch(SIZE, SIZE, 5).write(dir.resolve("batch.dump"));

        // Both versions, and how long the second save takes, from a run that is not killed.
        Path reference = dir.resolve("reference.dump");
        byte[] first;
        byte[] second;
        long saveNanos;
        try (Child.Running child = new Child.Running(steps(Names.fresh(), reference, batch))) {
            assertEquals("create=true", child.nextLine());
            assertEquals("saveA=done", child.nextLine());
            first = Files.readAllBytes(reference);
            child.sendLine("go");
            for (int i = 0; i < 5; i++) child.nextLine();  // awaitLine .. unlock
            long start = System.nanoTime();
            assertEquals("saveA=done", child.nextLine());
            saveNanos = System.nanoTime() - start;
            second = Files.readAllBytes(reference);
            child.sendLine("end");
            child.nextLine();
            assertEquals("release=done", child.nextLine());
            assertEquals(0, child.waitForExit());
        }
        assertEquals(Dump.SIZE_FIELD + Dump.blockSize(SIZE, SIZE), first.length);
        assertTrue(!Arrays.equals(first, second), "the fold changed A");

        int intactEarlier = 0;
        int midSave = 0;
        for (int kill = 0; kill < KILLS; kill++) {
            Path target = dir.resolve("render.dump");
            Files.deleteIfExists(target);
            Names names = Names.fresh();
            long pid;
            try (Child.Running child = new Child.Running(steps(names, target, batch))) {
                pid = child.pid();
                assertEquals("create=true", child.nextLine());
                assertEquals("saveA=done", child.nextLine());
                child.sendLine("go");
                for (int i = 0; i < 5; i++) child.nextLine();
                // The second save has begun; kill at a point spread over its length.
                Thread.sleep(saveNanos * kill / KILLS / 1_000_000);
            }  // close() kills it
            // The dead child held the images alone; the create below finds
            // them held by nobody and replaces them, and release removes them.
            SharedObjects.awaitLocksReleased(pid);

            byte[] found = Files.readAllBytes(target);
            boolean earlier = Arrays.equals(first, found);
            assertTrue(earlier || Arrays.equals(second, found), "the dump is neither version whole");
            if (earlier) intactEarlier++;
            List<Path> temporaries = leftovers(dir);
            if (!temporaries.isEmpty()) midSave++;
            for (Path temporary : temporaries) Files.delete(temporary);

            assertTrue(names.create(SIZE, SIZE));
            assertTrue(ABConnectionJNI.loadToB(target.toString()), "the surviving dump loads");
            ABConnectionJNI.release();
        }
        assertTrue(midSave > 0, "no kill landed during the save");
        System.out.printf("SaveInterruptionTest: %d kills during saveA of a %d-byte dump: %d in the middle of the write "
                + "(a temporary file was left), %d found the earlier dump, %d the new one; none found a partial dump%n",
                KILLS, first.length, midSave, intactEarlier, KILLS - intactEarlier);
    }
}
