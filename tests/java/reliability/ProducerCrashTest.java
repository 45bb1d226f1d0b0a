import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertTrue;
import static org.junit.jupiter.api.Assertions.fail;

import java.nio.file.Path;
import java.util.Random;
import java.util.concurrent.TimeUnit;
import java.util.concurrent.locks.LockSupport;
import org.junit.jupiter.api.AfterEach;
import org.junit.jupiter.api.DisplayName;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.api.Timeout;
import org.junit.jupiter.api.io.TempDir;

/**
 * The reference producer killed (SIGKILL) at moments when it holds image B's
 * lock: after clearing B, in the middle of writing a batch, or with the batch
 * published but the lock not yet given back. The moments are found, not
 * arranged: the producer is stopped with SIGSTOP at a random instant just
 * after B was emptied, and if the Java side then cannot take B's lock, the
 * stopped producer holds it and is killed as it stands.
 */
@Timeout(600)
class ProducerCrashTest {
    static final int SIZE = 64;
    static final int TILES = SIZE * SIZE / 256;
    // At least this many kills, and on until this many landed in the middle
    // of a batch (one kill in five to one in two does), within a bound.
    static final int KILLS = 12;
    static final int MID_BATCH_KILLS = 2;
    static final int MAX_KILLS = 80;
    static final int MAX_PROBES_PER_KILL = 4000;

    @TempDir Path dir;

    @AfterEach
    void release() {
        ABConnectionJNI.release();
    }

    /** Folds until `count` batches are in, or fails after a stall. */
    static int fold(RunningProducer producer, int count) {
        int folds = 0;
        long deadline = System.nanoTime() + TimeUnit.SECONDS.toNanos(30);
        while (folds < count) {
            if (Consumer.foldOnce(50)) folds++;
            if (System.nanoTime() > deadline) fail("no batches from the producer: " + producer.logText());
        }
        return folds;
    }

    /** What a dead producer left in B, as a second process sees it. */
    enum Leftover { cleared, part_of_a_batch, whole_batch }

    static Leftover leftoverIn(BlockSnapshot b) {
        if ((b.isEmpty() & 1) == 0) return Leftover.whole_batch;
        for (int record = 0; record < TILES; record++) {
            if (b.samples(record) != 0) return Leftover.part_of_a_batch;
        }
        return Leftover.cleared;
    }

    @Test
    @DisplayName("the producer killed while holding B's lock, mid-batch or not: B is taken as abandoned, what is there folded or discarded, a restarted producer carries on")
    void producerKilledHoldingTheLock() throws Exception {
        Names names = Names.fresh();
        assertTrue(names.create(SIZE, SIZE));
        Random random = new Random(7);
        int folds = 0;
        int probes = 0;
        int[] leftovers = new int[Leftover.values().length];

        int kill = 0;
        for (; kill < KILLS || leftovers[Leftover.part_of_a_batch.ordinal()] < MID_BATCH_KILLS; kill++) {
            if (kill == MAX_KILLS) fail("no kill landed in the middle of a batch " + MID_BATCH_KILLS + " times in " + kill);
            try (RunningProducer producer = RunningProducer.start(names, dir, 0, 100 + kill)) {
                folds += fold(producer, 2);
                for (int probe = 0; ; probe++) {
                    if (probe == MAX_PROBES_PER_KILL) {
                        fail("never caught the producer holding B's lock, kill " + kill + " after " + probes + " probes");
                    }
                    // B emptied: the producer takes the lock and writes its next batch soon.
                    if (Consumer.foldOnce(0)) folds++;
                    LockSupport.parkNanos(random.nextInt(1_500_000));
                    producer.stop();
                    probes++;
                    if (!ABConnectionJNI.tryLock(0)) break;  // it holds B's lock, stopped as it stands
                    ABConnectionJNI.unlock();
                    producer.resume();
                }
                producer.kill();
            }

            // The lock of a dead holder counts as acquired.
            assertTrue(ABConnectionJNI.tryLock(1000), "B's lock after the holder died");
            Leftover leftover = leftoverIn(BlockSnapshot.ofB(names, dir));
            leftovers[leftover.ordinal()]++;
            // isEmpty is published last, so only a whole batch reads as full.
            assertEquals(leftover == Leftover.whole_batch, !ABConnectionJNI.imageBIsEmpty(), leftover.toString());
            if (!ABConnectionJNI.imageBIsEmpty()) {
                ABConnectionJNI.unionImages(Consumer.THRESHOLD, Consumer.MIN_SAMPLES, Consumer.MAX_SAMPLES);
                folds++;
            }
            ABConnectionJNI.unlock();
        }

        // A producer started after the last kill delivers all its batches.
        int lastBatches = 50;
        try (RunningProducer producer = RunningProducer.start(names, dir, lastBatches, 999)) {
            int before = folds;
            while (producer.isAlive()) if (Consumer.foldOnce(50)) folds++;
            assertEquals(0, producer.awaitExit(), producer.logText());
            while (Consumer.foldOnce(0)) folds++;
            assertEquals(lastBatches, folds - before);
            for (long delivered : producer.delivered(TILES)) assertEquals(lastBatches, delivered);
        }

        // Whole batches only, each exactly once: every tile holds one sample
        // per fold, whatever the kills left behind.
        BlockSnapshot a = BlockSnapshot.ofA(dir);
        for (int t = 0; t < TILES; t++) assertEquals(folds, a.samples(t), "samples of tile " + t);
        System.out.printf("ProducerCrashTest: %d kills holding B's lock after %d probes; B then held: %d cleared, "
                + "%d part of a batch (discarded), %d a whole batch (folded); %d batches folded in all%n",
                kill, probes, leftovers[0], leftovers[1], leftovers[2], folds);
    }
}
