import java.io.IOException;
import java.nio.file.Files;
import java.nio.file.Path;
import java.util.concurrent.TimeUnit;

/**
 * Waiting for a dead process to let go of the shared objects it held.
 *
 * Every holder of a shared object keeps a lock on it, and the last holder to
 * let go removes it. The kernel drops the locks of a dead multi-threaded
 * process that had the object mapped only shortly after the process has been
 * reaped; a survivor releasing right then still sees the dead one holding and
 * leaves the object behind. Tests that end a holder abruptly therefore wait,
 * on Linux by watching /proc/locks, before they release.
 */
final class SharedObjects {
    private static final Path LOCKS = Path.of("/proc/locks");

    private SharedObjects() {}

    /**
     * The start of this user's shared objects' file names in /dev/shm,
     * "orvane.&lt;euid&gt;.": each user's objects are named inside a namespace
     * of their own, by effective uid.
     */
    static String userPrefix() throws IOException {
        for (String line : Files.readAllLines(Path.of("/proc/self/status"))) {
            // "Uid:	real	effective	saved	filesystem"
            if (line.startsWith("Uid:")) return "orvane." + line.substring(4).trim().split("\\s+")[1] + ".";
        }
        throw new IOException("no Uid line in /proc/self/status");
    }

    /**
     * The file in /dev/shm behind this user's object of a kind ("map" or
     * "mtx") and a caller name: bytes outside [A-Za-z0-9._-] are written %XX.
     */
    static Path objectFile(String kind, String callerName) throws IOException {
        StringBuilder name = new StringBuilder(userPrefix()).append(kind).append('.');
        for (byte b : callerName.getBytes(java.nio.charset.StandardCharsets.UTF_8)) {
            char c = (char) (b & 0xFF);
            boolean safe = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')
                    || c == '.' || c == '_' || c == '-';
            name.append(safe ? String.valueOf(c) : String.format("%%%02X", (int) c));
        }
        return Path.of("/dev/shm", name.toString());
    }

    static boolean holdsLocks(long pid) throws IOException {
        for (String line : Files.readAllLines(LOCKS)) {
            // "1: FLOCK  ADVISORY  READ  4242 00:1a:12345 0 EOF"; blocked waiters add "->".
            String[] fields = line.replace("->", "").trim().split("\\s+");
            if (fields.length > 4 && fields[1].equals("FLOCK") && fields[4].equals(Long.toString(pid))) return true;
        }
        return false;
    }

    static void awaitLocksReleased(long pid) throws IOException, InterruptedException {
        if (!Files.isReadable(LOCKS)) return;
        long deadline = System.nanoTime() + TimeUnit.SECONDS.toNanos(30);
        while (holdsLocks(pid)) {
            if (System.nanoTime() > deadline) throw new AssertionError("process " + pid + " still holds locks");
            Thread.sleep(5);
        }
    }
}
