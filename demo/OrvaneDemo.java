import java.io.BufferedWriter;
import java.io.IOException;
import java.io.PrintStream;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Path;
import java.time.Duration;
import java.util.Locale;
import java.util.Optional;
import java.util.concurrent.TimeoutException;
import org.orvane.ab.ABSession;
import org.orvane.ab.ConvergenceParameters;
import org.orvane.ab.DumpFile;
import org.orvane.ab.ImageBLock;
import org.orvane.ab.ImageState;
import org.orvane.ab.SharedImageNames;
import org.orvane.ab.TileRecord;
import org.orvane.ab.TiledImage;

/**
 * The main job: a Java program that renders a picture progressively with the
 * reference producer and the module org.orvane.ab.
 *
 * It creates the two shared images, starts orvane-producer on them, and folds
 * every batch the producer delivers into image A until every tile has
 * converged (progress 1.0), showing the progress live. Then it saves A as a
 * dump and exports it as a BMP (through the library), has abdump draw the
 * PNG pictures (the render, heatmaps of the tiles' error scores and sample
 * counts with their legends, and the error map over the render), stops the
 * producer and releases the images.
 *
 * Exit codes: 0 done (converged or at --max-seconds), 1 bad arguments, 2 the
 * images cannot be created, 3 the producer failed, 4 an output cannot be written.
 */
public final class OrvaneDemo {
    private OrvaneDemo() {}

    /** How long tryLockB waits for B's mutex at a time. */
    private static final Duration LOCK_WAIT = Duration.ofMillis(100);
    /** How long the folding of the last batch and the export wait for B's mutex. */
    private static final Duration FINAL_LOCK_WAIT = Duration.ofSeconds(5);
    /** Interval of the finished-tile and sample-rate statistics, read from A's tile table. */
    private static final long STATISTICS_NANOS = 1_000_000_000L;

    public static void main(String[] args) throws Exception {
        DemoOptions options;
        try {
            options = DemoOptions.parse(args);
        } catch (DemoOptions.InformationRequested e) {
            System.out.println(e.getMessage());
            System.exit(0);
            return;
        } catch (IllegalArgumentException e) {
            System.err.println(e.getMessage());
            System.exit(1);
            return;
        }
        System.exit(run(options, System.out));
    }

    static int run(DemoOptions options, PrintStream out) throws Exception {
        Files.createDirectories(options.outDir);
        // Fresh names per run: several demos (or tests) may run side by side.
        SharedImageNames names = SharedImageNames.from(options.names);
        ConvergenceParameters convergence;
        try {
            convergence = new ConvergenceParameters(options.threshold, options.minSamples, options.maxSamples);
        } catch (IllegalArgumentException e) {
            System.err.println("OrvaneDemo: " + e.getMessage());
            return 1;
        }

        ABSession session;
        try {
            session = ABSession.create(options.width, options.height, names);
        } catch (IOException e) {
            System.err.println("OrvaneDemo: " + e.getMessage());
            return 2;
        }
        try (session) {
            return render(options, convergence, session, out);
        }
    }

    private static int render(DemoOptions options, ConvergenceParameters convergence, ABSession session,
                              PrintStream out) throws Exception {
        SharedImageNames names = session.names();
        Path producerLog = options.outDir.resolve("producer.log");
        Path deliveries = options.outDir.resolve("deliveries.txt");
        ProducerProcess producer;
        try {
            producer = ProducerProcess.start(options, names.mappingA(), names.mappingB(), names.mutexB(), producerLog,
                    deliveries);
        } catch (IOException e) {
            System.err.println("OrvaneDemo: cannot start " + options.producer + ": " + e.getMessage());
            return 3;
        }
        // Ctrl-C ends the JVM without running the code below; the producer
        // would otherwise wait out its consumption timeout.
        Thread stopProducerOnExit = new Thread(producer::stopNow);
        Runtime.getRuntime().addShutdownHook(stopProducerOnExit);
        out.println("OrvaneDemo: rendering " + options.width + "x" + options.height + " (threshold " + options.threshold
                + ", " + options.minSamples + ".." + options.maxSamples + " samples per pixel) with " + options.producer);

        int tileCount = options.width * options.height / 256;
        ProgressDisplay display = new ProgressDisplay(out, System.console() != null, tileCount);
        BufferedWriter trace = options.traceUnions == null ? null
                : Files.newBufferedWriter(options.traceUnions, StandardCharsets.UTF_8);

        float progress = 0f;
        long batches = 0;
        int finishedTiles = 0;
        double samplesPerSecond = 0;
        long lastStatisticsNanos = System.nanoTime(), lastPixelSamples = 0;
        // What reading A's state costs the folding thread, reported at the end.
        long statusNanos = 0, statusReads = 0;
        boolean producerFailed = false;
        try {
            while (progress < 1.0f) {
                boolean folded = false;
                boolean statisticsDue = System.nanoTime() - lastStatisticsNanos >= STATISTICS_NANOS;
                ImageState state = null;
                Optional<ImageBLock> held = session.tryLockB(LOCK_WAIT);
                if (held.isPresent()) {
                    try (ImageBLock b = held.get()) {
                        if (!b.imageBIsEmpty()) {
                            progress = b.union(convergence);
                            batches++;
                            folded = true;
                        }
                        // A's header and tile table straight from shared memory: no dump.
                        if ((folded && trace != null) || statisticsDue) {
                            long readStart = System.nanoTime();
                            state = b.stateOfA();
                            statusNanos += System.nanoTime() - readStart;
                            statusReads++;
                        }
                    }
                }
                if (folded && trace != null) traceUnion(trace, state, batches, progress);

                if (statisticsDue && state != null) {
                    long now = System.nanoTime();
                    finishedTiles = state.finishedTiles();
                    samplesPerSecond = (state.pixelSamples() - lastPixelSamples) / ((now - lastStatisticsNanos) * 1e-9);
                    lastPixelSamples = state.pixelSamples();
                    lastStatisticsNanos = now;
                }
                if (display.due()) display.show(progress, finishedTiles, batches, samplesPerSecond);

                if (options.maxSeconds > 0 && display.elapsedSeconds() >= options.maxSeconds) break;
                // A producer that ended has delivered all it will; what is left in B is folded below.
                if (!producer.isAlive()) {
                    producerFailed = producer.exitValue() != 0;
                    break;
                }
                if (!folded) Thread.sleep(1);
            }
        } finally {
            display.finish();
            // At progress 1.0 the producer ends by itself once it sees that
            // every tile is finished; at a limit it is asked to stop.
            int exit = producer.stop(progress >= 1.0f ? 10_000 : 0);
            Runtime.getRuntime().removeShutdownHook(stopProducerOnExit);
            producerFailed |= exit != 0 && exit != 143;  // 143: ended by our SIGTERM
        }

        // Whatever the producer published before it ended is folded too, so
        // A holds exactly what the producer reports it delivered.
        try (ImageBLock b = session.lockB(FINAL_LOCK_WAIT)) {
            if (!b.imageBIsEmpty()) {
                progress = b.union(convergence);
                batches++;
                if (trace != null) traceUnion(trace, b.stateOfA(), batches, progress);
            }
        } catch (TimeoutException e) {
            System.err.println("OrvaneDemo: " + e.getMessage() + "; B's last batch is left out");
        }
        if (trace != null) trace.close();

        double loopSeconds = display.elapsedSeconds();
        out.println(String.format(Locale.ROOT, "OrvaneDemo: status read from A %d times, %.3f ms in all (%.4f%% of %.1f s)",
                statusReads, statusNanos * 1e-6, 100.0 * statusNanos * 1e-9 / loopSeconds, loopSeconds));
        int result = writeOutputs(options, session, out, progress, batches, loopSeconds);
        out.println("OrvaneDemo: producer: " + producer.lastLogLine());
        if (producerFailed) {
            System.err.println("OrvaneDemo: the producer failed; see " + producerLog);
            return 3;
        }
        return result;
    }

    private static int writeOutputs(DemoOptions options, ABSession session, PrintStream out, float progress,
                                    long batches, double seconds) throws Exception {
        Path dumpPath = options.outDir.resolve("render.dump");
        Path bmpPath = options.outDir.resolve("render.bmp");

        TiledImage dump;
        try {
            session.saveA(dumpPath);
            // Loads the dump into B (the producer is gone) and writes B as a BMP.
            try (ImageBLock b = session.lockB(FINAL_LOCK_WAIT)) {
                b.loadToBAndSaveToBMP(dumpPath, bmpPath);
            }
            dump = DumpFile.read(dumpPath);
        } catch (IOException | TimeoutException e) {
            System.err.println("OrvaneDemo: cannot write the outputs: " + e.getMessage());
            return 4;
        }
        Pictures.Written pictures = null;
        if (options.abdump != null) {
            try {
                pictures = Pictures.write(options.abdump, dumpPath, options.outDir);
            } catch (IOException e) {
                System.err.println("OrvaneDemo: cannot draw the pictures: " + e.getMessage());
                return 4;
            }
        }
        ImageState state = dump.state();
        out.println(String.format(Locale.ROOT,
                "OrvaneDemo: progress %.1f%% after %d batches in %.1f s; %d of %d tiles finished, %.1f M samples",
                100.0 * progress, batches, seconds, state.finishedTiles(), state.tileCount(),
                state.pixelSamples() * 1e-6));
        if (pictures != null) {
            out.println("OrvaneDemo: picture  " + pictures.picture().toAbsolutePath() + " (sRGB)");
            out.println("OrvaneDemo: heatmap  " + pictures.errorMap().toAbsolutePath() + " (tile error scores)");
            out.println("OrvaneDemo: samples  " + pictures.sampleMap().toAbsolutePath() + " (samples per pixel)");
            out.println("OrvaneDemo: overlay  " + pictures.overlay().toAbsolutePath() + " (error scores over the render)");
        } else {
            out.println("OrvaneDemo: no abdump given (--abdump PATH): no PNG pictures drawn");
        }
        out.println("OrvaneDemo: BMP      " + bmpPath.toAbsolutePath() + " (gamma 2.2)");
        out.println("OrvaneDemo: dump     " + dumpPath.toAbsolutePath());
        return 0;
    }

    /** One line: "union <n> <progress>" then "<samples>:<finished 0|1>" for every tile in order. */
    private static void traceUnion(BufferedWriter trace, ImageState state, long union, float progress)
            throws IOException {
        StringBuilder line = new StringBuilder("union ").append(union).append(' ').append(progress);
        for (TileRecord tile : state.tiles())
            line.append(' ').append(tile.samples()).append(':').append(tile.finished() ? 1 : 0);
        trace.write(line.append('\n').toString());
    }
}
