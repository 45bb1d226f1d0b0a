package org.orvane.ab.tests;

import static org.junit.jupiter.api.Assertions.assertArrayEquals;
import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertFalse;
import static org.junit.jupiter.api.Assertions.assertThrows;
import static org.junit.jupiter.api.Assertions.assertTrue;

import java.awt.image.BufferedImage;
import java.awt.image.DataBufferByte;
import java.nio.FloatBuffer;
import java.nio.file.Files;
import java.nio.file.Path;
import java.time.Duration;
import java.util.Arrays;
import javax.imageio.ImageIO;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.api.io.TempDir;
import org.junit.jupiter.params.ParameterizedTest;
import org.junit.jupiter.params.provider.CsvSource;
import org.orvane.ab.ABSession;
import org.orvane.ab.ConvergenceParameters;
import org.orvane.ab.DumpFile;
import org.orvane.ab.ImageBLock;
import org.orvane.ab.ImageState;
import org.orvane.ab.TiledImage;

/**
 * A's state and picture read without a file of the caller's are what a dump
 * of A holds, and the gamma bytes are the library's own BMP conversion, bit
 * for bit, on random colours mixed with NaN, infinities, -0.0 and negatives.
 */
class SnapshotTest {
    private static final ConvergenceParameters CONVERGENCE = new ConvergenceParameters(0.05f, 2, 64);

    @TempDir
    Path dir;

    /** Sizes: one tile; more tiles across than one piece of the copy holds; enough pixels to copy in parallel. */
    @ParameterizedTest(name = "{0} x {1}")
    @CsvSource({"16, 16", "272, 48", "1040, 272"})
    void snapshotsOfAEqualItsDumpAndItsBmp(int width, int height) throws Exception {
        Path batch = new TestImages.Dump(width, height).isEmpty(0).allTiles(4).adversarialPixels(width * 31L + height)
                .write(dir.resolve("batch.dump"));
        try (ABSession session = ABSession.create(width, height, TestImages.freshNames())) {
            assertTrue(session.readsAFromSharedMemory(), "Linux reads A from its shared memory file");
            TiledImage snapshot;
            ImageState state;
            BufferedImage direct;
            try (ImageBLock b = session.lockB(Duration.ofSeconds(5))) {
                b.loadToB(batch);
                b.union(CONVERGENCE);
                snapshot = b.snapshotA();
                state = b.stateOfA();
                direct = b.pictureOfA();
            }
            Path saved = dir.resolve("a.dump");
            session.saveA(saved);
            TiledImage dump = DumpFile.read(saved);

            assertEquals(width, snapshot.width());
            assertEquals(height, snapshot.height());
            assertFalse(snapshot.hasSecondMoments());
            assertEquals(dump.state().progress(), snapshot.state().progress());
            assertEquals(dump.state().tiles(), snapshot.state().tiles());
            assertEquals(dump.state().tiles(), state.tiles());
            assertEquals(4L * width * height, state.pixelSamples());
            assertSameColours(dump, snapshot);

            // The library's picture of the same A, and the snapshot's bytes.
            Path bmp = dir.resolve("a.bmp");
            try (ImageBLock b = session.lockB(Duration.ofSeconds(5))) {
                b.loadToBAndSaveToBMP(saved, bmp);
            }
            byte[] file = Files.readAllBytes(bmp);
            byte[] pixels = Arrays.copyOfRange(file, 54, file.length);
            assertArrayEquals(pixels, snapshot.gammaBytes());
            assertArrayEquals(pixels, dump.gammaBytes());

            // The BufferedImage shows row 0 at the bottom, as a BMP viewer does.
            BufferedImage fromBmp = ImageIO.read(bmp.toFile());
            BufferedImage picture = snapshot.toBufferedImage();
            assertArrayEquals(bytesOf(picture), bytesOf(direct));
            assertArrayEquals(bytesOf(picture), bytesOf(session.pictureOfA(Duration.ofSeconds(5))));
            for (int y = 0; y < height; y++) {
                for (int x = 0; x < width; x++) {
                    assertEquals(fromBmp.getRGB(x, y), picture.getRGB(x, y), "pixel " + x + ", " + y);
                }
            }
        }
    }

    private static byte[] bytesOf(BufferedImage picture) {
        assertEquals(BufferedImage.TYPE_3BYTE_BGR, picture.getType());
        return ((DataBufferByte) picture.getRaster().getDataBuffer()).getData();
    }

    private static void assertSameColours(TiledImage expected, TiledImage actual) {
        FloatBuffer rows = actual.linearRgb();
        assertEquals(expected.width() * expected.height() * 3, rows.remaining());
        assertTrue(rows.isReadOnly());
        for (int y = 0; y < expected.height(); y++) {
            for (int x = 0; x < expected.width(); x++) {
                for (int c = 0; c < 3; c++) {
                    int bits = Float.floatToRawIntBits(expected.color(x, y, c));
                    assertEquals(bits, Float.floatToRawIntBits(actual.color(x, y, c)), "pixel " + x + ", " + y);
                    assertEquals(bits, Float.floatToRawIntBits(rows.get((y * expected.width() + x) * 3 + c)));
                }
            }
        }
    }

    /**
     * The least non-negative float whose byte, by a float power as the export
     * takes it, is at least b: found by bisection over the bit patterns,
     * which order as non-negative floats do.
     */
    private static int leastPatternOfByte(int b) {
        int low = 0;
        int high = Float.floatToRawIntBits(1.0f);
        while (low < high) {
            int middle = low + (high - low) / 2;
            float v = (float) StrictMath.pow(Float.intBitsToFloat(middle), 1.0f / 2.2f);
            if ((int) (Math.min(v, 1.0f) * 255.0f) >= b) {
                high = middle;
            } else {
                low = middle + 1;
            }
        }
        return low;
    }

    @Test
    void gammaBytesEqualTheLibrarysAtEveryStepOfTheConversion() throws Exception {
        // Around every place where the byte steps up, a few patterns either
        // side: where a power computed another way than the library's would
        // first give another byte.
        int width = 128;
        int height = 16;
        TestImages.Dump dump = new TestImages.Dump(width, height);
        int value = 0;
        for (int b = 1; b < 256; b++) {
            int threshold = leastPatternOfByte(b);
            for (int offset = -3; offset <= 3; offset++, value++) {
                float component = Float.intBitsToFloat(threshold + offset);
                int pixel = value / 3;
                int x = pixel % width;
                int y = pixel / width;
                dump.colorChannel(x, y, value % 3, component);
            }
        }
        Path file = dump.write(dir.resolve("steps.dump"));
        Path bmp = dir.resolve("steps.bmp");
        try (ABSession session = ABSession.create(width, height, TestImages.freshNames());
             ImageBLock b = session.lockB(Duration.ofSeconds(5))) {
            b.loadToBAndSaveToBMP(file, bmp);
        }
        byte[] written = Files.readAllBytes(bmp);
        assertArrayEquals(Arrays.copyOfRange(written, 54, written.length), DumpFile.read(file).gammaBytes());
    }

    @Test
    void theDumpReaderFollowsTheBlockLayout() throws Exception {
        TestImages.Dump built = new TestImages.Dump(48, 32).isEmpty(0).tile(5, 2, -1, 9, 3.5f)
                .color(17, 3, 0.25f, -0.0f, Float.NaN).secondMoment(17, 3, 0.75f)
                .color(47, 31, 1f, 2f, 3f).secondMoment(0, 0, -1f);
        TiledImage image = DumpFile.read(built.write(dir.resolve("built.dump")));
        assertEquals(0.25f, image.color(17, 3, 0));
        assertEquals(Float.floatToRawIntBits(-0.0f), Float.floatToRawIntBits(image.color(17, 3, 1)));
        assertTrue(Float.isNaN(image.color(17, 3, 2)));
        assertEquals(3f, image.color(47, 31, 2));
        assertEquals(0.75f, image.secondMoment(17, 3));
        assertEquals(-1f, image.secondMoment(0, 0));
        assertEquals(6, image.state().tileCount());
        assertTrue(image.state().tile(5).finished());
        assertEquals(2, image.state().tile(5).index());
        assertEquals(9, image.state().tile(5).samples());
        assertEquals(3.5f, image.state().tile(5).error());
        assertFalse(image.state().isEmpty());
        assertThrows(IndexOutOfBoundsException.class, () -> image.color(48, 0, 0));
        assertThrows(IndexOutOfBoundsException.class, () -> image.color(0, 0, 3));
    }

    @Test
    void throughATemporaryDumpTheSnapshotIsTheSame() throws Exception {
        int width = 64;
        int height = 48;
        Path batch = new TestImages.Dump(width, height).isEmpty(0).allTiles(3).adversarialPixels(7)
                .write(dir.resolve("batch.dump"));
        TiledImage mapped;
        try (ABSession session = ABSession.create(width, height, TestImages.freshNames());
             ImageBLock b = session.lockB(Duration.ofSeconds(5))) {
            b.loadToB(batch);
            b.union(CONVERGENCE);
            mapped = b.snapshotA();
        }
        System.setProperty("orvane.ab.readA", "dump");
        try (ABSession session = ABSession.create(width, height, TestImages.freshNames());
             ImageBLock b = session.lockB(Duration.ofSeconds(5))) {
            assertFalse(session.readsAFromSharedMemory());
            b.loadToB(batch);
            b.union(CONVERGENCE);
            TiledImage throughDump = b.snapshotA();
            assertEquals(mapped.state().tiles(), throughDump.state().tiles());
            assertEquals(mapped.state().tiles(), b.stateOfA().tiles());
            assertSameColours(mapped, throughDump);
            assertArrayEquals(mapped.gammaBytes(), throughDump.gammaBytes());
            assertArrayEquals(bytesOf(mapped.toBufferedImage()), bytesOf(b.pictureOfA()));
        } finally {
            System.clearProperty("orvane.ab.readA");
        }
        try (var left = Files.list(Path.of(System.getProperty("java.io.tmpdir")))) {
            assertTrue(left.noneMatch(p -> p.getFileName().toString().startsWith("orvane-a-snapshot-")),
                    "the temporary dumps are deleted");
        }
    }
}
