import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertTrue;
import static org.junit.jupiter.api.Assumptions.assumeTrue;

import java.io.IOException;
import java.nio.file.Files;
import java.nio.file.Path;
import java.util.ArrayList;
import java.util.List;
import java.util.stream.Stream;
import org.junit.jupiter.api.AfterEach;
import org.junit.jupiter.api.DisplayName;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.api.Timeout;
import org.junit.jupiter.params.ParameterizedTest;
import org.junit.jupiter.params.provider.Arguments;
import org.junit.jupiter.params.provider.MethodSource;

/**
 * A JVM that ends without calling release leaves nothing in /dev/shm: at a
 * normal end the library gives up what it still holds, and what a killed JVM
 * leaves goes at the next create or attach of any name by the same user.
 * (On Windows the end of a process closes its handles; this is Linux's side.)
 */
@Timeout(120)
class ExitWithoutReleaseTest {
    // Two blocks of 10,037,264 bytes: the 20 MB a demo run used to leave.
    private static final int EDGE = 512;

    @AfterEach
    void release() {
        ABConnectionJNI.release();
    }

    /** The objects a pair of these names consists of, A's shared mutex aside. */
    static List<Path> objectsOf(Names names) throws IOException {
        return List.of(SharedObjects.objectFile("map", names.mappingA()),
                SharedObjects.objectFile("map", names.mappingB()),
                SharedObjects.objectFile("mtx", names.mutexB()));
    }

    static List<Path> existing(List<Path> objects) {
        return objects.stream().filter(Files::exists).toList();
    }

    static String createStep(Names names) {
        return String.join("|", "create", String.valueOf(EDGE), String.valueOf(EDGE), names.mappingA(),
                names.mappingB(), names.mutexB());
    }

    static Stream<Arguments> normalEnds() {
        return Stream.of(
                Arguments.of("main returns", List.of()),
                Arguments.of("main returns holding B's lock", List.of("tryLock|0")),
                Arguments.of("System.exit", List.of("exit")),
                Arguments.of("System.exit while another thread is inside clearA", List.of("busy", "exit")),
                Arguments.of("main returns while a daemon thread is inside clearA", List.of("busy")));
    }

    @ParameterizedTest(name = "{0}: the process ends cleanly and leaves no object behind")
    @MethodSource("normalEnds")
    void normalEndLeavesNothing(String behaviour, List<String> steps) throws Exception {
        assumeTrue(Files.isDirectory(Path.of("/dev/shm")), "Linux shared memory");
        Names names = Names.fresh();
        List<String> all = new ArrayList<>(List.of(createStep(names), "awaitLine"));
        all.addAll(steps);
        try (Child.Running child = new Child.Running(all.toArray(String[]::new))) {
            assertEquals("create=true", child.nextLine());
            assertEquals(objectsOf(names), existing(objectsOf(names)));
            child.sendLine("go");
            assertEquals(0, child.waitForExit());
        }
        assertEquals(List.of(), existing(objectsOf(names)));
    }

    @Test
    @DisplayName("what a killed JVM leaves goes at this JVM's next create, of other names")
    void leftoversOfAKilledJvmGoAtTheNextCreate() throws Exception {
        assumeTrue(Files.isDirectory(Path.of("/dev/shm")), "Linux shared memory");
        Names killed = Names.fresh();
        try (Child.Running child = new Child.Running(createStep(killed), "awaitLine")) {
            assertEquals("create=true", child.nextLine());
            assertEquals(objectsOf(killed), existing(objectsOf(killed)));
            child.kill();  // no exit handler runs
            SharedObjects.awaitLocksReleased(child.pid());
        }
        // (Any process of this user that creates or attaches from now on may
        // remove them; this create certainly does.)
        assertTrue(Names.fresh().create(16, 16));
        assertEquals(List.of(), existing(objectsOf(killed)));
    }

    @Test
    @DisplayName("a JVM that exits without release leaves to a live attacher what it still uses")
    void exitKeepsWhatOthersHold() throws Exception {
        assumeTrue(Files.isDirectory(Path.of("/dev/shm")), "Linux shared memory");
        Names names = Names.fresh();
        try (Child.Running child = new Child.Running(createStep(names), "awaitLine", "exit")) {
            assertEquals("create=true", child.nextLine());
            assertTrue(names.attach());
            child.sendLine("go");
            assertEquals("awaitLine=go", child.nextLine());
            assertEquals(0, child.waitForExit());
        }
        assertEquals(objectsOf(names), existing(objectsOf(names)));
        assertTrue(ABConnectionJNI.imageBIsEmpty());  // still B, still attached
        assertTrue(ABConnectionJNI.tryLock(0));
        ABConnectionJNI.unlock();
        ABConnectionJNI.release();
        assertEquals(List.of(), existing(objectsOf(names)));
    }
}
