import java.io.IOException;
import java.nio.ByteBuffer;
import java.nio.ByteOrder;
import java.nio.file.Files;
import java.nio.file.Path;
import java.util.Arrays;

/**
 * The one dump reader of the ABConnectionJNI suites: an image block as a
 * dump file holds it (everything after the 8-byte size field), with the
 * fields the tests compare. These suites test the library through
 * ABConnectionJNI alone, without the org.orvane.ab module on their class
 * path, and they compare whole blocks byte for byte, slack and reserved
 * bytes included, which the module's DumpFile does not hand out; so they
 * read dumps here, straight from the layout.
 */
record BlockSnapshot(byte[] block) {
    private static int counter;

    /** The block of a dump file. */
    static BlockSnapshot read(Path dump) throws IOException {
        byte[] file = Files.readAllBytes(dump);
        return new BlockSnapshot(Arrays.copyOfRange(file, Dump.SIZE_FIELD, file.length));
    }

    /** A as it is now, through saveA in this process; the dump goes to a file of its own in `dir`. */
    static BlockSnapshot ofA(Path dir) throws IOException {
        Path file = dir.resolve("snapshot-" + (++counter) + ".dump");
        ABConnectionJNI.saveA(file.toString());
        if (!Files.exists(file)) throw new AssertionError("saveA wrote no snapshot: is A attached?");
        BlockSnapshot snapshot = read(file);
        Files.delete(file);
        return snapshot;
    }

    /** B's whole block as it is now, written by a second process that attaches with A and B swapped. */
    static BlockSnapshot ofB(Names names, Path dir) throws IOException, InterruptedException {
        Path file = Files.createTempFile(dir, "snapshotB", ".dump");
        Child.Outcome outcome = Child.run(names.attachSwappedStep(), "saveA|" + file, "release");
        if (!outcome.result("attach").equals("true")) throw new AssertionError("snapshot attach failed: " + outcome);
        return read(file);
    }

    /** A copy of the block with its isEmpty word replaced. */
    BlockSnapshot withIsEmpty(int isEmpty) {
        byte[] copy = block.clone();
        ByteBuffer.wrap(copy).order(ByteOrder.LITTLE_ENDIAN).putInt(8, isEmpty);
        return new BlockSnapshot(copy);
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

    /** The whole isEmpty word; only bit 0 is meaningful. */
    int isEmpty() {
        return buffer().getInt(8);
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

    int index(int record) {
        return buffer().getInt(recordOffset(record));
    }

    int samples(int record) {
        return buffer().getInt(recordOffset(record) + 8);
    }

    /** The colour and second-moment regions: the accumulated means, without any verdict. */
    byte[] means() {
        return Arrays.copyOfRange(block, Dump.HEADER, recordOffset(0));
    }
}
