import java.nio.file.Files;
import java.nio.file.Path;

/**
 * Calls all eleven instance methods once and prints "ok" when each did what
 * it should; otherwise names the first that did not and exits with 1.
 * Arguments: a stem for the shared object names, and a directory for files.
 */
public final class InstanceBindingMain {
    private InstanceBindingMain() {}

    private static void check(boolean condition, String what) {
        if (!condition) {
            System.out.println("failed: " + what);
            System.exit(1);
        }
    }

    public static void main(String[] args) throws Exception {
        String stem = args[0];
        Path dir = Path.of(args[1]);
        ABConnectionJNI connection = new ABConnectionJNI();
        check(connection.create(16, 16, stem + ".A", stem + ".B", stem + ".B.lock"), "create");
        check(connection.imageBIsEmpty(), "imageBIsEmpty");
        check(connection.tryLock(0), "tryLock");
        check(connection.unionImages(0.05f, 1, 64) == 0.0f, "unionImages of an empty batch");
        connection.clearA();
        String dump = dir.resolve("a.dump").toString();
        connection.saveA(dump);
        check(Files.size(Path.of(dump)) == 37_912, "saveA");
        check(connection.loadToB(dump), "loadToB");
        check(!connection.imageBIsEmpty(), "imageBIsEmpty after loadToB");
        String bmp = dir.resolve("b.bmp").toString();
        check(connection.loadToBAndSaveToBMP(dump, bmp), "loadToBAndSaveToBMP");
        check(Files.size(Path.of(bmp)) == 822, "BMP size");
        connection.unlock();
        check(!connection.attach(stem + ".none", "mutexA_unused", stem + ".none", stem + ".none"), "attach");
        connection.release();
        check(!connection.imageBIsEmpty(), "release");
        System.out.println("ok");
    }
}
