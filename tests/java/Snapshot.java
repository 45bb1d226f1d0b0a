import java.io.IOException;
import java.nio.ByteBuffer;
import java.nio.ByteOrder;
import java.nio.file.Files;
import java.nio.file.Path;
import java.util.Arrays;

/** Reading shared blocks back as bytes, through dump files. */
final class Snapshot {
    private Snapshot() {}

    /** B's whole block as it is now, written by a second process that attaches with A and B swapped. */
    static byte[] imageB(Names names, Path dir) throws IOException, InterruptedException {
        Path file = Files.createTempFile(dir, "snapshotB", ".dump");
        Child.Outcome outcome = Child.run(names.attachSwappedStep(), "saveA|" + file, "release");
        if (!outcome.result("attach").equals("true")) throw new AssertionError("snapshot attach failed: " + outcome);
        return block(file);
    }

    /** The block of a dump file: everything after its 8-byte size field. */
    static byte[] block(Path dump) throws IOException {
        byte[] file = Files.readAllBytes(dump);
        return Arrays.copyOfRange(file, Dump.SIZE_FIELD, file.length);
    }

    /** A copy of a block with its isEmpty word replaced. */
    static byte[] withIsEmpty(byte[] block, int isEmpty) {
        byte[] copy = block.clone();
        ByteBuffer.wrap(copy).order(ByteOrder.LITTLE_ENDIAN).putInt(8, isEmpty);
        return copy;
    }
}
