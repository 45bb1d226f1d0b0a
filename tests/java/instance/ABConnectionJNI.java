/**
 * The eleven native methods declared as instance methods, as a calling
 * program may choose to: the library never looks at the receiver, so the
 * same functions serve this declaration and the static one.
 */
public final class ABConnectionJNI {
    static {
        System.loadLibrary("OrvaneABLibrary");
    }

    public native boolean create(int width, int height, String mappingNameA, String mappingNameB, String mutexNameB);

    public native boolean attach(String mappingNameA, String mutexNameA, String mappingNameB, String mutexNameB);

    public native void release();

    public native boolean imageBIsEmpty();

    public native boolean tryLock(int milliseconds);

    public native void unlock();

    public native void clearA();

    public native float unionImages(float threshold, int minSamples, int maxSamples);

    public native void saveA(String path);

    public native boolean loadToB(String path);

    public native boolean loadToBAndSaveToBMP(String dumpPath, String bmpPath);
}
