package org.orvane.ab;

import java.util.AbstractList;
import java.util.List;
import java.util.Objects;

/**
 * An image's header and tile table as they were when read: its dimensions,
 * whether it is empty, its progress and one {@link TileRecord} per 16 x 16
 * tile. Immutable.
 */
public final class ImageState {
    private final int width;
    private final int height;
    private final int isEmptyWord;
    private final float progress;
    private final int[] index;
    private final int[] finished;
    private final int[] samples;
    private final float[] error;

    /** From the header's four words and the tile table's records, each int[4] per record. */
    ImageState(int width, int height, int isEmptyWord, float progress, int[] records) {
        this.width = width;
        this.height = height;
        this.isEmptyWord = isEmptyWord;
        this.progress = progress;
        int count = records.length / 4;
        index = new int[count];
        finished = new int[count];
        samples = new int[count];
        error = new float[count];
        for (int t = 0, at = 0; t < count; t++, at += 4) {
            index[t] = records[at];
            finished[t] = records[at + 1];
            samples[t] = records[at + 2];
            error[t] = Float.intBitsToFloat(records[at + 3]);
        }
    }

    /**
     * The width in pixels.
     *
     * @return W, a positive multiple of 16
     */
    public int width() {
        return width;
    }

    /**
     * The height in pixels.
     *
     * @return H, a positive multiple of 16
     */
    public int height() {
        return height;
    }

    /**
     * Whether the header marks the image empty (bit 0 of its isEmpty word):
     * true for an image just cleared and for B once a batch has been folded.
     *
     * @return bit 0 of the header's isEmpty word
     */
    public boolean isEmpty() {
        return (isEmptyWord & 1) != 0;
    }

    /**
     * The progress the last union stored in the header: the fraction of the
     * sample budget reached, 0 to 1.
     *
     * @return the header's progress
     */
    public float progress() {
        return progress;
    }

    /**
     * The number of tiles.
     *
     * @return W x H / 256
     */
    public int tileCount() {
        return index.length;
    }

    /**
     * Tiles in a row of tiles.
     *
     * @return W / 16
     */
    public int tilesAcross() {
        return width / BlockLayout.TILE_EDGE;
    }

    /**
     * Rows of tiles.
     *
     * @return H / 16
     */
    public int tilesDown() {
        return height / BlockLayout.TILE_EDGE;
    }

    /**
     * Record i of the tile table; tiles are numbered left to right, then row
     * of tiles by row of tiles, from row y = 0.
     *
     * @param i the record, 0 to {@link #tileCount()} - 1
     * @return the record
     * @throws IndexOutOfBoundsException for another i
     */
    public TileRecord tile(int i) {
        Objects.checkIndex(i, index.length);
        return new TileRecord(index[i], finished[i] == -1, samples[i], error[i]);
    }

    /**
     * The record of the tile that holds pixel (x, y).
     *
     * @param x 0 to W - 1
     * @param y 0 to H - 1
     * @return record (y / 16) x (W / 16) + x / 16
     * @throws IndexOutOfBoundsException outside the image
     */
    public TileRecord tileOfPixel(int x, int y) {
        Objects.checkIndex(x, width);
        Objects.checkIndex(y, height);
        return tile((y / BlockLayout.TILE_EDGE) * tilesAcross() + x / BlockLayout.TILE_EDGE);
    }

    /**
     * Every record, in order.
     *
     * @return an unmodifiable list of {@link #tileCount()} records
     */
    public List<TileRecord> tiles() {
        return new AbstractList<>() {
            @Override
            public TileRecord get(int i) {
                return tile(i);
            }

            @Override
            public int size() {
                return index.length;
            }
        };
    }

    /**
     * How many tiles are finished.
     *
     * @return the number of records whose finished word is -1
     */
    public int finishedTiles() {
        int count = 0;
        for (int word : finished) if (word == -1) count++;
        return count;
    }

    /**
     * Samples taken over the whole image: each tile's samples per pixel times
     * its 256 pixels, summed.
     *
     * @return the sum
     */
    public long pixelSamples() {
        long sum = 0;
        for (int s : samples) sum += s;
        return sum * BlockLayout.TILE_ELEMENTS;
    }

    @Override
    public String toString() {
        return "ImageState[" + width + " x " + height + ", progress " + progress + ", " + finishedTiles() + " of "
                + tileCount() + " tiles finished]";
    }
}
