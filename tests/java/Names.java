import java.util.concurrent.atomic.AtomicInteger;

/** Fresh names for one pair of shared images, unique per process and test. */
record Names(String mappingA, String mappingB, String mutexB) {
    static final String MUTEX_A = "mutexA_unused";
    private static final AtomicInteger counter = new AtomicInteger();

    static Names fresh() {
        String stem = "orvaneTest." + ProcessHandle.current().pid() + "." + counter.incrementAndGet();
        return new Names(stem + ".A", stem + ".B", stem + ".B.lock");
    }

    boolean create(int width, int height) {
        return ABConnectionJNI.create(width, height, mappingA, mappingB, mutexB);
    }

    /** The ConnectionChild step attaching to these images as create made them. */
    String attachStep() {
        return String.join("|", "attach", mappingA, MUTEX_A, mappingB, mutexB);
    }

    /** A ConnectionChild step attaching with B's block in slot A, so that saveA writes B. */
    String attachSwappedStep() {
        return String.join("|", "attach", mappingB, mutexB, mappingA, MUTEX_A);
    }
}
