import static org.junit.jupiter.api.Assertions.assertArrayEquals;
import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertFalse;
import static org.junit.jupiter.api.Assertions.assertTrue;

import java.nio.file.Files;
import java.nio.file.Path;
import java.util.stream.Stream;
import org.junit.jupiter.api.AfterEach;
import org.junit.jupiter.api.DisplayName;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.api.Timeout;
import org.junit.jupiter.api.io.TempDir;
import org.junit.jupiter.params.ParameterizedTest;
import org.junit.jupiter.params.provider.Arguments;
import org.junit.jupiter.params.provider.MethodSource;

/** Two JVMs on the same shared images: this one creates them, a child process attaches. */
@Timeout(120)
class TwoProcessTest {
    @TempDir Path dir;

    @AfterEach
    void release() {
        ABConnectionJNI.release();
    }

    @Test
    @DisplayName("a second process attaching with mutexA_unused sees what the first wrote, and the first what it wrote")
    void attachSeesTheSameBlocks() throws Exception {
        Names names = Names.fresh();
        assertTrue(names.create(32, 16));
        assertTrue(ABConnectionJNI.loadToB(DumpFileTest.batch(32, 16, 7).write(dir.resolve("b1.dump")).toString()));
        assertTrue(ABConnectionJNI.unionImages(0.05f, 1, 64) > 0.0f);
        Path ours = dir.resolve("ours.dump");
        ABConnectionJNI.saveA(ours.toString());

        Path theirs = dir.resolve("theirs.dump");
        Path batch = DumpFileTest.batch(32, 16, 8).write(dir.resolve("b2.dump"));
        Child.Outcome outcome = Child.run(names.attachStep(), "imageBIsEmpty", "saveA|" + theirs,
                "loadToB|" + batch, "release");
        assertEquals("true", outcome.result("attach"));
        assertEquals("true", outcome.result("imageBIsEmpty"));  // the union emptied B
        assertArrayEquals(Files.readAllBytes(ours), Files.readAllBytes(theirs));

        // The child's load into B is ours to fold in.
        assertEquals("true", outcome.result("loadToB"));
        assertFalse(ABConnectionJNI.imageBIsEmpty());
        assertTrue(ABConnectionJNI.unionImages(0.05f, 1, 64) > 0.0f);
        assertTrue(ABConnectionJNI.imageBIsEmpty());
    }

    static Stream<Arguments> attachesWithAMissingImage() {
        return Stream.of(
                Arguments.of("a mutex name A other than mutexA_unused", false, true),
                Arguments.of("a mapping name B that does not exist", true, false));
    }

    @ParameterizedTest(name = "attach with {0} returns false and follows the not-attached rule for the missing image")
    @MethodSource("attachesWithAMissingImage")
    void attachWithOneImageMissing(String behaviour, boolean aAttached, boolean bAttached) throws Exception {
        Names names = Names.fresh();
        assertTrue(names.create(16, 16));
        assertTrue(ABConnectionJNI.loadToB(DumpFileTest.batch(16, 16, 9).write(dir.resolve("b.dump")).toString()));
        Path before = dir.resolve("before.dump");
        ABConnectionJNI.saveA(before.toString());

        String attach = aAttached
                ? String.join("|", "attach", names.mappingA(), Names.MUTEX_A, names.mappingB() + ".none", names.mutexB())
                : String.join("|", "attach", names.mappingA(), "mutexA_other", names.mappingB(), names.mutexB());
        Path saved = dir.resolve("saved.dump");
        Child.Outcome outcome = Child.run(attach, "tryLock|0", "unlock", "imageBIsEmpty", "unionImages|0.05|1|64",
                "saveA|" + saved, "release");
        assertEquals("false", outcome.result("attach"));
        assertEquals(String.valueOf(bAttached), outcome.result("tryLock"));
        assertEquals("false", outcome.result("imageBIsEmpty"));  // B holds a batch, or is not attached
        assertEquals("0.0", outcome.result("unionImages"));
        assertEquals(aAttached, Files.exists(saved));
        if (aAttached) assertArrayEquals(Files.readAllBytes(before), Files.readAllBytes(saved));  // A unchanged
        // Nothing was folded: B still holds the batch for us.
        assertFalse(ABConnectionJNI.imageBIsEmpty());
    }

    @Test
    @DisplayName("tryLock(0) and tryLock(100) fail while another process holds B; tryLock(-1) gets it once released")
    void lockIsExclusiveAcrossProcesses() throws Exception {
        Names names = Names.fresh();
        assertTrue(names.create(16, 16));
        try (Child.Running holder = new Child.Running(names.attachStep(), "tryLock|-1", "awaitLine", "unlock",
                "release")) {
            assertEquals("attach=true", holder.nextLine());
            assertEquals("tryLock=true", holder.nextLine());
            assertFalse(ABConnectionJNI.tryLock(0));
            assertFalse(ABConnectionJNI.tryLock(100));
            holder.sendLine("go");
            assertTrue(ABConnectionJNI.tryLock(-1));
            ABConnectionJNI.unlock();
            assertEquals(0, holder.waitForExit());
        }
    }

    @Test
    @DisplayName("a holder that ends without unlocking leaves B acquirable")
    void abandonedLockIsAcquirable() throws Exception {
        Names names = Names.fresh();
        assertTrue(names.create(16, 16));
        try (Child.Running holder = new Child.Running(names.attachStep(), "tryLock|-1", "halt")) {
            assertEquals("attach=true", holder.nextLine());
            assertEquals("tryLock=true", holder.nextLine());
            assertEquals("halt=now", holder.nextLine());
            assertEquals(0, holder.waitForExit());
            // Otherwise the release after this test may still see it holding.
            SharedObjects.awaitLocksReleased(holder.pid());
        }
        assertTrue(ABConnectionJNI.tryLock(0));
        ABConnectionJNI.unlock();
        assertTrue(ABConnectionJNI.tryLock(0));  // and stays sound afterwards
        ABConnectionJNI.unlock();
    }

    @Test
    @DisplayName("B's lock is reentrant for its owning thread; each acquisition needs its own unlock")
    void lockIsReentrant() throws Exception {
        Names names = Names.fresh();
        assertTrue(names.create(16, 16));
        assertTrue(ABConnectionJNI.tryLock(0));
        assertTrue(ABConnectionJNI.tryLock(0));
        ABConnectionJNI.unlock();
        Child.Outcome stillHeld = Child.run(names.attachStep(), "tryLock|0", "release");
        assertEquals("false", stillHeld.result("tryLock"));
        ABConnectionJNI.unlock();
        Child.Outcome released = Child.run(names.attachStep(), "tryLock|0", "unlock", "release");
        assertEquals("true", released.result("tryLock"));
    }
}
