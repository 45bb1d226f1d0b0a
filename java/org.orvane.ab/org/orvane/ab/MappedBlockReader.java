package org.orvane.ab;

import java.io.IOException;
import java.lang.reflect.Field;
import java.lang.reflect.Method;
import java.nio.ByteOrder;
import java.nio.MappedByteBuffer;
import java.nio.channels.FileChannel;
import java.util.ArrayList;
import java.util.List;

/**
 * A block read straight from a read-only mapping of the file that holds it,
 * in windows of at most 1 GiB (a Java buffer holds at most 2 GiB). Reads
 * from several threads at once are safe, so that a 4K picture is copied at
 * the speed of several processors' memory bandwidth.
 *
 * <p>close() unmaps at once where the JDK allows it (sun.misc.Unsafe's
 * invokeCleaner), so that the shared memory of images that have been
 * released is not held until the next garbage collection; nothing reads
 * the windows after that, as the session closes its reader only once no
 * call is in flight.
 */
final class MappedBlockReader extends BlockReader {
    private static final int WINDOW_SHIFT = 30;
    private static final long WINDOW_BYTES = 1L << WINDOW_SHIFT;

    private final List<MappedByteBuffer> windows = new ArrayList<>();

    /** Maps the first length bytes of the channel, which may be closed afterwards. */
    MappedBlockReader(FileChannel channel, long length) throws IOException {
        for (long start = 0; start < length; start += WINDOW_BYTES) {
            long size = Math.min(WINDOW_BYTES, length - start);
            MappedByteBuffer window = channel.map(FileChannel.MapMode.READ_ONLY, start, size);
            window.order(ByteOrder.LITTLE_ENDIAN);
            windows.add(window);
        }
    }

    @Override
    void readInts(long offset, int[] into, int at, int count) {
        while (count > 0) {
            MappedByteBuffer window = windows.get((int) (offset >>> WINDOW_SHIFT));
            int within = (int) (offset & (WINDOW_BYTES - 1));
            int n = (int) Math.min(count, (WINDOW_BYTES - within) / 4);
            window.slice(within, n * 4).order(ByteOrder.LITTLE_ENDIAN).asIntBuffer().get(into, at, n);
            offset += n * 4L;
            at += n;
            count -= n;
        }
    }

    @Override
    void readFloats(long offset, float[] into, int at, int count) {
        copyFloats(offset, into, at, count);
    }

    @Override
    boolean parallel() {
        return true;
    }

    private void copyFloats(long offset, float[] into, int at, int count) {
        while (count > 0) {
            MappedByteBuffer window = windows.get((int) (offset >>> WINDOW_SHIFT));
            int within = (int) (offset & (WINDOW_BYTES - 1));
            int n = (int) Math.min(count, (WINDOW_BYTES - within) / 4);
            window.slice(within, n * 4).order(ByteOrder.LITTLE_ENDIAN).asFloatBuffer().get(into, at, n);
            offset += n * 4L;
            at += n;
            count -= n;
        }
    }

    @Override
    public void close() {
        for (MappedByteBuffer window : windows) Unmapper.unmap(window);
        windows.clear();
    }

    /** sun.misc.Unsafe.invokeCleaner, when this JDK has it; otherwise unmapping is left to the collector. */
    private static final class Unmapper {
        private static final Object UNSAFE;
        private static final Method INVOKE_CLEANER;

        static {
            Object unsafe = null;
            Method invokeCleaner = null;
            try {
                Class<?> type = Class.forName("sun.misc.Unsafe");
                Field field = type.getDeclaredField("theUnsafe");
                field.setAccessible(true);
                unsafe = field.get(null);
                invokeCleaner = type.getMethod("invokeCleaner", java.nio.ByteBuffer.class);
            } catch (ReflectiveOperationException | RuntimeException | LinkageError e) {
                unsafe = null;
                invokeCleaner = null;
            }
            UNSAFE = unsafe;
            INVOKE_CLEANER = invokeCleaner;
        }

        static void unmap(MappedByteBuffer buffer) {
            if (INVOKE_CLEANER == null) return;
            try {
                INVOKE_CLEANER.invoke(UNSAFE, buffer);
            } catch (ReflectiveOperationException | RuntimeException e) {
                // Left to the garbage collector.
            }
        }
    }
}
