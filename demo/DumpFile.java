import java.io.IOException;
import java.nio.ByteBuffer;
import java.nio.ByteOrder;
import java.nio.file.Files;
import java.nio.file.Path;

/**
 * A dump file written by saveA, read in place. Layout (little-endian): the
 * 8-byte block size, then the block: header {int32 W, int32 H, int32 isEmpty,
 * float progress}, E = (W + 16) * (H + 16) colour elements of four floats, E
 * second moments, then N = W * H / 256 tile records {int32 index, int32
 * finished, int32 samples, float error}. Pixels are stored tile by tile
 * (16 x 16, tiles left to right then upwards), in Z order within a tile.
 */
final class DumpFile {
    final int width;
    final int height;
    final float progress;
    final int tileCount;
    private final ByteBuffer bytes;
    private final long elementCount;

    private static final int SIZE_FIELD = 8;
    private static final int HEADER = 16;

    private DumpFile(ByteBuffer bytes) throws IOException {
        this.bytes = bytes.order(ByteOrder.LITTLE_ENDIAN);
        if (bytes.capacity() < SIZE_FIELD + HEADER) throw new IOException("dump too short for its header");
        long blockSize = bytes.getLong(0);
        width = bytes.getInt(SIZE_FIELD);
        height = bytes.getInt(SIZE_FIELD + 4);
        progress = bytes.getFloat(SIZE_FIELD + 12);
        if (width <= 0 || height <= 0 || width % 16 != 0 || height % 16 != 0)
            throw new IOException("dump header holds unusable dimensions " + width + " x " + height);
        elementCount = (long) (width + 16) * (height + 16);
        tileCount = (int) ((long) width * height / 256);
        long expected = elementCount * 36 + 1040;
        if (blockSize != expected || bytes.capacity() < SIZE_FIELD + expected)
            throw new IOException("dump size " + bytes.capacity() + " does not fit a " + width + " x " + height + " block");
    }

    static DumpFile read(Path path) throws IOException {
        return new DumpFile(ByteBuffer.wrap(Files.readAllBytes(path)));
    }

    /** Element of pixel (x, y): tile * 256 + spread(x % 16) | spread(y % 16) << 1. */
    int element(int x, int y) {
        int tile = (y / 16) * (width / 16) + x / 16;
        return tile * 256 + (spread(x % 16) | (spread(y % 16) << 1));
    }

    private static int spread(int v) {
        return (v & 1) | ((v & 2) << 1) | ((v & 4) << 2) | ((v & 8) << 3);
    }

    /** Component 0 (red), 1 (green) or 2 (blue) of pixel (x, y)'s mean. */
    float color(int x, int y, int component) {
        return bytes.getFloat(SIZE_FIELD + HEADER + element(x, y) * 16 + component * 4);
    }

    private int tileOffset(int tile) {
        return (int) (SIZE_FIELD + HEADER + elementCount * 20) + tile * 16;
    }

    int tileSamples(int tile) { return bytes.getInt(tileOffset(tile) + 8); }
    boolean tileFinished(int tile) { return bytes.getInt(tileOffset(tile) + 4) == -1; }
    float tileError(int tile) { return bytes.getFloat(tileOffset(tile) + 12); }

    int finishedTiles() {
        int n = 0;
        for (int t = 0; t < tileCount; t++) if (tileFinished(t)) n++;
        return n;
    }

    /** Samples summed over every pixel. */
    long pixelSamples() {
        long n = 0;
        for (int t = 0; t < tileCount; t++) n += tileSamples(t);
        return n * 256;
    }
}
