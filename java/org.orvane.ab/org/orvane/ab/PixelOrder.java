package org.orvane.ab;

/**
 * Where a pixel lies in an image block: tile t = (y / 16) x (W / 16) + x / 16,
 * then Z order inside the tile, x in the even bits and y in the odd bits of
 * the in-tile code, so element = t x 256 + spread(x mod 16) | spread(y mod 16) &lt;&lt; 1.
 */
final class PixelOrder {
    /** x and y inside its tile of in-tile element m. */
    static final byte[] IN_TILE_X = new byte[BlockLayout.TILE_ELEMENTS];
    static final byte[] IN_TILE_Y = new byte[BlockLayout.TILE_ELEMENTS];
    /** spread(v) for v = 0..15: bit i of v moved to bit 2i. */
    private static final int[] SPREAD = new int[BlockLayout.TILE_EDGE];

    static {
        for (int v = 0; v < SPREAD.length; v++) {
            int spread = 0;
            for (int bit = 0; bit < 4; bit++) spread |= ((v >> bit) & 1) << (2 * bit);
            SPREAD[v] = spread;
        }
        for (int m = 0; m < BlockLayout.TILE_ELEMENTS; m++) {
            int x = 0;
            int y = 0;
            for (int bit = 0; bit < 4; bit++) {
                x |= ((m >> (2 * bit)) & 1) << bit;
                y |= ((m >> (2 * bit + 1)) & 1) << bit;
            }
            IN_TILE_X[m] = (byte) x;
            IN_TILE_Y[m] = (byte) y;
        }
    }

    private PixelOrder() {}

    /** The element of pixel (x, y) in an image of that width; x and y already checked. */
    static int element(int x, int y, int width) {
        int tile = (y / BlockLayout.TILE_EDGE) * (width / BlockLayout.TILE_EDGE) + x / BlockLayout.TILE_EDGE;
        return tile * BlockLayout.TILE_ELEMENTS
                + (SPREAD[x % BlockLayout.TILE_EDGE] | (SPREAD[y % BlockLayout.TILE_EDGE] << 1));
    }
}
