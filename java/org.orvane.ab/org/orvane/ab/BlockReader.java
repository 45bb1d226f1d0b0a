package org.orvane.ab;

import java.awt.image.BufferedImage;
import java.awt.image.DataBufferByte;
import java.io.Closeable;
import java.io.IOException;
import java.io.UncheckedIOException;
import java.util.stream.IntStream;

/**
 * Reads an image block from wherever it lies (a shared mapping, a dump file)
 * into Java arrays. Offsets are in bytes from the start of the block; values
 * are little-endian.
 */
abstract class BlockReader implements Closeable {
    /** Tiles read into one piece of scratch memory: 64 KiB of colours. */
    private static final int TILES_PER_PIECE = 16;

    /** Copies count ints from offset into into[at ..]. */
    abstract void readInts(long offset, int[] into, int at, int count) throws IOException;

    /** Copies count floats from offset into into[at ..]; safe to call from several threads at once when parallel(). */
    abstract void readFloats(long offset, float[] into, int at, int count) throws IOException;

    /** Whether the pixels are worth reading on several processors at once (memory, not a file). */
    abstract boolean parallel();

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

    /**
     * State and pixels of a block of this layout, whose header has just been
     * read: red, green and blue in plain rows, and the second moments in rows
     * when asked for. The tiled, Z-ordered elements are put into rows as they
     * are read, a band of tiles at a time.
     */
    final TiledImage image(BlockLayout layout, int[] header, boolean withSecondMoments) throws IOException {
        ImageState state = state(layout, header);
        int pixels = Math.toIntExact(layout.pixelCount());
        float[] rgb = new float[Math.multiplyExact(pixels, 3)];
        float[] secondMoments = withSecondMoments ? new float[pixels] : null;
        forEachPiece(layout, (scratch, tileY, firstX, tiles, firstTile) -> {
            untile(scratch, 4, rgb, 3, layout.width, tileY, firstX, tiles);
            if (secondMoments != null) {
                readFloats(layout.secondMomentOffset() + (long) firstTile * BlockLayout.TILE_ELEMENTS * 4,
                        scratch, 0, tiles * BlockLayout.TILE_ELEMENTS);
                untile(scratch, 1, secondMoments, 1, layout.width, tileY, firstX, tiles);
            }
        });
        return new TiledImage(state, rgb, secondMoments);
    }

    /**
     * The picture of a block of this layout as the library's BMP export
     * converts it, straight from the block's colours without rows of floats
     * in between: blue, green, red bytes of every pixel, row y at row H - 1 - y
     * (as a picture is displayed).
     */
    final BufferedImage picture(BlockLayout layout) throws IOException {
        BufferedImage picture = new BufferedImage(layout.width, layout.height, BufferedImage.TYPE_3BYTE_BGR);
        byte[] bytes = ((DataBufferByte) picture.getRaster().getDataBuffer()).getData();
        int width = layout.width;
        int height = layout.height;
        forEachPiece(layout, (scratch, tileY, firstX, tiles, firstTile) -> {
            int y0 = tileY * BlockLayout.TILE_EDGE;
            for (int t = 0; t < tiles; t++) {
                int x0 = (firstX + t) * BlockLayout.TILE_EDGE;
                int in = t * BlockLayout.TILE_ELEMENTS * 4;
                for (int m = 0; m < BlockLayout.TILE_ELEMENTS; m++, in += 4) {
                    int row = height - 1 - (y0 + PixelOrder.IN_TILE_Y[m]);
                    int out = (row * width + x0 + PixelOrder.IN_TILE_X[m]) * 3;
                    bytes[out] = (byte) ExportGamma.toByte(scratch[in + 2]);
                    bytes[out + 1] = (byte) ExportGamma.toByte(scratch[in + 1]);
                    bytes[out + 2] = (byte) ExportGamma.toByte(scratch[in]);
                }
            }
        });
        return picture;
    }

    /** What is done with the colours of a run of tiles in one row of tiles. */
    private interface PieceWork {
        void accept(float[] colours, int tileY, int firstX, int tiles, int firstTile) throws IOException;
    }

    /**
     * Reads the colour elements a piece of up to TILES_PER_PIECE tiles at a
     * time and hands each piece to the work; on several processors for a
     * large image in memory.
     */
    private void forEachPiece(BlockLayout layout, PieceWork work) throws IOException {
        int across = layout.width / BlockLayout.TILE_EDGE;
        int pieces = (across + TILES_PER_PIECE - 1) / TILES_PER_PIECE;
        IntStream all = IntStream.range(0, layout.height / BlockLayout.TILE_EDGE * pieces);
        if (parallel() && layout.pixelCount() >= TiledImage.PARALLEL_PIXELS) all = all.parallel();
        try {
            all.forEach(piece -> {
                int tileY = piece / pieces;
                int firstX = piece % pieces * TILES_PER_PIECE;
                int tiles = Math.min(TILES_PER_PIECE, across - firstX);
                int firstTile = tileY * across + firstX;
                try {
                    float[] scratch = new float[tiles * BlockLayout.TILE_ELEMENTS * 4];
                    readFloats(layout.colorOffset() + (long) firstTile * BlockLayout.TILE_ELEMENTS * 16, scratch, 0,
                            tiles * BlockLayout.TILE_ELEMENTS * 4);
                    work.accept(scratch, tileY, firstX, tiles, firstTile);
                } catch (IOException e) {
                    throw new UncheckedIOException(e);
                }
            });
        } catch (UncheckedIOException e) {
            throw e.getCause();
        }
    }

    /**
     * Puts consecutive tiles' elements (inStride floats each, the first
     * outStride of them kept) into rows of outStride floats per pixel.
     */
    private static void untile(float[] tiled, int inStride, float[] rows, int outStride, int width, int tileY,
                               int firstX, int tiles) {
        int y0 = tileY * BlockLayout.TILE_EDGE;
        for (int t = 0; t < tiles; t++) {
            int x0 = (firstX + t) * BlockLayout.TILE_EDGE;
            int in = t * BlockLayout.TILE_ELEMENTS * inStride;
            for (int m = 0; m < BlockLayout.TILE_ELEMENTS; m++, in += inStride) {
                int out = ((y0 + PixelOrder.IN_TILE_Y[m]) * width + x0 + PixelOrder.IN_TILE_X[m]) * outStride;
                for (int c = 0; c < outStride; c++) rows[out + c] = tiled[in + c];
            }
        }
    }
}
