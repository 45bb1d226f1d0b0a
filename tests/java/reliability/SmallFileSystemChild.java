import java.io.PrintStream;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Path;
import java.util.Arrays;
import java.util.stream.Stream;

/**
 * Runs in a mount namespace of its own on a tmpfs (args[0]) too small for
 * two dumps: saves A there, then tries to save a changed A over it while the
 * file system is full, and again once it is read-only. Prints one line
 * "name=result" per check.
 *
 * args: directory of the small file system, a batch dump elsewhere, and the
 * three names for create.
 */
public final class SmallFileSystemChild {
    private SmallFileSystemChild() {}

    static String state(Path target, byte[] earlier) throws Exception {
        if (!Files.exists(target)) return "missing";
        return Arrays.equals(earlier, Files.readAllBytes(target)) ? "intact" : "changed";
    }

    static String leftovers(Path dir) throws Exception {
        try (Stream<Path> entries = Files.list(dir)) {
            return entries.filter(p -> !p.getFileName().toString().equals("a.dump")).toList().toString();
        }
    }

    public static void main(String[] args) throws Exception {
        PrintStream out = new PrintStream(System.out, true, StandardCharsets.UTF_8);
        Path dir = Path.of(args[0]);
        Path target = dir.resolve("a.dump");
        out.println("create=" + ABConnectionJNI.create(64, 64, args[2], args[3], args[4]));
        ABConnectionJNI.saveA(target.toString());
        byte[] earlier = Files.readAllBytes(target);
        out.println("first=" + earlier.length);

        // A changes, so that a save that went through would show.
        ABConnectionJNI.tryLock(0);
        out.println("loadToB=" + ABConnectionJNI.loadToB(args[1]));
        ABConnectionJNI.unionImages(0.05f, 1, 64);
        ABConnectionJNI.unlock();

        ABConnectionJNI.saveA(target.toString());
        out.println("full=" + state(target, earlier));
        out.println("fullLeftovers=" + leftovers(dir));

        Process remount = new ProcessBuilder("mount", "-o", "remount,ro", dir.toString()).inheritIO().start();
        out.println("remount=" + remount.waitFor());
        ABConnectionJNI.saveA(target.toString());
        out.println("readOnly=" + state(target, earlier));
        out.println("readOnlyLeftovers=" + leftovers(dir));

        ABConnectionJNI.tryLock(0);
        out.println("reload=" + ABConnectionJNI.loadToB(target.toString()));
        ABConnectionJNI.unlock();
        ABConnectionJNI.release();
    }
}
