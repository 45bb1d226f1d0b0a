/**
 * Image A's tile records, read from memory by OrvaneABLibrary: what the
 * demo's status and its union trace need, without writing a dump of A.
 * The library is loaded by ABConnectionJNI, which the demo uses first.
 */
final class AccumulationStatusJNI {
    private AccumulationStatusJNI() {}

    /**
     * Fills samples[t] (samples per pixel) and finished[t] for every tile t
     * of image A. False, with the arrays left as they were, when A is not
     * attached or an array's length is not A's tile count.
     */
    static native boolean readTiles(int[] samples, boolean[] finished);
}
