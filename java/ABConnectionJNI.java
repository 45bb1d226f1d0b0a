/**
 * The Java side of the connection between this program and a producer process
 * that renders progressively into shared memory.
 *
 * Two images live in named shared memory: image B, into which the producer
 * delivers one batch of samples at a time, and image A, into which
 * {@link #unionImages} folds every batch as a sample-weighted mean. A holds the
 * picture, a convergence score per 16 x 16 tile and the overall progress.
 *
 * A typical loop:
 * <pre>
 *   ABConnectionJNI.create(640, 480, "renderA", "renderB", "renderB.lock");
 *   // start the producer with the same names
 *   while (progress &lt; 1.0f) {
 *       if (ABConnectionJNI.tryLock(100)) {
 *           if (!ABConnectionJNI.imageBIsEmpty())
 *               progress = ABConnectionJNI.unionImages(0.05f, 16, 1024);
 *           ABConnectionJNI.unlock();
 *       }
 *   }
 *   ABConnectionJNI.saveA("render.dump");
 *   ABConnectionJNI.release();
 * </pre>
 *
 * No method throws: a failure shows as a false result, a progress of 0.0 or no
 * effect. Methods that use an image do nothing (and return false or 0.0) until
 * {@link #create} or {@link #attach} has succeeded. Calls that change the
 * connection ({@code create}, {@code attach}, {@code release}) must not overlap
 * other calls, and {@link #unlock} must come from the thread whose
 * {@link #tryLock} returned true.
 */
public final class ABConnectionJNI {
    static {
        System.loadLibrary("OrvaneABLibrary");
    }

    private ABConnectionJNI() {}

    /**
     * Creates both shared images, width x height pixels (positive multiples of
     * 16), cleared. Image A's mutex is always named "mutexA_unused".
     * @return true when both images are attached
     */
    public static native boolean create(int width, int height, String mappingNameA, String mappingNameB,
                                        String mutexNameB);

    /**
     * Opens both shared images by name, as made by another process's
     * {@link #create}; pass "mutexA_unused" as mutexNameA to reach those.
     * @return true when both images are attached
     */
    public static native boolean attach(String mappingNameA, String mutexNameA, String mappingNameB,
                                        String mutexNameB);

    /** Destroys both images; the shared objects live on while the producer holds them. */
    public static native void release();

    /** @return true while image B holds no batch (false when B is not attached) */
    public static native boolean imageBIsEmpty();

    /**
     * Waits up to milliseconds for image B's mutex; -1 waits without limit. A
     * mutex left locked by a producer that died counts as acquired.
     * @return true when this thread now holds B
     */
    public static native boolean tryLock(int milliseconds);

    /** Releases image B's mutex; call it on the thread whose tryLock succeeded. */
    public static native void unlock();

    /** Empties image A: no samples, no finished tiles, progress 0. */
    public static native void clearA();

    /**
     * Folds the batch in B into A, scores every tile of A, marks converged
     * tiles, empties B. Hold B's lock around it.
     * @param threshold  relative standard error below which a pixel counts as converged
     * @param minSamples samples per pixel a tile needs before it may finish
     * @param maxSamples samples per pixel after which a tile is finished regardless
     * @return the progress, 0.0 to 1.0 (0.0 when an image is missing)
     */
    public static native float unionImages(float threshold, int minSamples, int maxSamples);

    /** Writes image A to a dump file; an existing file is replaced only once the new one is complete. */
    public static native void saveA(String path);

    /**
     * Reads a dump file into image B; the next unionImages folds it into A.
     * Hold B's lock around it.
     * @return true when the file fitted B and was read whole
     */
    public static native boolean loadToB(String path);

    /**
     * Reads a dump file into image B and writes B as a 24-bit BMP picture
     * (gamma 2.2). The picture is written even when the load fails, showing B
     * as it is.
     * @return the result of the load
     */
    public static native boolean loadToBAndSaveToBMP(String dumpPath, String bmpPath);
}
