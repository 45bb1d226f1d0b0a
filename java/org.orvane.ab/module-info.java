/**
 * Shared-memory accumulation of progressive renders: sessions with images A
 * and B, B's lock, the union, A's state and picture, dump files, and the
 * native library for Linux and Windows on x86-64.
 */
module org.orvane.ab {
    // BufferedImage, for pictures of an image.
    requires transitive java.desktop;
    // sun.misc.Unsafe's invokeCleaner, to unmap image A's shared memory at
    // once when a session closes.
    requires jdk.unsupported;

    exports org.orvane.ab;
}
