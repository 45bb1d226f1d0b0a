import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertTrue;
import static org.junit.jupiter.api.Assertions.fail;

import java.nio.ByteBuffer;
import java.nio.ByteOrder;
import java.nio.file.Path;
import java.util.ArrayList;
import java.util.List;
import java.util.concurrent.ThreadLocalRandom;
import java.util.concurrent.TimeUnit;
import java.util.concurrent.atomic.AtomicBoolean;
import java.util.concurrent.atomic.AtomicInteger;
import java.util.concurrent.atomic.AtomicReference;
import org.junit.jupiter.api.AfterEach;
import org.junit.jupiter.api.DisplayName;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.api.Timeout;
import org.junit.jupiter.api.io.TempDir;

/**
 * The reference producer and Java consumers exchanging thousands of batches
 * on a small image, with exact accounting: every sample the producer says it
 * delivered is in A, none twice, and no batch is folded in part (which a
 * union running while the producer writes B would do).
 */
@Timeout(600)
class ProducerExchangeStressTest {
    static final int SIZE = 64;
    static final int TILES = SIZE * SIZE / 256;
    // Gives up on an exchange that has made no progress for this long.
    static final long STALL_NANOS = TimeUnit.SECONDS.toNanos(30);

    @TempDir Path dir;

    @AfterEach
    void release() {
        ABConnectionJNI.release();
    }

    static int batches(int ordinary) {
        // Sanitizer builds run the same exchange on fewer batches.
        return Math.max(1, ordinary * Integer.getInteger("orvane.stressPercent", 100) / 100);
    }

    /** A holds exactly what the producer delivered, tile by tile, one fold per batch. */
    static void assertExactAccounting(Path dir, long[] delivered, int folds, int batches) throws Exception {
        assertEquals(batches, folds, "one fold per delivered batch");
        BlockSnapshot a = BlockSnapshot.ofA(dir);
        for (int t = 0; t < TILES; t++) {
            assertEquals(batches, delivered[t], "the producer delivered tile " + t + " in every batch");
            assertEquals(t, a.index(t), "A's record " + t + " describes tile " + t);
            assertEquals(delivered[t], a.samples(t), "samples of tile " + t + " in A");
        }
        ByteBuffer means = ByteBuffer.wrap(a.means()).order(ByteOrder.LITTLE_ENDIAN);
        for (int e = 0; e < SIZE * SIZE; e++) {
            for (int k = 0; k < 3; k++) {
                float c = means.getFloat(e * 16 + k * 4);
                assertTrue(Float.isFinite(c) && c >= 0.0f, "colour " + k + " of element " + e + ": " + c);
            }
        }
    }

    @Test
    @DisplayName("the producer and one Java consumer exchange 5,000 batches on 64 x 64: every sample is in A exactly once")
    void oneConsumer() throws Exception {
        Names names = Names.fresh();
        assertTrue(names.create(SIZE, SIZE));
        int batches = batches(5000);
        int folds = 0;
        try (RunningProducer producer = RunningProducer.start(names, dir, batches, 11)) {
            long lastFold = System.nanoTime();
            while (producer.isAlive()) {
                if (Consumer.foldOnce(100)) {
                    folds++;
                    lastFold = System.nanoTime();
                } else if (System.nanoTime() - lastFold > STALL_NANOS) {
                    fail("no batch for 30 s after " + folds + " folds: " + producer.logText());
                }
            }
            assertEquals(0, producer.awaitExit(), producer.logText());
            // The last batch may still lie in B.
            while (Consumer.foldOnce(0)) folds++;
            assertExactAccounting(dir, producer.delivered(TILES), folds, batches);
        }
    }

    @Test
    @DisplayName("four Java threads compete for tryLock while the producer delivers 2,000 batches: only the owner unions and unlocks")
    void competingThreads() throws Exception {
        Names names = Names.fresh();
        assertTrue(names.create(SIZE, SIZE));
        int batches = batches(2000);
        AtomicReference<Thread> holder = new AtomicReference<>();
        AtomicInteger overlaps = new AtomicInteger();
        AtomicInteger folds = new AtomicInteger();
        AtomicInteger strayUnlocks = new AtomicInteger();
        AtomicBoolean stop = new AtomicBoolean();

        try (RunningProducer producer = RunningProducer.start(names, dir, batches, 12)) {
            List<Thread> threads = new ArrayList<>();
            for (int i = 0; i < 4; i++) {
                Thread thread = new Thread(() -> {
                    ThreadLocalRandom random = ThreadLocalRandom.current();
                    while (!stop.get()) {
                        if (ABConnectionJNI.tryLock(random.nextInt(3))) {
                            if (!holder.compareAndSet(null, Thread.currentThread())) overlaps.incrementAndGet();
                            if (!ABConnectionJNI.imageBIsEmpty()) {
                                ABConnectionJNI.unionImages(Consumer.THRESHOLD, Consumer.MIN_SAMPLES, Consumer.MAX_SAMPLES);
                                folds.incrementAndGet();
                            }
                            holder.set(null);
                            ABConnectionJNI.unlock();
                        } else if (random.nextInt(10) == 0) {
                            // A thread that does not hold B releasing it by mistake:
                            // the owner keeps the lock.
                            ABConnectionJNI.unlock();
                            strayUnlocks.incrementAndGet();
                        }
                    }
                }, "consumer-" + i);
                threads.add(thread);
                thread.start();
            }
            long lastFold = System.nanoTime();
            int seen = 0;
            while (producer.isAlive()) {
                Thread.sleep(10);
                if (folds.get() != seen) {
                    seen = folds.get();
                    lastFold = System.nanoTime();
                } else if (System.nanoTime() - lastFold > STALL_NANOS) {
                    stop.set(true);
                    fail("no batch for 30 s after " + seen + " folds: " + producer.logText());
                }
            }
            stop.set(true);
            for (Thread thread : threads) thread.join();
            assertEquals(0, producer.awaitExit(), producer.logText());
            int total = folds.get();
            while (Consumer.foldOnce(0)) total++;

            assertEquals(0, overlaps.get(), "two threads held B's lock at once");
            assertTrue(strayUnlocks.get() > 0, "the stray unlocks were tried");
            assertExactAccounting(dir, producer.delivered(TILES), total, batches);
        }
    }
}
