package org.orvane.ab;

import java.awt.image.BufferedImage;
import java.awt.image.DataBufferByte;
import java.util.Objects;
import java.util.stream.IntStream;

/**
 * A whole image as it was when read, from image A or from a dump file: its
 * header and tile table ({@link #state()}), and every pixel's mean colour and
 * second moment. Immutable.
 *
 * <p>Row y = 0 is the row the library's BMP export writes first, which is the
 * bottom row of the picture when displayed; {@link #toBufferedImage()} puts
 * it there too.
 *
 * <p>The conversions of a large image run on several processors at once, in
 * the common fork-join pool.
 */
public final class TiledImage {
    /** Below this many pixels a conversion is not worth splitting. */
    private static final long PARALLEL_PIXELS = 1 << 18;

    private final ImageState state;
    /** Four components per element, elements in block order; the first W x H elements. */
    private final float[] colors;
    private final float[] secondMoments;

    TiledImage(ImageState state, float[] colors, float[] secondMoments) {
        this.state = state;
        this.colors = colors;
        this.secondMoments = secondMoments;
    }

    /**
     * The header and tile table.
     *
     * @return the image's state
     */
    public ImageState state() {
        return state;
    }

    /**
     * The width in pixels.
     *
     * @return W
     */
    public int width() {
        return state.width();
    }

    /**
     * The height in pixels.
     *
     * @return H
     */
    public int height() {
        return state.height();
    }

    /**
     * One component of pixel (x, y)'s mean colour, linear.
     *
     * @param x         0 to W - 1
     * @param y         0 to H - 1
     * @param component 0 red, 1 green, 2 blue, 3 the fourth component the block carries along
     * @return the mean
     * @throws IndexOutOfBoundsException outside the image or for another component
     */
    public float color(int x, int y, int component) {
        Objects.checkIndex(component, 4);
        return colors[element(x, y) * 4 + component];
    }

    /**
     * Pixel (x, y)'s second moment: the mean of its squared per-sample brightness.
     *
     * @param x 0 to W - 1
     * @param y 0 to H - 1
     * @return the second moment
     * @throws IndexOutOfBoundsException outside the image
     */
    public float secondMoment(int x, int y) {
        return secondMoments[element(x, y)];
    }

    private int element(int x, int y) {
        Objects.checkIndex(x, width());
        Objects.checkIndex(y, height());
        return PixelOrder.element(x, y, width());
    }

    /**
     * The linear mean colours in plain rows: red, green and blue of pixel
     * (x, y) at (y x W + x) x 3, row y = 0 first.
     *
     * @return a new array of W x H x 3 floats
     */
    public float[] linearRgb() {
        int width = width();
        float[] rgb = new float[Math.multiplyExact(Math.multiplyExact(width, height()), 3)];
        forEachTileRow(tileY -> {
            for (int tileX = 0; tileX < state.tilesAcross(); tileX++) {
                int tile = tileY * state.tilesAcross() + tileX;
                int source = tile * BlockLayout.TILE_ELEMENTS * 4;
                int x0 = tileX * BlockLayout.TILE_EDGE;
                int y0 = tileY * BlockLayout.TILE_EDGE;
                for (int m = 0; m < BlockLayout.TILE_ELEMENTS; m++, source += 4) {
                    int out = ((y0 + PixelOrder.IN_TILE_Y[m]) * width + x0 + PixelOrder.IN_TILE_X[m]) * 3;
                    rgb[out] = colors[source];
                    rgb[out + 1] = colors[source + 1];
                    rgb[out + 2] = colors[source + 2];
                }
            }
        });
        return rgb;
    }

    /**
     * The picture as the library's BMP export converts it: each of red, green
     * and blue raised to 1/2.2 and clamped at 1 (a negative or NaN component
     * counts as 1) before it is scaled to a byte, in the order blue, green,
     * red, row y = 0 first with no padding. These are exactly the bytes that
     * follow the 54-byte headers of the BMP the library writes for the same
     * image.
     *
     * @return a new array of W x H x 3 bytes
     */
    public byte[] gammaBytes() {
        byte[] bytes = new byte[Math.multiplyExact(Math.multiplyExact(width(), height()), 3)];
        convert(bytes, false);
        return bytes;
    }

    /**
     * The picture as {@link #gammaBytes()} converts it, as an image of type
     * {@link BufferedImage#TYPE_3BYTE_BGR} oriented as the BMP displays: row
     * y = 0 at the bottom.
     *
     * @return a new image of W x H pixels
     */
    public BufferedImage toBufferedImage() {
        BufferedImage picture = new BufferedImage(width(), height(), BufferedImage.TYPE_3BYTE_BGR);
        byte[] bytes = ((DataBufferByte) picture.getRaster().getDataBuffer()).getData();
        convert(bytes, true);
        return picture;
    }

    /** Blue, green, red bytes for every pixel; rows from y = 0, or from y = H - 1 when topDown. */
    private void convert(byte[] bytes, boolean topDown) {
        int width = width();
        int height = height();
        forEachTileRow(tileY -> {
            for (int tileX = 0; tileX < state.tilesAcross(); tileX++) {
                int tile = tileY * state.tilesAcross() + tileX;
                int source = tile * BlockLayout.TILE_ELEMENTS * 4;
                int x0 = tileX * BlockLayout.TILE_EDGE;
                int y0 = tileY * BlockLayout.TILE_EDGE;
                for (int m = 0; m < BlockLayout.TILE_ELEMENTS; m++, source += 4) {
                    int y = y0 + PixelOrder.IN_TILE_Y[m];
                    int row = topDown ? height - 1 - y : y;
                    int out = (row * width + x0 + PixelOrder.IN_TILE_X[m]) * 3;
                    bytes[out] = (byte) ExportGamma.toByte(colors[source + 2]);
                    bytes[out + 1] = (byte) ExportGamma.toByte(colors[source + 1]);
                    bytes[out + 2] = (byte) ExportGamma.toByte(colors[source]);
                }
            }
        });
    }

    private void forEachTileRow(java.util.function.IntConsumer body) {
        IntStream rows = IntStream.range(0, state.tilesDown());
        if ((long) width() * height() >= PARALLEL_PIXELS) rows = rows.parallel();
        rows.forEach(body);
    }

    @Override
    public String toString() {
        return "TiledImage[" + state + "]";
    }
}
