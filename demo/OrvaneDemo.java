import java.io.BufferedWriter;
import java.io.IOException;
import java.io.PrintStream;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Path;
import java.util.Locale;

/**
 * The main job: a Java program that renders a picture progressively with the
 * reference producer and OrvaneABLibrary.
 *
 * It creates the two shared images, starts orvane-producer on them, and folds
 * every batch the producer delivers into image A until every tile has
 * converged (progress 1.0), showing the progress live. Then it saves A as a
 * dump, exports it as a BMP (through the library) and as a PNG, draws a
 * heatmap of the tiles' error scores and sample counts, stops the producer
 * and releases the images.
 *
 * Exit codes: 0 done (converged or at --max-seconds), 1 bad arguments, 2 the
 * images cannot be created, 3 the producer failed, 4 an output cannot be written.
 */
public final class OrvaneDemo {
    private OrvaneDemo() {}

    /** How long tryLock waits for B's mutex at a time. */
    private static final int LOCK_MILLIS = 100;
    /** Interval of the finished-tile and sample-rate statistics, read from A's records in memory. */
    private static final long STATISTICS_NANOS = 1_000_000_000L;

    public static void main(String[] args) throws Exception {
        DemoOptions options;
        try {
            options = DemoOptions.parse(args);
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
        String mappingA = options.names + "-A", mappingB = options.names + "-B", mutexB = options.names + "-B.lock";

        if (!ABConnectionJNI.create(options.width, options.height, mappingA, mappingB, mutexB)) {
            System.err.println("OrvaneDemo: cannot create the shared images " + mappingA + " and " + mappingB);
            ABConnectionJNI.release();
            return 2;
        }
        Path producerLog = options.outDir.resolve("producer.log");
        Path deliveries = options.outDir.resolve("deliveries.txt");
        ProducerProcess producer;
        try {
            producer = ProducerProcess.start(options, mappingA, mappingB, mutexB, producerLog, deliveries);
        } catch (IOException e) {
            System.err.println("OrvaneDemo: cannot start " + options.producer + ": " + e.getMessage());
            ABConnectionJNI.release();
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
        TileStates tiles = new TileStates(tileCount);
        BufferedWriter trace = options.traceUnions == null ? null
                : Files.newBufferedWriter(options.traceUnions, StandardCharsets.UTF_8);

        float progress = 0f;
        long batches = 0;
        int finishedTiles = 0;
        double samplesPerSecond = 0;
        long lastStatisticsNanos = System.nanoTime(), lastPixelSamples = 0;
        long statusNanos = 0, statusReads = 0;
        boolean producerFailed = false;
        try {
            while (progress < 1.0f) {
                boolean folded = false;
                if (ABConnectionJNI.tryLock(LOCK_MILLIS)) {
                    try {
                        if (!ABConnectionJNI.imageBIsEmpty()) {
                            progress = ABConnectionJNI.unionImages(options.threshold, options.minSamples, options.maxSamples);
                            batches++;
                            folded = true;
                        }
                    } finally {
                        ABConnectionJNI.unlock();
                    }
                }
                if (folded && trace != null) traceUnion(trace, tiles, batches, progress);

                // Between unions on this thread, so the records are not changing.
                if (System.nanoTime() - lastStatisticsNanos >= STATISTICS_NANOS) {
                    long readStart = System.nanoTime();
                    boolean read = tiles.refresh();
                    long now = System.nanoTime();
                    statusNanos += now - readStart;
                    statusReads++;
                    if (read) {
                        finishedTiles = tiles.finishedTiles();
                        long pixelSamples = tiles.pixelSamples();
                        samplesPerSecond = (pixelSamples - lastPixelSamples) / ((now - lastStatisticsNanos) * 1e-9);
                        lastPixelSamples = pixelSamples;
                    }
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
        if (ABConnectionJNI.tryLock(5_000)) {
            try {
                if (!ABConnectionJNI.imageBIsEmpty()) {
                    progress = ABConnectionJNI.unionImages(options.threshold, options.minSamples, options.maxSamples);
                    batches++;
                    if (trace != null) traceUnion(trace, tiles, batches, progress);
                }
            } finally {
                ABConnectionJNI.unlock();
            }
        }
        if (trace != null) trace.close();

        double loopSeconds = display.elapsedSeconds();
        out.println(String.format(Locale.ROOT, "OrvaneDemo: status read from A %d times, %.3f ms in all (%.4f%% of %.1f s)",
                statusReads, statusNanos * 1e-6, 100.0 * statusNanos * 1e-9 / loopSeconds, loopSeconds));
        int result = writeOutputs(options, out, progress, batches, loopSeconds);
        out.println("OrvaneDemo: producer: " + producer.lastLogLine());
        ABConnectionJNI.release();
        if (producerFailed) {
            System.err.println("OrvaneDemo: the producer failed; see " + producerLog);
            return 3;
        }
        return result;
    }

    private static int writeOutputs(DemoOptions options, PrintStream out, float progress, long batches, double seconds)
            throws IOException {
        Path dumpPath = options.outDir.resolve("render.dump");
        Path bmpPath = options.outDir.resolve("render.bmp");
        Path pngPath = options.outDir.resolve("render.png");
        Path heatmapPath = options.outDir.resolve("heatmap.png");

        ABConnectionJNI.saveA(dumpPath.toString());
        // Loads the dump into B (the producer is gone) and writes B as a BMP.
        boolean bmpOk = ABConnectionJNI.loadToBAndSaveToBMP(dumpPath.toString(), bmpPath.toString());
        DumpFile dump;
        try {
            dump = DumpFile.read(dumpPath);
            PicturePng.write(dump, pngPath);
            TileHeatmap.write(dump, options.minSamples, options.maxSamples, heatmapPath);
        } catch (IOException e) {
            System.err.println("OrvaneDemo: cannot write the pictures: " + e.getMessage());
            return 4;
        }
        out.println(String.format(Locale.ROOT,
                "OrvaneDemo: progress %.1f%% after %d batches in %.1f s; %d of %d tiles finished, %.1f M samples",
                100.0 * progress, batches, seconds, dump.finishedTiles(), dump.tileCount, dump.pixelSamples() * 1e-6));
        out.println("OrvaneDemo: picture  " + pngPath.toAbsolutePath());
        out.println("OrvaneDemo: BMP      " + bmpPath.toAbsolutePath() + (bmpOk ? "" : " (the dump did not load)"));
        out.println("OrvaneDemo: heatmap  " + heatmapPath.toAbsolutePath()
                + " (left: tile error scores, right: samples per pixel; open tiles outlined)");
        out.println("OrvaneDemo: dump     " + dumpPath.toAbsolutePath());
        return bmpOk ? 0 : 4;
    }

    /** One line: "union <n> <progress>" then "<samples>:<finished 0|1>" for every tile in order. */
    private static void traceUnion(BufferedWriter trace, TileStates tiles, long union, float progress) throws IOException {
        if (!tiles.refresh()) throw new IOException("cannot read image A's tile records");
        StringBuilder line = new StringBuilder("union ").append(union).append(' ').append(progress);
        for (int t = 0; t < tiles.samples.length; t++)
            line.append(' ').append(tiles.samples[t]).append(':').append(tiles.finished[t] ? 1 : 0);
        trace.write(line.append('\n').toString());
    }
}
