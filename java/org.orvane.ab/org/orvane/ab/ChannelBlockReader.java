package org.orvane.ab;

import java.io.EOFException;
import java.io.IOException;
import java.nio.ByteBuffer;
import java.nio.ByteOrder;
import java.nio.channels.FileChannel;

/**
 * A block read from a file channel at a fixed start (8 in a dump file), in
 * pieces through one direct buffer, whose bulk copies into arrays are
 * plain memory copies.
 */
final class ChannelBlockReader extends BlockReader {
    private static final int PIECE_BYTES = 1 << 22;

    private final FileChannel channel;
    private final long start;
    private final ByteBuffer piece = ByteBuffer.allocateDirect(PIECE_BYTES).order(ByteOrder.LITTLE_ENDIAN);

    ChannelBlockReader(FileChannel channel, long start) {
        this.channel = channel;
        this.start = start;
    }

    /** Fills the piece with bytes from offset on; EOFException where the file ends first. */
    private ByteBuffer fill(long offset, int bytes) throws IOException {
        piece.clear().limit(bytes);
        long position = start + offset;
        while (piece.hasRemaining()) {
            int read = channel.read(piece, position);
            if (read < 0) throw new EOFException("the file ends at byte " + position);
            position += read;
        }
        return piece.flip();
    }

    @Override
    void readInts(long offset, int[] into, int at, int count) throws IOException {
        while (count > 0) {
            int n = Math.min(count, PIECE_BYTES / 4);
            fill(offset, n * 4).asIntBuffer().get(into, at, n);
            offset += n * 4L;
            at += n;
            count -= n;
        }
    }

    @Override
    void readFloats(long offset, float[] into, int at, int count) throws IOException {
        while (count > 0) {
            int n = Math.min(count, PIECE_BYTES / 4);
            fill(offset, n * 4).asFloatBuffer().get(into, at, n);
            offset += n * 4L;
            at += n;
            count -= n;
        }
    }

    @Override
    boolean parallel() {
        return false;
    }

    @Override
    public void close() throws IOException {
        channel.close();
    }
}
