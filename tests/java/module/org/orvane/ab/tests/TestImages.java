package org.orvane.ab.tests;

import java.io.IOException;
import java.nio.ByteBuffer;
import java.nio.ByteOrder;
import java.nio.file.Files;
import java.nio.file.Path;
import java.util.Random;
import java.util.concurrent.atomic.AtomicInteger;
import org.orvane.ab.SharedImageNames;

/**
 * Names of shared images unique to this build tree, process and test, and
 * dump files built byte by byte from the block layout alone (8-byte size,
 * 16-byte header, E colour elements of four floats, E second moments, the
 * tile area), so that the module's own reader is checked against the layout
 * rather than against itself.
 */
final class TestImages {
    private static final AtomicInteger COUNTER = new AtomicInteger();

    private TestImages() {}

    /** Fresh names carrying the build's tag, which the check for objects left behind looks for. */
    static SharedImageNames freshNames() {
        return SharedImageNames.from("orvaneTest." + System.getProperty("orvane.nameTag", "untagged") + "."
                + ProcessHandle.current().pid() + ".module" + COUNTER.incrementAndGet());
    }

    static long elementCount(int width, int height) {
        return (long) (width + 16) * (height + 16);
    }

    static long blockSize(int width, int height) {
        return elementCount(width, height) * 36 + 1040;
    }

    /** Element of pixel (x, y): tiles of 16 x 16 left to right, Z order inside. */
    static int element(int x, int y, int width) {
        int code = 0;
        for (int bit = 0; bit < 4; bit++) {
            code |= ((x % 16 >> bit) & 1) << (2 * bit);
            code |= ((y % 16 >> bit) & 1) << (2 * bit + 1);
        }
        return ((y / 16) * (width / 16) + x / 16) * 256 + code;
    }

    /** A dump being built: a block whose header says width x height, everything else zero. */
    static final class Dump {
        final int width;
        final int height;
        final ByteBuffer block;

        Dump(int width, int height) {
            this.width = width;
            this.height = height;
            block = ByteBuffer.allocate(Math.toIntExact(blockSize(width, height))).order(ByteOrder.LITTLE_ENDIAN);
            block.putInt(0, width).putInt(4, height);
        }

        Dump isEmpty(int value) {
            block.putInt(8, value);
            return this;
        }

        Dump color(int x, int y, float r, float g, float b) {
            int at = 16 + element(x, y, width) * 16;
            block.putFloat(at, r).putFloat(at + 4, g).putFloat(at + 8, b);
            return this;
        }

        /** One channel (0 red, 1 green, 2 blue) of pixel (x, y)'s colour. */
        Dump colorChannel(int x, int y, int channel, float value) {
            block.putFloat(16 + element(x, y, width) * 16 + channel * 4, value);
            return this;
        }

        Dump secondMoment(int x, int y, float value) {
            block.putFloat(Math.toIntExact(16 + elementCount(width, height) * 16 + element(x, y, width) * 4L), value);
            return this;
        }

        Dump tile(int record, int index, int finished, int samples, float error) {
            int at = Math.toIntExact(16 + elementCount(width, height) * 20 + record * 16L);
            block.putInt(at, index).putInt(at + 4, finished).putInt(at + 8, samples).putFloat(at + 12, error);
            return this;
        }

        /** One record per tile, each with `samples` samples, in order. */
        Dump allTiles(int samples) {
            for (int t = 0; t < width / 16 * (height / 16); t++) tile(t, t, 0, samples, 0f);
            return this;
        }

        /**
         * Random colours over every pixel with the values a picture conversion
         * must treat exactly: NaNs of either sign, both infinities, -0.0, negatives, zero, one,
         * values above one and tiny ones; second moments to match.
         */
        Dump adversarialPixels(long seed) {
            float[] special = {Float.NaN, Float.POSITIVE_INFINITY, Float.NEGATIVE_INFINITY, -0.0f, 0.0f, -1e-20f,
                    -3f, 1f, 1.0000001f, 0.99999994f, 0.5f, 1e-30f, Float.MIN_VALUE, 12f, -Float.MIN_VALUE,
                    Float.intBitsToFloat(0xFFC00001), Float.intBitsToFloat(0x7F800001), Float.MAX_VALUE,
                    -Float.MAX_VALUE};
            Random random = new Random(seed);
            for (int y = 0; y < height; y++) {
                for (int x = 0; x < width; x++) {
                    float[] rgb = new float[3];
                    for (int c = 0; c < 3; c++) {
                        rgb[c] = random.nextInt(8) == 0 ? special[random.nextInt(special.length)]
                                : random.nextFloat() * 1.2f;
                    }
                    color(x, y, rgb[0], rgb[1], rgb[2]);
                    secondMoment(x, y, random.nextFloat());
                }
            }
            return this;
        }

        byte[] fileBytes() {
            ByteBuffer file = ByteBuffer.allocate(8 + block.capacity()).order(ByteOrder.LITTLE_ENDIAN);
            file.putLong(0, block.capacity());
            file.put(8, block.array());
            return file.array();
        }

        Path write(Path path) throws IOException {
            Files.write(path, fileBytes());
            return path;
        }
    }
}
