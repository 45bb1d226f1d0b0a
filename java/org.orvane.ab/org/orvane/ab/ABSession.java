package org.orvane.ab;

import java.awt.image.BufferedImage;
import java.io.IOException;
import java.nio.file.Path;
import java.time.Duration;
import java.util.List;
import java.util.Objects;
import java.util.Optional;
import java.util.Set;
import java.util.concurrent.ConcurrentHashMap;
import java.util.concurrent.TimeoutException;
import org.orvane.ab.internal.NativeLoader;
import org.orvane.ab.internal.Natives;

/**
 * A session with the two shared images: image B, into which the producer
 * process delivers one batch of samples at a time, and image A, into which
 * every batch is folded as a sample-weighted mean, with a convergence score
 * per 16 x 16 tile and the overall progress.
 *
 * <p>A session is made by {@link #create} (new images, cleared) or by
 * {@link #attach} (images another process created), and ends with
 * {@link #close}, which lets go of both images. The native library holds one
 * pair of images per process, so only one session can be open at a time: a
 * second one is refused with an IllegalStateException naming the open one.
 *
 * <p>Work on B happens under B's mutex, which the producer takes too: take it
 * with {@link #lockB(Duration)}, an {@link ImageBLock} to be closed on the
 * same thread, and fold B into A, load a dump into B or read A through it:
 * <pre>{@code
 * ConvergenceParameters convergence = new ConvergenceParameters(0.05f, 16, 1024);
 * try (ABSession session = ABSession.create(640, 480, SharedImageNames.from("render"))) {
 *     // start the producer with the same names
 *     float progress = 0;
 *     while (progress < 1) {
 *         Optional<ImageBLock> held = session.tryLockB(Duration.ofMillis(100));
 *         if (held.isEmpty()) continue;
 *         try (ImageBLock b = held.get()) {
 *             if (!b.imageBIsEmpty()) progress = b.union(convergence);
 *         }
 *     }
 *     session.saveA(Path.of("render.dump"));
 * }
 * }</pre>
 *
 * <p>A session may be used from several threads. Calls that use an image
 * wait for nothing but B's mutex; {@link #close} waits for calls in flight
 * to end and fails while another thread holds B's lock.
 */
public final class ABSession implements AutoCloseable {
    /** Guards the one open session of this process. */
    private static final Object REGISTRY = new Object();
    private static ABSession open;

    private final Natives natives;
    private final SharedImageNames names;
    private final String mutexA;
    private final boolean created;
    private final BlockLayout layoutA;
    private final long blockSizeB;
    private final AReader aReader;
    private final Set<ImageBLock> heldLocks = ConcurrentHashMap.newKeySet();

    /** Guarded by this: calls in flight, and whether close has begun. */
    private int activeCalls;
    private boolean closing;

    private ABSession(Natives natives, SharedImageNames names, String mutexA, boolean created, BlockLayout layoutA,
                      long blockSizeB, AReader aReader) {
        this.natives = natives;
        this.names = names;
        this.mutexA = mutexA;
        this.created = created;
        this.layoutA = layoutA;
        this.blockSizeB = blockSizeB;
        this.aReader = aReader;
    }

    /**
     * Creates both shared images, width x height pixels, cleared: A empty with
     * progress 0, B empty. Shared objects of these names that exist already
     * (held by a producer started earlier) are used, as long as they belong
     * to this user.
     *
     * @param width  width in pixels, a positive multiple of 16
     * @param height height in pixels, a positive multiple of 16
     * @param names  the names of A's mapping, B's mapping and B's mutex
     * @return the open session
     * @throws IllegalArgumentException when width and height are not positive
     *         multiples of 16, or so large that (width + 16) x (height + 16)
     *         exceeds 2^31 - 1
     * @throws IllegalStateException    when a session is open in this process already
     * @throws IOException              when the shared images cannot be created,
     *         with the reasons found (a name too long, an object of another user)
     * @throws UnsatisfiedLinkError     when the native library cannot be loaded
     */
    public static ABSession create(int width, int height, SharedImageNames names) throws IOException {
        BlockLayout layout = BlockLayout.of(width, height);
        Objects.requireNonNull(names, "names");
        Natives natives = NativeLoader.natives();
        synchronized (REGISTRY) {
            refuseIfOpen();
            if (!natives.create(width, height, names.mappingA(), names.mappingB(), names.mutexB())) {
                natives.release();
                throw failure("cannot create the shared " + layout + " images of " + describe(names),
                        SharedObjectDiagnosis.ofCreate(names, layout));
            }
            open = opened(natives, names, SharedImageNames.MUTEX_A, true, layout);
            return open;
        }
    }

    /**
     * Opens the shared images another process created with these names;
     * their dimensions come from A's header, and nothing is cleared.
     *
     * @param names the names of A's mapping, B's mapping and B's mutex
     * @return the open session
     * @throws IllegalStateException when a session is open in this process already
     * @throws IOException           when the images cannot be opened, with the
     *         reasons found (no such object, an object of another user)
     * @throws UnsatisfiedLinkError  when the native library cannot be loaded
     */
    public static ABSession attach(SharedImageNames names) throws IOException {
        return attach(names, SharedImageNames.MUTEX_A);
    }

    /**
     * Opens the shared images another process made, with A's mutex of another
     * name than the {@value SharedImageNames#MUTEX_A} that {@link #create} gives it.
     *
     * @param names  the names of A's mapping, B's mapping and B's mutex
     * @param mutexA the name of A's mutex
     * @return the open session
     * @throws IllegalStateException when a session is open in this process already
     * @throws IOException           when the images cannot be opened, with the reasons found
     * @throws UnsatisfiedLinkError  when the native library cannot be loaded
     */
    public static ABSession attach(SharedImageNames names, String mutexA) throws IOException {
        Objects.requireNonNull(names, "names");
        Objects.requireNonNull(mutexA, "mutexA");
        if (mutexA.isEmpty()) throw new IllegalArgumentException("mutexA is empty");
        Natives natives = NativeLoader.natives();
        synchronized (REGISTRY) {
            refuseIfOpen();
            if (!natives.attach(names.mappingA(), mutexA, names.mappingB(), names.mutexB())) {
                natives.release();
                throw failure("cannot open the shared images of " + describe(names) + " and A's mutex '" + mutexA + "'",
                        SharedObjectDiagnosis.ofAttach(names, mutexA));
            }
            open = opened(natives, names, mutexA, false, null);
            return open;
        }
    }

    /** The session on images just created or opened; lets them go again when A cannot be read. */
    private static ABSession opened(Natives natives, SharedImageNames names, String mutexA, boolean created,
                                    BlockLayout expected) throws IOException {
        try {
            AReader reader = AReader.open(natives, names.mappingA(), expected);
            BlockLayout layout = reader.layout();
            long blockSizeB = created ? layout.blockSize : AReader.blockSizeOfMapping(names.mappingB())
                    .orElse(layout.blockSize);
            return new ABSession(natives, names, mutexA, created, layout, blockSizeB, reader);
        } catch (IOException | RuntimeException e) {
            natives.release();
            throw e;
        }
    }

    private static void refuseIfOpen() {
        if (open != null) {
            throw new IllegalStateException("a session is open in this process already: " + open
                    + "; the native library holds one pair of images per process, so close that one first");
        }
    }

    private static IOException failure(String what, List<String> reasons) {
        return new IOException(what + (reasons.isEmpty() ? "" : ": " + String.join("; ", reasons)));
    }

    private static String describe(SharedImageNames names) {
        return "A '" + names.mappingA() + "', B '" + names.mappingB() + "' and B's mutex '" + names.mutexB() + "'";
    }

    /**
     * Image A's width.
     *
     * @return the width in pixels
     */
    public int width() {
        return layoutA.width;
    }

    /**
     * Image A's height.
     *
     * @return the height in pixels
     */
    public int height() {
        return layoutA.height;
    }

    /**
     * The names the session was made with.
     *
     * @return the names
     */
    public SharedImageNames names() {
        return names;
    }

    /**
     * Whether A's state and picture ({@link ImageBLock#snapshotA()},
     * {@link ImageBLock#stateOfA()}) are read straight from shared memory.
     * They are on Linux, from a read-only mapping of A's file under /dev/shm.
     * Elsewhere, as on Windows, where plain Java cannot open a named mapping,
     * A is saved into a temporary dump file each time, which is read and
     * deleted: the same result, at the cost of a save. The system property
     * {@code orvane.ab.readA=dump} chooses the dump on Linux too.
     *
     * @return true when A is read from shared memory
     */
    public boolean readsAFromSharedMemory() {
        return aReader.fromSharedMemory();
    }

    /**
     * Takes B's mutex, waiting at most the timeout, so that this thread may
     * work on B while the producer keeps out. The lock must be closed on this
     * thread. The mutex is recursive: a thread may hold it more than once.
     * A mutex whose holder ended without releasing it counts as taken.
     *
     * @param timeout the longest wait; zero tries once; at or above
     *                Integer.MAX_VALUE milliseconds waits without limit
     * @return the held lock
     * @throws TimeoutException         when the mutex was not taken in time
     *         (the producer holds it, or the wait failed)
     * @throws IllegalArgumentException for a negative timeout
     * @throws IllegalStateException    when the session is closed
     */
    public ImageBLock lockB(Duration timeout) throws TimeoutException {
        Optional<ImageBLock> lock = tryLockB(timeout);
        if (lock.isEmpty()) {
            throw new TimeoutException("B's mutex '" + names.mutexB() + "' was not taken within " + timeout);
        }
        return lock.get();
    }

    /**
     * Takes B's mutex as {@link #lockB(Duration)} does, giving nothing when
     * it was not taken in time.
     *
     * @param timeout the longest wait; zero tries once; at or above
     *                Integer.MAX_VALUE milliseconds waits without limit
     * @return the held lock, or nothing
     * @throws IllegalArgumentException for a negative timeout
     * @throws IllegalStateException    when the session is closed
     */
    public Optional<ImageBLock> tryLockB(Duration timeout) {
        int milliseconds = milliseconds(timeout);
        enter();
        try {
            if (!natives.tryLock(milliseconds)) return Optional.empty();
            synchronized (this) {
                if (closing) {
                    // Taken while close waited for this call: given back at once,
                    // on the thread that owns it.
                    natives.unlock();
                    throw closedException();
                }
                ImageBLock lock = new ImageBLock(this, Thread.currentThread());
                heldLocks.add(lock);
                return Optional.of(lock);
            }
        } finally {
            exit();
        }
    }

    /** Milliseconds for the native wait, rounded up; -1 (no limit) from Integer.MAX_VALUE on. */
    private static int milliseconds(Duration timeout) {
        Objects.requireNonNull(timeout, "timeout");
        if (timeout.isNegative()) throw new IllegalArgumentException("negative timeout " + timeout);
        long milliseconds;
        try {
            milliseconds = timeout.toMillis();
            if (timeout.minusMillis(milliseconds).compareTo(Duration.ZERO) > 0) milliseconds++;
        } catch (ArithmeticException e) {
            return -1;
        }
        return milliseconds >= Integer.MAX_VALUE ? -1 : (int) milliseconds;
    }

    /**
     * Takes B's lock, reads A whole and releases the lock: see
     * {@link ImageBLock#snapshotA()}.
     *
     * @param timeout the longest wait for B's mutex
     * @return A as it is now
     * @throws TimeoutException when B's mutex was not taken in time
     * @throws IOException      when A cannot be read
     */
    public TiledImage snapshotA(Duration timeout) throws TimeoutException, IOException {
        try (ImageBLock b = lockB(timeout)) {
            return b.snapshotA();
        }
    }

    /**
     * Takes B's lock, makes A's picture and releases the lock: see
     * {@link ImageBLock#pictureOfA()}.
     *
     * @param timeout the longest wait for B's mutex
     * @return A's picture as it is now
     * @throws TimeoutException when B's mutex was not taken in time
     * @throws IOException      when A cannot be read
     */
    public BufferedImage pictureOfA(Duration timeout) throws TimeoutException, IOException {
        try (ImageBLock b = lockB(timeout)) {
            return b.pictureOfA();
        }
    }

    /**
     * Takes B's lock, reads A's header and tile table and releases the lock:
     * see {@link ImageBLock#stateOfA()}.
     *
     * @param timeout the longest wait for B's mutex
     * @return A's state as it is now
     * @throws TimeoutException when B's mutex was not taken in time
     * @throws IOException      when A cannot be read
     */
    public ImageState stateOfA(Duration timeout) throws TimeoutException, IOException {
        try (ImageBLock b = lockB(timeout)) {
            return b.stateOfA();
        }
    }

    /**
     * Empties image A: no samples, no finished tiles, progress 0. Unions run
     * under B's lock; to keep out one of another thread, hold B's lock around this.
     *
     * @throws IllegalStateException when the session is closed
     */
    public void clearA() {
        enter();
        try {
            natives.clearA();
        } finally {
            exit();
        }
    }

    /**
     * Writes image A to a dump file (see {@link DumpFile}). An existing file
     * is replaced only once the new one is completely on disk, so it stays
     * as it was when the save fails. A is read without a lock: to save it
     * while another thread may fold batches into it, hold B's lock around this.
     *
     * @param path the dump file to write
     * @throws ImageFileException    when the file was not written, naming the
     *         path and the reason: no such directory, not a directory, a
     *         directory in the way, unwritable, no space left
     * @throws IOException           when checking the file fails otherwise
     * @throws IllegalStateException when the session is closed
     */
    public void saveA(Path path) throws IOException {
        FileWrite write = FileWrite.prepare(path, BlockLayout.SIZE_FIELD_BYTES + layoutA.blockSize);
        enter();
        try {
            natives.saveA(path.toString());
        } finally {
            exit();
        }
        write.verify();
    }

    /**
     * Lets go of both images; the shared objects live on while the producer
     * holds them. B's lock held by this thread is released first. Closing a
     * closed session does nothing.
     *
     * @throws IllegalStateException when another thread holds B's lock: it
     *         must close it first, as only the holding thread can release it
     */
    @Override
    public void close() {
        synchronized (this) {
            if (closing) return;
            Thread me = Thread.currentThread();
            // A thread that ended holding the mutex has handed it on as abandoned.
            heldLocks.removeIf(lock -> !lock.owner().isAlive());
            for (ImageBLock lock : heldLocks) {
                if (lock.owner() != me) {
                    throw new IllegalStateException("thread '" + lock.owner().getName()
                            + "' holds B's lock; it must close the lock before the session closes");
                }
            }
            closing = true;
            boolean interrupted = false;
            while (activeCalls > 0) {
                try {
                    wait();
                } catch (InterruptedException e) {
                    interrupted = true;
                }
            }
            if (interrupted) me.interrupt();
            for (ImageBLock lock : heldLocks) {
                natives.unlock();
                lock.released();
            }
            heldLocks.clear();
        }
        aReader.close();
        synchronized (REGISTRY) {
            natives.release();
            if (open == this) open = null;
        }
    }

    /** Starts a call that uses the images; IllegalStateException when the session is closed. */
    void enter() {
        synchronized (this) {
            if (closing) throw closedException();
            activeCalls++;
        }
    }

    void exit() {
        synchronized (this) {
            if (--activeCalls == 0) notifyAll();
        }
    }

    private IllegalStateException closedException() {
        return new IllegalStateException("the session is closed: " + this);
    }

    /** Gives back B's mutex for a lock closed on its own thread. */
    void unlock(ImageBLock lock) {
        synchronized (this) {
            // A closed session has released every lock of the closing thread already.
            if (closing || !heldLocks.remove(lock)) return;
            natives.unlock();
        }
    }

    Natives natives() {
        return natives;
    }

    BlockLayout layoutA() {
        return layoutA;
    }

    long blockSizeB() {
        return blockSizeB;
    }

    AReader aReader() {
        return aReader;
    }

    /**
     * The session's images and names, as shown in the message of a second session refused.
     *
     * @return e.g. "ABSession[created 640 x 480, A 'render-A', B 'render-B', B's mutex 'render-B.lock']"
     */
    @Override
    public String toString() {
        return "ABSession[" + (created ? "created " : "attached ") + layoutA + ", A '" + names.mappingA()
                + (created ? "" : "' with A's mutex '" + mutexA) + "', B '" + names.mappingB() + "', B's mutex '"
                + names.mutexB() + "']";
    }
}
