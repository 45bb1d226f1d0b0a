package org.orvane.ab;

/**
 * The start of a dump file as it can be read without trusting it: the
 * file's length, its 8-byte size field and the header of the block behind
 * it. Fields the file is too short to hold read as 0.
 *
 * @param fileLength the file's length in bytes
 * @param sizeField  the block size the file announces (bytes 0 to 7, little-endian)
 * @param width      the block header's width
 * @param height     the block header's height
 * @param isEmpty    bit 0 of the block header's isEmpty word
 * @param progress   the block header's progress
 */
public record DumpHeader(long fileLength, long sizeField, int width, int height, boolean isEmpty, float progress) {
    /**
     * The size field a dump of a W x H image holds: 36 (W + 16)(H + 16) + 1040.
     *
     * @param width  W, a positive multiple of 16
     * @param height H, a positive multiple of 16
     * @return the block size in bytes
     * @throws IllegalArgumentException for unusable dimensions
     */
    public static long blockSize(int width, int height) {
        return BlockLayout.of(width, height).blockSize;
    }
}
