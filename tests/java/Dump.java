import java.io.IOException;
import java.nio.ByteBuffer;
import java.nio.ByteOrder;
import java.nio.file.Files;
import java.nio.file.Path;

/**
 * A dump file built byte by byte in the test, from the image block layout
 * alone: 8-byte little-endian block size, then the block (16-byte header,
 * E colour elements of four floats, E second moments, the tile area).
 */
final class Dump {
    static final int HEADER = 16;
    static final int SIZE_FIELD = 8;

    final int width;
    final int height;
    final ByteBuffer block;

    /** A block of the given dimensions, all zero apart from the header's width and height. */
    Dump(int width, int height) {
        this(width, height, blockSize(width, height));
    }

    /** A block of `size` bytes whose header claims width x height. */
    Dump(int width, int height, long size) {
        this.width = width;
        this.height = height;
        block = ByteBuffer.allocate(Math.toIntExact(size)).order(ByteOrder.LITTLE_ENDIAN);
        block.putInt(0, width).putInt(4, height);
    }

    static long elementCount(int width, int height) {
        return (long) (width + 16) * (height + 16);
    }

    static long blockSize(int width, int height) {
        return elementCount(width, height) * 36 + 1040;
    }

    /** Element of pixel (x, y): tiles of 16 x 16 left to right, Z order inside. */
    static int mortonIndex(int x, int y, int width) {
        int tile = (y / 16) * (width / 16) + x / 16;
        int code = 0;
        for (int bit = 0; bit < 4; bit++) {
            code |= ((x % 16 >> bit) & 1) << (2 * bit);
            code |= ((y % 16 >> bit) & 1) << (2 * bit + 1);
        }
        return tile * 256 + code;
    }

    long elements() {
        return elementCount(width, height);
    }

    Dump isEmpty(int value) {
        block.putInt(8, value);
        return this;
    }

    Dump color(int element, float r, float g, float b, float a) {
        int at = HEADER + element * 16;
        block.putFloat(at, r).putFloat(at + 4, g).putFloat(at + 8, b).putFloat(at + 12, a);
        return this;
    }

    Dump secondMoment(int element, float value) {
        block.putFloat(Math.toIntExact(HEADER + elements() * 16 + element * 4L), value);
        return this;
    }

    Dump tile(int record, int index, int finished, int samples, float error) {
        int at = Math.toIntExact(HEADER + elements() * 20 + record * 16L);
        block.putInt(at, index).putInt(at + 4, finished).putInt(at + 8, samples).putFloat(at + 12, error);
        return this;
    }

    /** Fills every byte after the header, slack and reserved tail included, from a seed. */
    Dump noise(long seed) {
        java.util.Random random = new java.util.Random(seed);
        byte[] bytes = new byte[block.capacity() - HEADER];
        random.nextBytes(bytes);
        block.put(HEADER, bytes);
        return this;
    }

    byte[] fileBytes() {
        ByteBuffer file = ByteBuffer.allocate(SIZE_FIELD + block.capacity()).order(ByteOrder.LITTLE_ENDIAN);
        file.putLong(0, block.capacity());
        file.put(SIZE_FIELD, block.array());
        return file.array();
    }

    Path write(Path path) throws IOException {
        Files.write(path, fileBytes());
        return path;
    }
}
