package org.orvane.consumer;

import java.nio.file.Files;
import java.nio.file.Path;
import java.time.Duration;
import java.util.Optional;
import org.orvane.ab.ABSession;
import org.orvane.ab.ConvergenceParameters;
import org.orvane.ab.DumpFile;
import org.orvane.ab.ImageBLock;
import org.orvane.ab.ImageState;
import org.orvane.ab.SharedImageNames;
import org.orvane.ab.TiledImage;

/**
 * A short conversation with the producer: create the images, start the
 * producer on them, fold its batches into A until it has delivered them
 * all, then look at A without a file and save it.
 *
 * <p>args: the producer program, a base for the shared objects' names, the
 * number of batches, a directory for the dump.
 */
public final class Conversation {
    private Conversation() {}

    public static void main(String[] args) throws Exception {
        String producer = args[0];
        SharedImageNames names = SharedImageNames.from(args[1]);
        int batches = Integer.parseInt(args[2]);
        Path dir = Path.of(args[3]);
        // No tile finishes before 1024 samples, so that every batch covers the whole picture.
        ConvergenceParameters convergence = new ConvergenceParameters(0.05f, 1024, 1024);

        try (ABSession session = ABSession.create(64, 48, names)) {
            Process render = new ProcessBuilder(producer, "--mapping-a", names.mappingA(), "--mapping-b",
                    names.mappingB(), "--mutex-b", names.mutexB(), "--samples-per-batch", "2", "--threads", "1",
                    "--max-batches", Integer.toString(batches)).inheritIO().start();
            int unions = 0;
            float progress = 0;
            boolean rendering = true;
            while (rendering) {
                // Whether the producer had ended before B was looked at: then B holds its last batch or nothing.
                boolean ended = !render.isAlive();
                Optional<ImageBLock> held = session.tryLockB(Duration.ofMillis(50));
                if (held.isEmpty()) continue;
                try (ImageBLock b = held.get()) {
                    if (!b.imageBIsEmpty()) {
                        progress = b.union(convergence);
                        unions++;
                    }
                }
                rendering = !ended;
            }
            if (render.exitValue() != 0) throw new IllegalStateException("the producer failed: " + render.exitValue());
            if (unions != batches) throw new IllegalStateException(unions + " batches, not " + batches);

            ImageState state = session.stateOfA(Duration.ofSeconds(5));
            TiledImage picture = session.snapshotA(Duration.ofSeconds(5));
            Path dump = dir.resolve("consumer.dump");
            session.saveA(dump);
            TiledImage saved = DumpFile.read(dump);
            if (state.progress() != progress || state.pixelSamples() != 2L * batches * 64 * 48
                    || !java.util.Arrays.equals(saved.gammaBytes(), picture.gammaBytes())) {
                throw new IllegalStateException("A is not what the batches made: " + state);
            }
            Files.delete(dump);
            System.out.println("conversation done: " + unions + " batches, progress " + progress + ", "
                    + state.finishedTiles() + " of " + state.tileCount() + " tiles finished, "
                    + (Conversation.class.getModule().isNamed() ? "in module " + Conversation.class.getModule().getName()
                    : "on the class path"));
        }
    }
}
