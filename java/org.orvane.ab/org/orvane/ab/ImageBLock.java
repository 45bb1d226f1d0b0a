package org.orvane.ab;

import java.awt.image.BufferedImage;
import java.io.IOException;
import java.nio.file.Path;
import java.util.Objects;

/**
 * B's mutex, held by the thread that took it ({@link ABSession#lockB}), and
 * the work that needs it: folding B into A, loading a dump into B, and
 * reading A (every union, which writes A, runs under this lock). Closing it
 * releases the mutex; that must happen on the thread that took it, and
 * closing twice does nothing.
 */
public final class ImageBLock implements AutoCloseable {
    private final ABSession session;
    private final Thread owner;
    private volatile boolean closed;

    ImageBLock(ABSession session, Thread owner) {
        this.session = session;
        this.owner = owner;
    }

    Thread owner() {
        return owner;
    }

    /** Marks the lock released by the session's close. */
    void released() {
        closed = true;
    }

    /**
     * Whether B holds no batch: true once a union has emptied it, until the
     * producer delivers the next batch or a dump is loaded.
     *
     * @return bit 0 of B's isEmpty word
     * @throws IllegalStateException when the lock or the session is closed
     */
    public boolean imageBIsEmpty() {
        session.enter();
        try {
            checkHeld();
            return session.natives().imageBIsEmpty();
        } finally {
            session.exit();
        }
    }

    /**
     * Folds the batch in B into A as a sample-weighted mean, scores every tile
     * of A, marks the converged ones finished and empties B.
     *
     * @param convergence when a tile is finished
     * @return the progress, 0 to 1: the fraction of every tile's maximum
     *         samples reached, a finished tile counting in full
     * @throws IllegalArgumentException when the number of tiles times the
     *         maximum samples reaches 2^31, which the progress cannot count
     * @throws IllegalStateException    when the lock or the session is closed
     */
    public float union(ConvergenceParameters convergence) {
        Objects.requireNonNull(convergence, "convergence");
        BlockLayout layout = session.layoutA();
        if ((long) layout.tileCount * convergence.maxSamples() > Integer.MAX_VALUE) {
            throw new IllegalArgumentException(layout.tileCount + " tiles x maxSamples " + convergence.maxSamples()
                    + " exceed the 2^31 - 1 samples the progress of a " + layout + " image can count");
        }
        session.enter();
        try {
            checkHeld();
            return session.natives().unionImages(convergence.threshold(), convergence.minSamples(),
                    convergence.maxSamples());
        } finally {
            session.exit();
        }
    }

    /**
     * Reads a dump file into B, so that the next {@link #union} folds it into
     * A: how a saved render is resumed. The dump must hold an image of A's
     * dimensions. B is marked not empty.
     *
     * @param dump the dump file, as {@link ABSession#saveA} writes it
     * @throws ImageFileException    when it was not loaded, naming the path
     *         and the reason: missing, no such directory, unreadable, too
     *         short, wrong size (another image's dump), malformed header
     * @throws IOException           when reading it fails otherwise
     * @throws IllegalStateException when the lock or the session is closed
     */
    public void loadToB(Path dump) throws IOException {
        Objects.requireNonNull(dump, "dump");
        session.enter();
        try {
            checkHeld();
            DumpHeader header = DumpFile.check(dump, session.blockSizeB());
            BlockLayout layout = session.layoutA();
            if (header.width() != layout.width || header.height() != layout.height) {
                throw new ImageFileException(dump, ImageFileException.Reason.WRONG_SIZE, "it holds a "
                        + header.width() + " x " + header.height() + " image, A is " + layout);
            }
            if (!session.natives().loadToB(dump.toString())) {
                DumpFile.check(dump, session.blockSizeB());
                throw new ImageFileException(dump, ImageFileException.Reason.FAILED, "the library did not load it");
            }
        } finally {
            session.exit();
        }
    }

    /**
     * Reads a dump file into B and writes B as a 24-bit BMP picture: each
     * channel raised to 1/2.2 and clamped at 1, row y = 0 at the bottom.
     *
     * <p>B then holds the dump, and the next union folds it into A whatever
     * the dump's isEmpty word says. So export this way only when no union
     * follows (after the producer has finished), or export without touching
     * B: {@link DumpFile#read} and {@link TiledImage#toBufferedImage()} give
     * the same pixels.
     *
     * @param dump the dump file; any dump of B's block size, whatever its dimensions
     * @param bmp  the picture to write
     * @throws ImageFileException    naming the path and the reason when the
     *         dump was not loaded (missing, too short, wrong size, malformed)
     *         or the picture not written (no such directory, unwritable, no
     *         space left)
     * @throws IOException           when checking the files fails otherwise
     * @throws IllegalStateException when the lock or the session is closed
     */
    public void loadToBAndSaveToBMP(Path dump, Path bmp) throws IOException {
        Objects.requireNonNull(dump, "dump");
        Objects.requireNonNull(bmp, "bmp");
        session.enter();
        try {
            checkHeld();
            DumpHeader header = DumpFile.check(dump, session.blockSizeB());
            BlockLayout layout = BlockLayout.of(header.width(), header.height());
            if (layout.bmpFileSize() > Integer.MAX_VALUE) {
                throw new ImageFileException(bmp, ImageFileException.Reason.TOO_LARGE,
                        "a BMP of " + layout + " pixels exceeds the 2 GiB the format can hold");
            }
            FileWrite write = FileWrite.prepare(bmp, layout.bmpFileSize());
            if (!session.natives().loadToBAndSaveToBMP(dump.toString(), bmp.toString())) {
                DumpFile.check(dump, session.blockSizeB());
                throw new ImageFileException(dump, ImageFileException.Reason.FAILED, "the library did not load it");
            }
            write.verify();
        } finally {
            session.exit();
        }
    }

    /**
     * Reads image A whole: header, tile table and every pixel's mean colour,
     * put into plain rows (the second moments, which pictures and progress do
     * not need, are left out: {@link DumpFile#read} gives them). On Linux it is copied from shared memory (a 3840 x 2160
     * image in a few tens of milliseconds); elsewhere A is saved into a
     * temporary dump that is read and deleted (see
     * {@link ABSession#readsAFromSharedMemory()}).
     *
     * @return A as it is now
     * @throws IOException                   when A cannot be read
     * @throws UnsupportedOperationException when A has more pixels than Java arrays hold
     * @throws IllegalStateException         when the lock or the session is closed
     */
    public TiledImage snapshotA() throws IOException {
        session.enter();
        try {
            checkHeld();
            return session.aReader().image();
        } finally {
            session.exit();
        }
    }

    /**
     * Image A's picture for display, as the library's BMP export converts it
     * (each channel raised to 1/2.2 and clamped at 1), row y = 0 at the
     * bottom: the same as {@code snapshotA().toBufferedImage()}, but made
     * straight from A's colours, without a snapshot's rows of floats in
     * between, so it costs about as much as a snapshot alone. For a live
     * preview.
     *
     * @return a new image of type {@link BufferedImage#TYPE_3BYTE_BGR}
     * @throws IOException                   when A cannot be read
     * @throws UnsupportedOperationException when A has more pixels than Java arrays hold
     * @throws IllegalStateException         when the lock or the session is closed
     */
    public BufferedImage pictureOfA() throws IOException {
        session.enter();
        try {
            checkHeld();
            return session.aReader().picture();
        } finally {
            session.exit();
        }
    }

    /**
     * Reads image A's header and tile table only: its progress and every
     * tile's finished flag, samples and error, without the pixels.
     *
     * @return A's state as it is now
     * @throws IOException           when A cannot be read
     * @throws IllegalStateException when the lock or the session is closed
     */
    public ImageState stateOfA() throws IOException {
        session.enter();
        try {
            checkHeld();
            return session.aReader().state();
        } finally {
            session.exit();
        }
    }

    private void checkHeld() {
        if (closed) throw new IllegalStateException("B's lock has been released");
    }

    /**
     * Releases B's mutex.
     *
     * @throws IllegalStateException on another thread than the one that took it
     */
    @Override
    public void close() {
        if (closed) return;
        if (Thread.currentThread() != owner) {
            throw new IllegalStateException("B's lock was taken by thread '" + owner.getName()
                    + "' and can be released only there");
        }
        closed = true;
        session.unlock(this);
    }
}
