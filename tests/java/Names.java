import java.util.concurrent.atomic.AtomicInteger;

/** Fresh names for one pair of shared images, unique per process and test. */
record Names(String mappingA, String mappingB, String mutexB) {
    static final String MUTEX_A = "mutexA_unused";
    private static final AtomicInteger counter = new AtomicInteger();

    /** Every name starts with this: the build's tag, so that a check after the tests finds what any left behind. */
    static String prefix() {
        return "orvaneTest." + System.getProperty("orvane.nameTag", "untagged") + ".";
    }

    static Names fresh() {
        String stem = prefix() + ProcessHandle.current().pid() + "." + counter.incrementAndGet();
        return new Names(stem + ".A", stem + ".B", stem + ".B.lock");
    }

    boolean create(int width, int height) {
        return ABConnectionJNI.create(width, height, mappingA, mappingB, mutexB);
    }

    boolean attach() {
        return ABConnectionJNI.attach(mappingA, MUTEX_A, mappingB, mutexB);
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
