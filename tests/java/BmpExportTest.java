import static org.junit.jupiter.api.Assertions.assertArrayEquals;
import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertFalse;
import static org.junit.jupiter.api.Assertions.assertTrue;

import java.nio.ByteBuffer;
import java.nio.ByteOrder;
import java.nio.file.Files;
import java.nio.file.Path;
import java.util.stream.Stream;
import org.junit.jupiter.api.AfterEach;
import org.junit.jupiter.api.DisplayName;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.api.io.TempDir;
import org.junit.jupiter.params.ParameterizedTest;
import org.junit.jupiter.params.provider.Arguments;
import org.junit.jupiter.params.provider.MethodSource;

/**
 * loadToBAndSaveToBMP against pictures computed here from the file formats
 * alone. The library raises components to 1/2.2 with the binary32 power
 * function, which Java does not have; so the fixture uses only components
 * whose byte no rounding of that power can change: special values, and for
 * each byte b the float nearest ((b + 0.5) / 255)^2.2, whose image lies half
 * a step from either neighbour (checked below).
 */
class BmpExportTest {
    @TempDir Path dir;

    @AfterEach
    void release() {
        ABConnectionJNI.release();
    }

    /** component[b] converts to byte b, for b = 0 .. 254. */
    static final float[] COMPONENT = new float[255];

    static {
        double inverseGamma = 1.0f / 2.2f;
        for (int b = 0; b < 255; b++) {
            COMPONENT[b] = (float) Math.pow((b + 0.5) / 255.0, 2.2);
            double scaled = Math.pow(COMPONENT[b], inverseGamma) * 255.0;
            if (Math.abs(scaled - (b + 0.5)) > 0.01) throw new AssertionError("ambiguous fixture for byte " + b);
        }
    }

    /** A component and the byte it must give. */
    record Special(String name, float component, int expected) {}

    static final Special[] SPECIALS = {
        new Special("1.0", 1.0f, 255),
        new Special("2.0", 2.0f, 255),
        new Special("0.0", 0.0f, 0),
        new Special("-0.0", -0.0f, 0),
        new Special("0.5", 0.5f, 186),  // 0.5^(1/2.2) * 255 = 186.08
        new Special("-1.0", -1.0f, 255),
        new Special("NaN", Float.NaN, 255),
        new Special("+infinity", Float.POSITIVE_INFINITY, 255),
    };

    /** The component and expected byte of channel c (0 red, 1 green, 2 blue) at pixel (x, y). */
    static float component(int x, int y, int c) {
        int special = (x * 3 + y * 5 + c) % 16;
        if (special < SPECIALS.length) return SPECIALS[special].component();
        return COMPONENT[(x * 7 + y * 13 + c * 101) % 255];
    }

    static int expectedByte(int x, int y, int c) {
        int special = (x * 3 + y * 5 + c) % 16;
        if (special < SPECIALS.length) return SPECIALS[special].expected();
        return (x * 7 + y * 13 + c * 101) % 255;
    }

    static Dump picture(int width, int height) {
        Dump dump = new Dump(width, height);
        for (int y = 0; y < height; y++) {
            for (int x = 0; x < width; x++) {
                dump.color(Dump.mortonIndex(x, y, width), component(x, y, 0), component(x, y, 1), component(x, y, 2),
                        Float.NaN);  // component 3 plays no part
            }
        }
        return dump;
    }

    /** The BMP the picture must give: both headers, then rows y = 0 .. H - 1 of blue, green, red. */
    static byte[] expectedBmp(int width, int height) {
        ByteBuffer bmp = ByteBuffer.allocate(54 + width * height * 3).order(ByteOrder.LITTLE_ENDIAN);
        bmp.put((byte) 'B').put((byte) 'M').putInt(54 + width * height * 3).putShort((short) 0).putShort((short) 0)
                .putInt(54);
        bmp.putInt(40).putInt(width).putInt(height).putShort((short) 1).putShort((short) 24).putInt(0).putInt(0)
                .putInt(3780).putInt(3780).putInt(0).putInt(0);
        for (int y = 0; y < height; y++) {
            for (int x = 0; x < width; x++) {
                bmp.put((byte) expectedByte(x, y, 2)).put((byte) expectedByte(x, y, 1)).put((byte) expectedByte(x, y, 0));
            }
        }
        return bmp.array();
    }

    static Stream<Arguments> sizes() {
        return Stream.of(Arguments.of(16, 16), Arguments.of(32, 16), Arguments.of(16, 48));
    }

    @ParameterizedTest(name = "a {0} x {1} dump gives the picture computed from the formats, byte for byte")
    @MethodSource("sizes")
    void matchesTheIndependentFixture(int width, int height) throws Exception {
        assertTrue(Names.fresh().create(width, height));
        Path dump = picture(width, height).write(dir.resolve("in.dump"));
        Path bmp = dir.resolve("out.bmp");
        assertTrue(ABConnectionJNI.loadToBAndSaveToBMP(dump.toString(), bmp.toString()));
        assertArrayEquals(expectedBmp(width, height), Files.readAllBytes(bmp));
    }

    @Test
    @DisplayName("the fixture's addressing: pixel (15, 0) of a 32-wide image is element 85, (16, 0) is element 256")
    void fixtureAddressing() throws Exception {
        assertEquals(85, Dump.mortonIndex(15, 0, 32));
        assertEquals(256, Dump.mortonIndex(16, 0, 32));
        assertEquals(267, Dump.mortonIndex(17, 3, 64));
        // And the library agrees: one lit element shows at exactly one place.
        assertTrue(Names.fresh().create(32, 16));
        Dump dump = new Dump(32, 16).color(85, 1.0f, 0.0f, 0.0f, 0.0f).color(256, 0.0f, 0.0f, 1.0f, 0.0f);
        Path bmp = dir.resolve("out.bmp");
        assertTrue(ABConnectionJNI.loadToBAndSaveToBMP(dump.write(dir.resolve("in.dump")).toString(), bmp.toString()));
        byte[] bytes = Files.readAllBytes(bmp);
        assertEquals(54 + 32 * 16 * 3, bytes.length);
        for (int p = 0; p < 32 * 16; p++) {
            byte[] bgr = {bytes[54 + p * 3], bytes[54 + p * 3 + 1], bytes[54 + p * 3 + 2]};
            byte[] expected = p == 15 ? new byte[] {0, 0, (byte) 255} : p == 16 ? new byte[] {(byte) 255, 0, 0}
                                                                               : new byte[] {0, 0, 0};
            assertArrayEquals(expected, bgr, "pixel " + p);
        }
    }

    @Test
    @DisplayName("a 16 x 16 image gives 822 bytes")
    void sizeOf16x16() throws Exception {
        assertTrue(Names.fresh().create(16, 16));
        Path bmp = dir.resolve("out.bmp");
        assertFalse(ABConnectionJNI.loadToBAndSaveToBMP(dir.resolve("missing.dump").toString(), bmp.toString()));
        assertEquals(822, Files.size(bmp));
    }

    @Test
    @DisplayName("a dump that does not fit B returns false and the picture shows B's previous content")
    void pictureOfBAfterARefusedLoad() throws Exception {
        assertTrue(Names.fresh().create(16, 16));
        assertTrue(ABConnectionJNI.loadToB(picture(16, 16).write(dir.resolve("before.dump")).toString()));
        Path bmp = dir.resolve("out.bmp");
        Path other = new Dump(32, 16).write(dir.resolve("32x16.dump"));
        assertFalse(ABConnectionJNI.loadToBAndSaveToBMP(other.toString(), bmp.toString()));
        assertArrayEquals(expectedBmp(16, 16), Files.readAllBytes(bmp));
    }

    @Test
    @DisplayName("the load keeps the file's isEmpty word, unlike loadToB")
    void keepsTheLoadedIsEmpty() throws Exception {
        assertTrue(Names.fresh().create(16, 16));
        Path dump = new Dump(16, 16).isEmpty(1).write(dir.resolve("in.dump"));
        assertTrue(ABConnectionJNI.loadToBAndSaveToBMP(dump.toString(), dir.resolve("out.bmp").toString()));
        assertTrue(ABConnectionJNI.imageBIsEmpty());
        assertTrue(ABConnectionJNI.loadToB(dump.toString()));
        assertFalse(ABConnectionJNI.imageBIsEmpty());
    }

    @Test
    @DisplayName("an unwritable BMP path writes nothing and the load's result is returned")
    void unwritableBmpPath() throws Exception {
        assertTrue(Names.fresh().create(16, 16));
        Path dump = picture(16, 16).write(dir.resolve("in.dump"));
        assertTrue(ABConnectionJNI.loadToBAndSaveToBMP(dump.toString(), dir.resolve("missing/out.bmp").toString()));
        assertFalse(Files.exists(dir.resolve("missing")));
    }
}
