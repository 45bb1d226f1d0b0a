package org.orvane.ab;

import java.io.EOFException;
import java.io.IOException;
import java.nio.ByteBuffer;
import java.nio.ByteOrder;
import java.nio.channels.FileChannel;
import java.nio.file.AccessDeniedException;
import java.nio.file.Files;
import java.nio.file.NoSuchFileException;
import java.nio.file.Path;
import java.nio.file.StandardOpenOption;
import java.util.Objects;

/**
 * Reads dump files, the files {@link ABSession#saveA} writes.
 *
 * <p>A dump is the 8-byte little-endian size S of an image block followed by
 * the block itself, byte for byte as it lies in shared memory: the 16-byte
 * header (int32 width, int32 height, int32 isEmpty, float32 progress), the
 * colour of every element (four float32: red, green, blue and a fourth
 * carried along), the second moment of every element (float32), and the
 * tile table (per tile: int32 index, int32 finished, int32 samples, float32
 * error) with reserved bytes after it. The block has (W + 16)(H + 16)
 * elements, the last ones a margin no pixel uses, so S = 36 (W + 16)(H + 16)
 * + 1040. There is no magic number: a dump is well-formed when the file holds
 * 8 + S bytes or more and its header's width and height are positive
 * multiples of 16 that give S again.
 */
public final class DumpFile {
    private DumpFile() {}

    /**
     * Reads a whole dump: header, tile table, every pixel's colour and second moment.
     *
     * @param path the dump
     * @return the image it holds
     * @throws ImageFileException when the file is missing, unreadable, too
     *         short, malformed or too large for Java arrays
     * @throws IOException        when reading fails otherwise
     */
    public static TiledImage read(Path path) throws IOException {
        return read(path, true);
    }

    /** The whole dump, with or without its second moments. */
    static TiledImage read(Path path, boolean withSecondMoments) throws IOException {
        try (FileChannel channel = open(path)) {
            BlockLayout layout = checkedLayout(path, readHeader(path, channel));
            if (!layout.fitsJavaArrays()) {
                throw new ImageFileException(path, ImageFileException.Reason.TOO_LARGE,
                        layout + " pixels of three floats exceed the longest Java array");
            }
            try (ChannelBlockReader reader = new ChannelBlockReader(channel, BlockLayout.SIZE_FIELD_BYTES)) {
                return reader.image(layout, reader.header(), withSecondMoments);
            } catch (EOFException e) {
                throw new ImageFileException(path, ImageFileException.Reason.TOO_SHORT,
                        "it shrank while being read: " + e.getMessage());
            }
        }
    }

    /**
     * Reads a dump's header and tile table only, without its pixels.
     *
     * @param path the dump
     * @return its state
     * @throws ImageFileException when the file is missing, unreadable, too short or malformed
     * @throws IOException        when reading fails otherwise
     */
    public static ImageState readState(Path path) throws IOException {
        try (FileChannel channel = open(path)) {
            BlockLayout layout = checkedLayout(path, readHeader(path, channel));
            try (ChannelBlockReader reader = new ChannelBlockReader(channel, BlockLayout.SIZE_FIELD_BYTES)) {
                return reader.state(layout, reader.header());
            } catch (EOFException e) {
                throw new ImageFileException(path, ImageFileException.Reason.TOO_SHORT,
                        "it shrank while being read: " + e.getMessage());
            }
        }
    }

    /**
     * Reads the start of a file as a dump's, without judging it.
     *
     * @param path the file
     * @return its length, size field and header
     * @throws ImageFileException when the file is missing or unreadable
     * @throws IOException        when reading fails otherwise
     */
    public static DumpHeader readHeader(Path path) throws IOException {
        try (FileChannel channel = open(path)) {
            return readHeader(path, channel);
        }
    }

    /**
     * Checks that a file is a well-formed dump.
     *
     * @param path the file
     * @return its header
     * @throws ImageFileException naming what is wrong: missing, unreadable, too short or malformed
     * @throws IOException        when reading fails otherwise
     */
    public static DumpHeader check(Path path) throws IOException {
        DumpHeader header = readHeader(path);
        checkedLayout(path, header);
        return header;
    }

    /**
     * Checks that a file is a well-formed dump of an image block of the given
     * size, as a load into an image of that size requires.
     *
     * @param path      the file
     * @param blockSize the block size S the dump must announce
     * @return its header
     * @throws ImageFileException naming what is wrong: missing, unreadable,
     *         too short, of the wrong size or malformed
     * @throws IOException        when reading fails otherwise
     */
    public static DumpHeader check(Path path, long blockSize) throws IOException {
        DumpHeader header = readHeader(path);
        if (header.fileLength() >= BlockLayout.SIZE_FIELD_BYTES && header.sizeField() != blockSize) {
            throw new ImageFileException(path, ImageFileException.Reason.WRONG_SIZE, "it holds an image block of "
                    + header.sizeField() + " bytes" + dimensionsOf(header) + ", " + blockSize + " bytes are needed");
        }
        checkedLayout(path, header);
        return header;
    }

    private static String dimensionsOf(DumpHeader header) {
        boolean known = header.fileLength() >= BlockLayout.SIZE_FIELD_BYTES + BlockLayout.HEADER_BYTES
                && BlockLayout.usable(header.width(), header.height());
        return known ? " (" + header.width() + " x " + header.height() + ")" : "";
    }

    /** The layout of a well-formed dump; ImageFileException naming the first thing wrong otherwise. */
    static BlockLayout checkedLayout(Path path, DumpHeader header) throws ImageFileException {
        long length = header.fileLength();
        if (length < BlockLayout.SIZE_FIELD_BYTES) {
            throw new ImageFileException(path, ImageFileException.Reason.TOO_SHORT,
                    "it holds " + length + " bytes, fewer than the 8 of its size field");
        }
        long size = header.sizeField();
        if (size < BlockLayout.HEADER_BYTES) {
            throw new ImageFileException(path, ImageFileException.Reason.MALFORMED,
                    "its size field " + size + " is too small for an image header");
        }
        if (length - BlockLayout.SIZE_FIELD_BYTES < size) {
            throw new ImageFileException(path, ImageFileException.Reason.TOO_SHORT, "it holds " + length
                    + " bytes, fewer than the " + size + " + 8 its size field announces");
        }
        if (!BlockLayout.usable(header.width(), header.height())) {
            throw new ImageFileException(path, ImageFileException.Reason.MALFORMED,
                    "its header holds the unusable dimensions " + header.width() + " x " + header.height());
        }
        BlockLayout layout = BlockLayout.of(header.width(), header.height());
        if (layout.blockSize != size) {
            throw new ImageFileException(path, ImageFileException.Reason.MALFORMED, "its header's " + layout
                    + " needs a block of " + layout.blockSize + " bytes, its size field says " + size);
        }
        return layout;
    }

    private static DumpHeader readHeader(Path path, FileChannel channel) throws IOException {
        long length = channel.size();
        ByteBuffer prefix = ByteBuffer.allocate(BlockLayout.SIZE_FIELD_BYTES + BlockLayout.HEADER_BYTES)
                .order(ByteOrder.LITTLE_ENDIAN);
        while (prefix.hasRemaining() && channel.read(prefix, prefix.position()) >= 0) {
            // Until the prefix is full or the file ends.
        }
        // A short file reads as if the missing bytes were zero, as the library reads it.
        prefix.clear();
        long sizeField = prefix.getLong(0);
        boolean hasHeader = length >= prefix.capacity();
        int width = hasHeader ? prefix.getInt(8) : 0;
        int height = hasHeader ? prefix.getInt(12) : 0;
        boolean isEmpty = hasHeader && (prefix.getInt(16) & 1) != 0;
        float progress = hasHeader ? prefix.getFloat(20) : 0f;
        return new DumpHeader(length, sizeField, width, height, isEmpty, progress);
    }

    private static FileChannel open(Path path) throws IOException {
        Objects.requireNonNull(path, "path");
        if (Files.isDirectory(path)) throw new ImageFileException(path, ImageFileException.Reason.IS_A_DIRECTORY, "");
        try {
            return FileChannel.open(path, StandardOpenOption.READ);
        } catch (NoSuchFileException e) {
            Path parent = path.toAbsolutePath().getParent();
            if (parent != null && !Files.isDirectory(parent)) {
                throw new ImageFileException(path, ImageFileException.Reason.NO_SUCH_DIRECTORY, parent.toString());
            }
            throw new ImageFileException(path, ImageFileException.Reason.MISSING, "");
        } catch (AccessDeniedException e) {
            throw new ImageFileException(path, ImageFileException.Reason.UNREADABLE, e.getMessage());
        }
    }
}
