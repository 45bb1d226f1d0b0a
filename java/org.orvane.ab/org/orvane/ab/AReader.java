package org.orvane.ab;

import java.awt.image.BufferedImage;
import java.io.Closeable;
import java.io.IOException;
import java.nio.channels.FileChannel;
import java.nio.file.Files;
import java.nio.file.LinkOption;
import java.nio.file.Path;
import java.nio.file.StandardOpenOption;
import java.util.ArrayList;
import java.util.List;
import java.util.OptionalLong;
import org.orvane.ab.internal.Natives;
import org.orvane.ab.internal.Platform;

/**
 * How the session reads image A without a file of the caller's: on Linux
 * from a read-only mapping of the shared memory file that holds A, elsewhere
 * (and when that file cannot be used) by saving A into a temporary dump and
 * reading that. The caller holds B's lock, under which every union runs.
 */
abstract class AReader implements Closeable {
    /** System property: "dump" reads A through a temporary dump even where the mapping could be read. */
    static final String ROUTE_PROPERTY = "orvane.ab.readA";

    /** A's header and tile table. */
    abstract ImageState state() throws IOException;

    /** A whole. */
    abstract TiledImage image() throws IOException;

    /** A's picture as the BMP export converts it, displayed orientation. */
    abstract BufferedImage picture() throws IOException;

    /** Whether A is read from shared memory rather than through a dump. */
    abstract boolean fromSharedMemory();

    /** A's layout, from its header. */
    abstract BlockLayout layout();

    @Override
    public void close() {}

    /**
     * The reader for image A of that mapping name; expected: A's layout when
     * known (create), null to take it from A's header (attach).
     */
    static AReader open(Natives natives, String mappingA, BlockLayout expected) throws IOException {
        if (!"dump".equals(System.getProperty(ROUTE_PROPERTY)) && Platform.isLinux()) {
            for (Path file : SharedMemoryNames.candidateFiles(SharedMemoryNames.Kind.MAPPING, mappingA)) {
                AReader mapped = Mapped.open(file, expected);
                if (mapped != null) return mapped;
            }
        }
        return new ThroughDump(natives, expected);
    }

    /**
     * The block size of the image in the mapping of that name, from its
     * header; nothing where it cannot be read (not Linux, no such file).
     */
    static java.util.OptionalLong blockSizeOfMapping(String mappingName) {
        if (!Platform.isLinux()) return java.util.OptionalLong.empty();
        for (Path file : SharedMemoryNames.candidateFiles(SharedMemoryNames.Kind.MAPPING, mappingName)) {
            try (FileChannel channel = FileChannel.open(file, StandardOpenOption.READ, LinkOption.NOFOLLOW_LINKS)) {
                java.nio.ByteBuffer header = java.nio.ByteBuffer.allocate(8).order(java.nio.ByteOrder.LITTLE_ENDIAN);
                while (header.hasRemaining() && channel.read(header, header.position()) >= 0) {
                    // Until both dimensions are read or the file ends.
                }
                if (header.hasRemaining()) continue;
                int width = header.getInt(0);
                int height = header.getInt(4);
                if (BlockLayout.usable(width, height)) {
                    return java.util.OptionalLong.of(BlockLayout.blockSize(width, height));
                }
            } catch (IOException e) {
                // Not this candidate.
            }
        }
        return java.util.OptionalLong.empty();
    }

    /** A read from a read-only mapping of its shared memory file. */
    static final class Mapped extends AReader {
        private final BlockLayout layout;
        private final MappedBlockReader reader;

        private Mapped(BlockLayout layout, MappedBlockReader reader) {
            this.layout = layout;
            this.reader = reader;
        }

        /**
         * The reader, or null when the file is not A's: missing, not this
         * user's, open to others (the library uses no other), smaller than a
         * block, or holding other dimensions than expected.
         */
        static Mapped open(Path file, BlockLayout expected) throws IOException {
            if (!Files.isRegularFile(file, LinkOption.NOFOLLOW_LINKS)) return null;
            try (FileChannel channel = FileChannel.open(file, StandardOpenOption.READ, LinkOption.NOFOLLOW_LINKS)) {
                int mode = ((Number) Files.getAttribute(file, "unix:mode", LinkOption.NOFOLLOW_LINKS)).intValue();
                long owner = ((Number) Files.getAttribute(file, "unix:uid", LinkOption.NOFOLLOW_LINKS)).longValue();
                OptionalLong euid = Platform.effectiveUid();
                if ((mode & 077) != 0 || euid.isEmpty() || owner != euid.getAsLong()) return null;
                long size = channel.size();
                if (size < BlockLayout.HEADER_BYTES) return null;
                MappedBlockReader header = new MappedBlockReader(channel, BlockLayout.HEADER_BYTES);
                int[] words = header.header();
                header.close();
                if (!BlockLayout.usable(words[0], words[1])) return null;
                BlockLayout layout = BlockLayout.of(words[0], words[1]);
                if (expected != null && (layout.width != expected.width || layout.height != expected.height)) {
                    return null;
                }
                if (size < layout.blockSize) return null;
                return new Mapped(layout, new MappedBlockReader(channel, layout.blockSize));
            }
        }

        private int[] checkedHeader() throws IOException {
            int[] header = reader.header();
            if (header[0] != layout.width || header[1] != layout.height) {
                throw new IOException("image A's header now says " + header[0] + " x " + header[1]
                        + " where it said " + layout);
            }
            return header;
        }

        @Override
        ImageState state() throws IOException {
            return reader.state(layout, checkedHeader());
        }

        @Override
        TiledImage image() throws IOException {
            if (!layout.fitsJavaArrays()) {
                throw new UnsupportedOperationException("a " + layout + " image has more pixels than Java arrays hold");
            }
            return reader.image(layout, checkedHeader(), false);
        }

        @Override
        BufferedImage picture() throws IOException {
            if (!layout.fitsJavaArrays()) {
                throw new UnsupportedOperationException("a " + layout + " image has more pixels than Java arrays hold");
            }
            checkedHeader();
            return reader.picture(layout);
        }

        @Override
        boolean fromSharedMemory() {
            return true;
        }

        @Override
        BlockLayout layout() {
            return layout;
        }

        @Override
        public void close() {
            reader.close();
        }
    }

    /** A saved into a temporary dump, read, and the dump deleted. */
    static final class ThroughDump extends AReader {
        private final Natives natives;
        private final BlockLayout layout;

        ThroughDump(Natives natives, BlockLayout expected) throws IOException {
            this.natives = natives;
            this.layout = expected != null ? expected : readLayout();
        }

        private BlockLayout readLayout() throws IOException {
            return withDump(dump -> {
                DumpHeader header = DumpFile.check(dump);
                return BlockLayout.of(header.width(), header.height());
            });
        }

        @Override
        ImageState state() throws IOException {
            return withDump(DumpFile::readState);
        }

        @Override
        TiledImage image() throws IOException {
            return withDump(dump -> DumpFile.read(dump, false));
        }

        @Override
        BufferedImage picture() throws IOException {
            return image().toBufferedImage();
        }

        @Override
        boolean fromSharedMemory() {
            return false;
        }

        @Override
        BlockLayout layout() {
            return layout;
        }

        private interface DumpReading<T> {
            T read(Path dump) throws IOException;
        }

        private <T> T withDump(DumpReading<T> reading) throws IOException {
            // A directory of its own (private on POSIX systems), so nobody can
            // put another file where the dump is read from.
            Path directory = Files.createTempDirectory("orvane-a-snapshot-");
            Path dump = directory.resolve("a.dump");
            try {
                natives.saveA(dump.toString());
                if (!Files.isRegularFile(dump)) {
                    throw new IOException("image A could not be saved into the temporary file " + dump);
                }
                return reading.read(dump);
            } finally {
                List<Path> left = new ArrayList<>(List.of(dump, directory));
                for (Path path : left) Files.deleteIfExists(path);
            }
        }
    }
}
