package org.orvane.ab;

import java.awt.image.BufferedImage;
import java.awt.image.DataBufferByte;
import java.nio.FloatBuffer;
import java.util.Objects;
import java.util.function.IntConsumer;
import java.util.stream.IntStream;

/**
 * A whole image as it was when read, from image A or from a dump file: its
 * header and tile table ({@link #state()}), every pixel's mean colour and,
 * from a dump, every pixel's second moment. Immutable.
 *
 * <p>Row y = 0 is the row the library's BMP export writes first, which is the
 * bottom row of the picture when displayed; {@link #toBufferedImage()} puts
 * it there too. The fourth colour component that image blocks carry along
 * is used by nothing and is not read.
 *
 * <p>Reading a large image and converting it run on several processors at
 * once, in the common fork-join pool.
 */
public final class TiledImage {
    /** Below this many pixels, work is not worth splitting over processors. */
    static final long PARALLEL_PIXELS = 1 << 18;

    private final ImageState state;
    /** Red, green, blue of pixel (x, y) at (y W + x) 3. */
    private final float[] rgb;
    /** Second moment of pixel (x, y) at y W + x; null when not read. */
    private final float[] secondMoments;

    TiledImage(ImageState state, float[] rgb, float[] secondMoments) {
        this.state = state;
        this.rgb = rgb;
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
     * @param component 0 red, 1 green, 2 blue
     * @return the mean
     * @throws IndexOutOfBoundsException outside the image or for another component
     */
    public float color(int x, int y, int component) {
        Objects.checkIndex(component, 3);
        return rgb[pixel(x, y) * 3 + component];
    }

    /**
     * Whether the second moments were read: they are from dump files, not in
     * snapshots of A, which serve pictures and progress.
     *
     * @return true when {@link #secondMoment} may be called
     */
    public boolean hasSecondMoments() {
        return secondMoments != null;
    }

    /**
     * Pixel (x, y)'s second moment: the mean of its squared per-sample brightness.
     *
     * @param x 0 to W - 1
     * @param y 0 to H - 1
     * @return the second moment
     * @throws IndexOutOfBoundsException     outside the image
     * @throws UnsupportedOperationException when the second moments were not read
     */
    public float secondMoment(int x, int y) {
        if (secondMoments == null) {
            throw new UnsupportedOperationException("this image was read without its second moments");
        }
        return secondMoments[pixel(x, y)];
    }

    private int pixel(int x, int y) {
        Objects.checkIndex(x, width());
        Objects.checkIndex(y, height());
        return y * width() + x;
    }

    /**
     * The linear mean colours in plain rows: red, green and blue of pixel
     * (x, y) at (y x W + x) x 3, row y = 0 first. A read-only view, not a copy.
     *
     * @return a read-only buffer of W x H x 3 floats, positioned at 0
     */
    public FloatBuffer linearRgb() {
        return FloatBuffer.wrap(rgb).asReadOnlyBuffer();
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
        byte[] bytes = new byte[rgb.length];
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

    /** Blue, green, red bytes for every pixel; row y at row y, or at row H - 1 - y when topDown. */
    private void convert(byte[] bytes, boolean topDown) {
        int rowFloats = width() * 3;
        int height = height();
        forEachBand(band -> {
            int last = Math.min(height, (band + 1) * BlockLayout.TILE_EDGE);
            for (int y = band * BlockLayout.TILE_EDGE; y < last; y++) {
                int in = y * rowFloats;
                int out = (topDown ? height - 1 - y : y) * rowFloats;
                for (int end = in + rowFloats; in < end; in += 3, out += 3) {
                    bytes[out] = (byte) ExportGamma.toByte(rgb[in + 2]);
                    bytes[out + 1] = (byte) ExportGamma.toByte(rgb[in + 1]);
                    bytes[out + 2] = (byte) ExportGamma.toByte(rgb[in]);
                }
            }
        });
    }

    /** Runs body for every band of 16 rows, on several processors for a large image. */
    private void forEachBand(IntConsumer body) {
        IntStream bands = IntStream.range(0, (height() + BlockLayout.TILE_EDGE - 1) / BlockLayout.TILE_EDGE);
        if ((long) width() * height() >= PARALLEL_PIXELS) bands = bands.parallel();
        bands.forEach(body);
    }

    @Override
    public String toString() {
        return "TiledImage[" + state + "]";
    }
}
