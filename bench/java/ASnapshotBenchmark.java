import java.io.IOException;
import java.io.OutputStream;
import java.nio.ByteBuffer;
import java.nio.ByteOrder;
import java.nio.file.Files;
import java.nio.file.Path;
import java.time.Duration;
import java.util.ArrayList;
import java.util.List;
import java.util.Locale;
import java.util.Random;
import org.orvane.ab.ABSession;
import org.orvane.ab.ConvergenceParameters;
import org.orvane.ab.DumpHeader;
import org.orvane.ab.ImageBLock;
import org.orvane.ab.SharedImageNames;
import org.orvane.ab.TiledImage;

/**
 * What reading image A without a file costs next to the file route it
 * replaces, measured in one run on one image: saveA, then
 * loadToBAndSaveToBMP of that dump (the picture through the library),
 * against a snapshot of A (every pixel and tile copied out of shared memory
 * under B's lock), a snapshot with its gamma bytes (the same picture), and
 * pictureOfA (those bytes made straight from shared memory).
 *
 * <p>A holds a batch of random colours first, so that the picture is not
 * uniform. Each round times the four in turn; the medians are reported with
 * the ratio of each snapshot to saveA + loadToBAndSaveToBMP.
 *
 * <p>args: [--short] [--width W] [--height H] [--rounds N] [--dir DIR]
 */
public final class ASnapshotBenchmark {
    private ASnapshotBenchmark() {}

    public static void main(String[] args) throws Exception {
        int width = 3840;
        int height = 2160;
        int rounds = 7;
        Path dir = Path.of(System.getProperty("java.io.tmpdir"));
        for (int i = 0; i < args.length; i++) {
            switch (args[i]) {
                case "--short": width = 256; height = 256; rounds = 2; break;
                case "--width": width = Integer.parseInt(args[++i]); break;
                case "--height": height = Integer.parseInt(args[++i]); break;
                case "--rounds": rounds = Integer.parseInt(args[++i]); break;
                case "--dir": dir = Path.of(args[++i]); break;
                default: throw new IllegalArgumentException("unknown argument " + args[i]);
            }
        }
        Path work = Files.createTempDirectory(dir, "orvane-snapshot-bench-");
        try {
            run(width, height, rounds, work);
        } finally {
            try (var files = Files.list(work)) {
                for (Path file : files.toList()) Files.delete(file);
            }
            Files.delete(work);
        }
    }

    private static void run(int width, int height, int rounds, Path work) throws Exception {
        Path batch = writeRandomBatch(work.resolve("batch.dump"), width, height, 1);
        Path dump = work.resolve("a.dump");
        Path bmp = work.resolve("a.bmp");
        SharedImageNames names = SharedImageNames.from("orvaneBench." + ProcessHandle.current().pid());
        List<double[]> times = new ArrayList<>();
        boolean shared;
        try (ABSession session = ABSession.create(width, height, names)) {
            shared = session.readsAFromSharedMemory();
            try (ImageBLock b = session.lockB(Duration.ofSeconds(10))) {
                b.loadToB(batch);
                b.union(new ConvergenceParameters(0.05f, 16, 1024));
            }
            Files.delete(batch);
            long checksum = 0;
            for (int round = 0; round < rounds; round++) {
                long t0 = System.nanoTime();
                session.saveA(dump);
                long t1 = System.nanoTime();
                try (ImageBLock b = session.lockB(Duration.ofSeconds(10))) {
                    b.loadToBAndSaveToBMP(dump, bmp);
                }
                long t2 = System.nanoTime();
                TiledImage snapshot;
                try (ImageBLock b = session.lockB(Duration.ofSeconds(10))) {
                    snapshot = b.snapshotA();
                }
                long t3 = System.nanoTime();
                try (ImageBLock b = session.lockB(Duration.ofSeconds(10))) {
                    checksum += b.snapshotA().gammaBytes()[round];
                }
                long t4 = System.nanoTime();
                try (ImageBLock b = session.lockB(Duration.ofSeconds(10))) {
                    checksum += b.pictureOfA().getRGB(round, 0);
                }
                long t5 = System.nanoTime();
                checksum += snapshot.width();
                times.add(new double[] {(t1 - t0) * 1e-6, (t2 - t1) * 1e-6, (t3 - t2) * 1e-6, (t4 - t3) * 1e-6,
                        (t5 - t4) * 1e-6});
            }
            if (checksum == Long.MIN_VALUE) System.out.println(checksum);
        }

        double save = median(times, 0);
        double exportBmp = median(times, 1);
        double snapshot = median(times, 2);
        double withBytes = median(times, 3);
        double picture = median(times, 4);
        double fileRoute = save + exportBmp;
        System.out.printf(Locale.ROOT, "image %d x %d, %d rounds, A read %s, %d processors, medians:%n", width, height,
                rounds, shared ? "from shared memory" : "through a temporary dump",
                Runtime.getRuntime().availableProcessors());
        System.out.printf(Locale.ROOT, "  saveA                          %9.1f ms%n", save);
        System.out.printf(Locale.ROOT, "  loadToBAndSaveToBMP            %9.1f ms%n", exportBmp);
        System.out.printf(Locale.ROOT, "  snapshotA                      %9.1f ms  %5.1f %% of saveA + loadToBAndSaveToBMP%n",
                snapshot, 100 * snapshot / fileRoute);
        System.out.printf(Locale.ROOT, "  snapshotA + gammaBytes         %9.1f ms  %5.1f %% of saveA + loadToBAndSaveToBMP%n",
                withBytes, 100 * withBytes / fileRoute);
        System.out.printf(Locale.ROOT, "  pictureOfA                     %9.1f ms  %5.1f %% of saveA + loadToBAndSaveToBMP%n",
                picture, 100 * picture / fileRoute);
    }

    private static double median(List<double[]> times, int column) {
        double[] values = times.stream().mapToDouble(t -> t[column]).sorted().toArray();
        return values.length % 2 == 1 ? values[values.length / 2]
                : (values[values.length / 2 - 1] + values[values.length / 2]) / 2;
    }

    /** A dump of one batch: every tile delivered with 16 samples of random colours. */
    private static Path writeRandomBatch(Path path, int width, int height, long seed) throws IOException {
        long elements = (long) (width + 16) * (height + 16);
        long blockSize = DumpHeader.blockSize(width, height);
        int tiles = width * height / 256;
        Random random = new Random(seed);
        ByteBuffer chunk = ByteBuffer.allocate(1 << 20).order(ByteOrder.LITTLE_ENDIAN);
        try (OutputStream out = Files.newOutputStream(path)) {
            chunk.putLong(blockSize).putInt(width).putInt(height).putInt(0).putFloat(0f);
            // Colours of the pixels, then zeros for the margin's elements.
            for (long e = 0; e < elements; e++) {
                boolean pixel = e < (long) width * height;
                for (int c = 0; c < 4; c++) chunk.putFloat(pixel ? random.nextFloat() * 1.2f : 0f);
                if (chunk.remaining() < 16) flush(chunk, out);
            }
            for (long e = 0; e < elements; e++) {
                chunk.putFloat(e < (long) width * height ? random.nextFloat() : 0f);
                if (chunk.remaining() < 16) flush(chunk, out);
            }
            for (int t = 0; t < tiles; t++) {
                chunk.putInt(t).putInt(0).putInt(16).putFloat(100f);
                if (chunk.remaining() < 16) flush(chunk, out);
            }
            byte[] reserved = new byte[(int) (elements * 16 + 1024 - tiles * 16L)];
            flush(chunk, out);
            for (int at = 0; at < reserved.length; at += 1 << 20) {
                out.write(reserved, at, Math.min(1 << 20, reserved.length - at));
            }
        }
        if (Files.size(path) != 8 + blockSize) throw new IllegalStateException("batch dump of the wrong size");
        return path;
    }

    private static void flush(ByteBuffer chunk, OutputStream out) throws IOException {
        out.write(chunk.array(), 0, chunk.position());
        chunk.clear();
    }
}
