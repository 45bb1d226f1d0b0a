import static org.junit.jupiter.api.Assertions.assertEquals;

import java.nio.file.Files;
import java.nio.file.Path;
import java.util.ArrayList;
import java.util.List;
import org.junit.jupiter.api.Assumptions;
import org.junit.jupiter.api.DisplayName;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.api.Timeout;
import org.junit.jupiter.api.io.TempDir;

/**
 * saveA over an earlier dump on a file system that is full, then read-only.
 * The small file system is a tmpfs mounted in a mount namespace of the child
 * JVM's own (unshare), so it vanishes with the child, whatever happens. That
 * needs the right to mount (root, as in CI); without it the test is skipped.
 */
@Timeout(120)
class FullOrReadOnlyDiskTest {
    // A 64 x 64 dump is 231,448 bytes: one fits, a second beside it does not.
    static final String TMPFS_SIZE = "320k";

    @TempDir Path dir;

    static boolean canMountPrivately() throws Exception {
        Process probe = new ProcessBuilder("unshare", "--mount", "--propagation", "private", "--",
                "mount", "-t", "tmpfs", "-o", "size=4k", "orvane-probe", "/mnt")
                .redirectErrorStream(true).start();
        probe.getInputStream().readAllBytes();
        return probe.waitFor() == 0;
    }

    @Test
    @DisplayName("saveA on a full file system, then on a read-only one, leaves the earlier dump intact, and it loads")
    void fullThenReadOnly() throws Exception {
        Assumptions.assumeTrue(canMountPrivately(), "no right to mount a tmpfs in a private mount namespace");
        Path small = Files.createDirectory(dir.resolve("small"));
        Path batch = DumpFileTest.batch(64, 64, 9).write(dir.resolve("batch.dump"));
        Names names = Names.fresh();

        List<String> command = new ArrayList<>(List.of("unshare", "--mount", "--propagation", "private", "--",
                "sh", "-c", "mount -t tmpfs -o size=" + TMPFS_SIZE + " orvane-small \"$0\" && exec \"$@\"", small.toString()));
        command.addAll(Child.command(Child.childClasspath(), "SmallFileSystemChild", small.toString(), batch.toString(),
                names.mappingA(), names.mappingB(), names.mutexB()));
        Path output = dir.resolve("child.out");
        Process child = new ProcessBuilder(command).redirectErrorStream(true).redirectOutput(output.toFile()).start();
        assertEquals(0, child.waitFor(), Files.readString(output));

        List<String> lines = Files.readAllLines(output);
        String report = String.join("\n", lines);
        for (String expected : List.of("create=true", "first=231448", "loadToB=true", "full=intact", "fullLeftovers=[]",
                "remount=0", "readOnly=intact", "readOnlyLeftovers=[]", "reload=true")) {
            assertEquals(true, lines.contains(expected), expected + " in:\n" + report);
        }
        // Nothing of the small file system is left in ours.
        try (var entries = Files.list(small)) {
            assertEquals(0, entries.count());
        }
    }
}
