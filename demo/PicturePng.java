import java.io.IOException;
import java.nio.file.Path;
import javax.imageio.ImageIO;
import org.orvane.ab.TiledImage;

/**
 * The accumulated picture as a PNG, with the very bytes of the library's BMP
 * export (gamma 2.2, clamped at 1, row y = 0 at the bottom).
 */
final class PicturePng {
    private PicturePng() {}

    static void write(TiledImage image, Path path) throws IOException {
        if (!ImageIO.write(image.toBufferedImage(), "png", path.toFile())) throw new IOException("no PNG writer");
    }
}
