import java.awt.image.BufferedImage;
import java.io.IOException;
import java.nio.file.Path;
import javax.imageio.ImageIO;
import org.orvane.ab.ImageState;
import org.orvane.ab.TileRecord;

/**
 * Two panels side by side, each the size of the picture with one block per
 * tile: on the left the tiles' last error scores (0 to 100, the score of a
 * tile without samples), on the right the samples per pixel they received
 * (from the minimum to the maximum sample count). Both on a logarithmic
 * dark-blue-to-yellow scale; open (unfinished) tiles get a white outline.
 */
final class TileHeatmap {
    private TileHeatmap() {}

    private static final int GAP = 8;
    /** Scores above this (the cleared score is 100) are shown as this. */
    private static final float TOP_SCORE = 100.0f;

    static void write(ImageState state, int minSamples, int maxSamples, Path path) throws IOException {
        int w = state.width(), h = state.height();
        BufferedImage map = new BufferedImage(2 * w + GAP, h, BufferedImage.TYPE_INT_RGB);
        int tilesPerRow = state.tilesAcross();
        for (int t = 0; t < state.tileCount(); t++) {
            TileRecord tile = state.tile(t);
            float score = Math.max(0f, Math.min(tile.error(), TOP_SCORE));
            if (Float.isNaN(tile.error())) score = TOP_SCORE;
            double errorLevel = Math.log1p(score) / Math.log1p(TOP_SCORE);
            double sampleLevel = level(tile.samples(), minSamples, maxSamples);
            int tx = (t % tilesPerRow) * 16;
            int ty = (t / tilesPerRow) * 16;
            fillTile(map, tx, ty, h, colorFor(errorLevel), !tile.finished());
            fillTile(map, w + GAP + tx, ty, h, colorFor(sampleLevel), !tile.finished());
        }
        if (!ImageIO.write(map, "png", path.toFile())) throw new IOException("no PNG writer");
    }

    /** Where samples lie between low and high on a logarithmic scale, 0 to 1. */
    private static double level(int samples, int low, int high) {
        double lo = Math.log(Math.max(1, low)), hi = Math.log(Math.max(Math.max(1, low) + 1, high));
        return (Math.log(Math.max(1, samples)) - lo) / (hi - lo);
    }

    /** A 16 x 16 block whose bottom-left pixel is (x, y) in picture orientation (y up). */
    private static void fillTile(BufferedImage map, int x, int y, int height, int rgb, boolean outline) {
        for (int dy = 0; dy < 16; dy++) {
            for (int dx = 0; dx < 16; dx++) {
                boolean edge = dx == 0 || dy == 0 || dx == 15 || dy == 15;
                int color = edge ? (outline ? 0xFFFFFF : darker(rgb)) : rgb;
                map.setRGB(x + dx, height - 1 - (y + dy), color);
            }
        }
    }

    private static int darker(int rgb) {
        return ((rgb >> 1) & 0x7F7F7F);
    }

    // Stops of a perceptually ordered scale: dark blue, purple, orange, yellow.
    private static final int[][] STOPS = {{13, 8, 135}, {126, 3, 168}, {204, 71, 120}, {248, 149, 64}, {240, 249, 33}};

    static int colorFor(double level) {
        double x = Math.max(0, Math.min(1, level)) * (STOPS.length - 1);
        int i = Math.min((int) x, STOPS.length - 2);
        double f = x - i;
        int rgb = 0;
        for (int c = 0; c < 3; c++) {
            int v = (int) Math.round(STOPS[i][c] + f * (STOPS[i + 1][c] - STOPS[i][c]));
            rgb = (rgb << 8) | v;
        }
        return rgb;
    }
}
