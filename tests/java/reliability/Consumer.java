import java.util.concurrent.locks.LockSupport;

/**
 * The Java side's half of the exchange, as a renderer's host program runs
 * it: take B's lock, fold B into A when it holds a batch, give the lock back.
 *
 * The verdict parameters keep every tile open for good: with a threshold of
 * 0 no tile finishes by its score, and no tile reaches Integer.MAX_VALUE
 * samples. The producer then delivers every tile in every batch, so each
 * fold adds exactly one sample per pixel to every tile, which is what the
 * tests count.
 */
final class Consumer {
    static final float THRESHOLD = 0.0f;
    static final int MIN_SAMPLES = 1;
    static final int MAX_SAMPLES = Integer.MAX_VALUE;

    private Consumer() {}

    /** One turn: true when a batch was folded. Only the thread whose tryLock succeeded unions and unlocks. */
    static boolean foldOnce(int lockMilliseconds) {
        if (!ABConnectionJNI.tryLock(lockMilliseconds)) return false;
        boolean full = !ABConnectionJNI.imageBIsEmpty();
        if (full) ABConnectionJNI.unionImages(THRESHOLD, MIN_SAMPLES, MAX_SAMPLES);
        ABConnectionJNI.unlock();
        // With B empty, leave the lock alone for a moment so the producer gets it.
        if (!full) LockSupport.parkNanos(50_000);
        return full;
    }
}
