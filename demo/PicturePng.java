import java.awt.image.BufferedImage;
import java.io.IOException;
import java.nio.file.Path;
import javax.imageio.ImageIO;

/** The accumulated picture as a PNG, converted exactly as the library's BMP export converts it. */
final class PicturePng {
    private PicturePng() {}

    // 1 / 2.2 as a float, as the export computes it.
    private static final float INVERSE_GAMMA = 1.0f / 2.2f;

    /**
     * v = min(c^(1/2.2), 1) in float, a power that is not a number (a negative
     * component) counting as 1, then the integer part of v * 255.
     */
    static int toByte(float component) {
        float v = (float) Math.pow(component, INVERSE_GAMMA);
        if (Float.isNaN(v) || v > 1.0f) v = 1.0f;
        return (int) (v * 255.0f);
    }

    /** Row y = 0 of the image is the bottom row of the picture, as in the BMP. */
    static BufferedImage render(DumpFile dump) {
        BufferedImage picture = new BufferedImage(dump.width, dump.height, BufferedImage.TYPE_INT_RGB);
        for (int y = 0; y < dump.height; y++) {
            for (int x = 0; x < dump.width; x++) {
                int rgb = (toByte(dump.color(x, y, 0)) << 16) | (toByte(dump.color(x, y, 1)) << 8) | toByte(dump.color(x, y, 2));
                picture.setRGB(x, dump.height - 1 - y, rgb);
            }
        }
        return picture;
    }

    static void write(DumpFile dump, Path path) throws IOException {
        if (!ImageIO.write(render(dump), "png", path.toFile())) throw new IOException("no PNG writer");
    }
}
