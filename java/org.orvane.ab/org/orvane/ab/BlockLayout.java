package org.orvane.ab;

/**
 * The sizes and offsets of an image block of W x H pixels, as the library,
 * the producer and the dump file lay it out (little-endian):
 * <pre>
 *   0            16 bytes   header: int32 width, int32 height, int32 isEmpty, float32 progress
 *   16           16 E       colour: E elements of four float32 (red, green, blue, a fourth carried along)
 *   16 + 16 E    4 E        second moment: E float32
 *   16 + 20 E    16 E + 1024  tile table: N records of int32 index, int32 finished, int32 samples,
 *                           float32 error, then reserved bytes
 * </pre>
 * with E = (W + 16) x (H + 16) elements and N = W x H / 256 tiles; the block
 * is S = 36 E + 1040 bytes. Pixels lie tile by tile (16 x 16, tiles left to
 * right, then row of tiles by row of tiles), in Z order inside a tile, so the
 * W x H pixels are the first W x H elements.
 */
final class BlockLayout {
    static final int TILE_EDGE = 16;
    static final int TILE_ELEMENTS = 256;
    static final int HEADER_BYTES = 16;
    static final int RECORD_BYTES = 16;
    static final int SIZE_FIELD_BYTES = 8;
    static final int SLACK = 16;
    static final int EXTRA_BYTES = 1040;
    /** Longest Java array the pixels are copied into, with a margin the JVMs keep for headers. */
    static final long MAX_ARRAY = Integer.MAX_VALUE - 8;

    final int width;
    final int height;
    final long elementCount;
    final int tileCount;
    final long blockSize;

    private BlockLayout(int width, int height) {
        this.width = width;
        this.height = height;
        this.elementCount = elementCount(width, height);
        this.tileCount = (int) ((long) width * height / TILE_ELEMENTS);
        this.blockSize = elementCount * 36 + EXTRA_BYTES;
    }

    /**
     * Whether W and H are positive multiples of 16 whose (W + 16) x (H + 16)
     * fits the 32-bit signed product the format is built on.
     */
    static boolean usable(int width, int height) {
        return width > 0 && height > 0 && width % TILE_EDGE == 0 && height % TILE_EDGE == 0
                && elementCount(width, height) <= Integer.MAX_VALUE;
    }

    /** The layout of usable dimensions; IllegalArgumentException for others. */
    static BlockLayout of(int width, int height) {
        if (!usable(width, height)) {
            throw new IllegalArgumentException("unusable image dimensions " + width + " x " + height
                    + ": width and height must be positive multiples of 16 with (width + 16) x (height + 16)"
                    + " at most " + Integer.MAX_VALUE);
        }
        return new BlockLayout(width, height);
    }

    static long elementCount(int width, int height) {
        return ((long) width + SLACK) * ((long) height + SLACK);
    }

    /** S for usable dimensions. */
    static long blockSize(int width, int height) {
        return elementCount(width, height) * 36 + EXTRA_BYTES;
    }

    long colorOffset() {
        return HEADER_BYTES;
    }

    long secondMomentOffset() {
        return HEADER_BYTES + elementCount * 16;
    }

    long tileTableOffset() {
        return HEADER_BYTES + elementCount * 20;
    }

    long pixelCount() {
        return (long) width * height;
    }

    /** Whether every pixel's red, green and blue fit one Java array. */
    boolean fitsJavaArrays() {
        return pixelCount() * 3 <= MAX_ARRAY;
    }

    /** The BMP the library writes for this image: 54 bytes of headers, then three bytes per pixel. */
    long bmpFileSize() {
        return 54 + pixelCount() * 3;
    }

    @Override
    public String toString() {
        return width + " x " + height;
    }
}
