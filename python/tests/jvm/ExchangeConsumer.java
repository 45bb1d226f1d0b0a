import java.io.BufferedReader;
import java.io.InputStreamReader;
import java.nio.charset.StandardCharsets;

/**
 * The Java side of the Python package's tests, as a host program runs it:
 * create both images, fold every batch the producer delivers, and save A
 * once enough batches are folded or every tile is finished.
 *
 * Arguments: width height mappingA mappingB mutexB minSamples maxSamples
 * folds dumpPath. Prints "ready" once the images exist and "saved FOLDS
 * PROGRESS" once A is saved, then holds the images until its standard input
 * ends, so the producer can finish its last delivery attempt against them.
 */
public final class ExchangeConsumer {
    private ExchangeConsumer() {}

    public static void main(String[] args) throws Exception {
        int width = Integer.parseInt(args[0]);
        int height = Integer.parseInt(args[1]);
        String mappingA = args[2], mappingB = args[3], mutexB = args[4];
        int minSamples = Integer.parseInt(args[5]);
        int maxSamples = Integer.parseInt(args[6]);
        int foldLimit = Integer.parseInt(args[7]);
        String dumpPath = args[8];

        if (!ABConnectionJNI.create(width, height, mappingA, mappingB, mutexB)) {
            System.out.println("create failed");
            System.exit(2);
        }
        System.out.println("ready");
        System.out.flush();

        // A threshold of 0 finishes no tile by its score, so a tile finishes
        // exactly when it reaches maxSamples.
        long deadline = System.nanoTime() + 120_000_000_000L;
        int folds = 0;
        float progress = 0.0f;
        while (folds < foldLimit && progress < 1.0f && System.nanoTime() < deadline) {
            if (!ABConnectionJNI.tryLock(100)) continue;
            boolean full = !ABConnectionJNI.imageBIsEmpty();
            if (full) {
                progress = ABConnectionJNI.unionImages(0.0f, minSamples, maxSamples);
                folds++;
            }
            ABConnectionJNI.unlock();
            if (!full) Thread.sleep(1);
        }
        ABConnectionJNI.saveA(dumpPath);
        System.out.println("saved " + folds + " " + progress);
        System.out.flush();

        BufferedReader input = new BufferedReader(new InputStreamReader(System.in, StandardCharsets.UTF_8));
        while (input.readLine() != null) {
            // held until the producer is done
        }
        ABConnectionJNI.release();
    }
}
