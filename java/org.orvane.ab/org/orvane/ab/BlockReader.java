package org.orvane.ab;

import java.io.Closeable;
import java.io.IOException;

/**
 * Reads an image block from wherever it lies (a shared mapping, a dump file)
 * into Java arrays. Offsets are in bytes from the start of the block; values
 * are little-endian.
 */
abstract class BlockReader implements Closeable {
    /** Copies count ints from offset into into[at ..]. */
    abstract void readInts(long offset, int[] into, int at, int count) throws IOException;

    /** Copies count floats from offset into into[at ..]. */
    abstract void readFloats(long offset, float[] into, int at, int count) throws IOException;

    /** The header's four words: width, height, isEmpty and the bits of progress. */
    final int[] header() throws IOException {
        int[] words = new int[4];
        readInts(0, words, 0, 4);
        return words;
    }

    /** The header and the tile table of a block of this layout, whose header has just been read. */
    final ImageState state(BlockLayout layout, int[] header) throws IOException {
        int[] records = new int[Math.multiplyExact(layout.tileCount, 4)];
        readInts(layout.tileTableOffset(), records, 0, records.length);
        return new ImageState(header[0], header[1], header[2], Float.intBitsToFloat(header[3]), records);
    }

    /** State and pixels of a block of this layout, whose header has just been read. */
    final TiledImage image(BlockLayout layout, int[] header) throws IOException {
        int pixels = Math.toIntExact(layout.pixelCount());
        float[] colors = new float[Math.multiplyExact(pixels, 4)];
        float[] secondMoments = new float[pixels];
        ImageState state = state(layout, header);
        readFloats(layout.colorOffset(), colors, 0, colors.length);
        readFloats(layout.secondMomentOffset(), secondMoments, 0, secondMoments.length);
        return new TiledImage(state, colors, secondMoments);
    }
}
