import java.io.IOException;
import java.nio.ByteBuffer;
import java.nio.ByteOrder;
import java.nio.file.Files;
import java.nio.file.Path;
import java.util.Arrays;

/**
 * Image A's whole block, taken through saveA, with the few fields the
 * reliability tests compare: the header, each record, and the pixel regions.
 */
record BlockSnapshot(byte[] block) {
    private static int counter;

    /** A as it is now; the dump goes to a file of its own in `dir`. */
    static BlockSnapshot ofA(Path dir) throws IOException {
        Path file = dir.resolve("snapshot-" + (++counter) + ".dump");
        ABConnectionJNI.saveA(file.toString());
        if (!Files.exists(file)) throw new AssertionError("saveA wrote no snapshot: is A attached?");
        byte[] bytes = Files.readAllBytes(file);
        Files.delete(file);
        return new BlockSnapshot(Arrays.copyOfRange(bytes, Dump.SIZE_FIELD, bytes.length));
    }

    ByteBuffer buffer() {
        return ByteBuffer.wrap(block).order(ByteOrder.LITTLE_ENDIAN);
    }

    int width() {
        return buffer().getInt(0);
    }

    int height() {
        return buffer().getInt(4);
    }

    float progress() {
        return buffer().getFloat(12);
    }

    int tileCount() {
        return width() * height() / 256;
    }

    private int recordOffset(int record) {
        return Math.toIntExact(Dump.HEADER + Dump.elementCount(width(), height()) * 20 + record * 16L);
    }

    int samples(int record) {
        return buffer().getInt(recordOffset(record) + 8);
    }

    int index(int record) {
        return buffer().getInt(recordOffset(record));
    }

    /** The colour and second-moment regions: the accumulated means, without any verdict. */
    byte[] means() {
        return Arrays.copyOfRange(block, Dump.HEADER, recordOffset(0));
    }
}
