package org.orvane.ab;

/**
 * The byte the library's BMP export gives a colour component: v = c^(1/2.2)
 * in float (1/2.2 itself a float), v = 1 where that is not a number (a
 * negative or NaN component) or above 1, then the integer part of v x 255.
 *
 * <p>One power per channel would make a 4K picture cost seconds, so the
 * bytes come from a table, as in the library. The byte never decreases as a
 * non-negative component grows, so it is described in full by 255
 * thresholds: the least component of each byte, found once by bisection
 * over the bit patterns from 0 to 1 (non-negative floats order as their
 * bits do). A component is then looked up in buckets of 2^16 patterns,
 * each holding at most one threshold: the byte of the bucket's first
 * pattern, plus one from that threshold on. The tests compare these bytes
 * with the library's BMP export at every threshold, on either side of it,
 * and on the special values.
 */
final class ExportGamma {
    static final float INVERSE_GAMMA = 1.0f / 2.2f;

    private static final int ONE_BITS = 0x3F800000;
    private static final int NEGATIVE_ZERO_BITS = 0x80000000;
    private static final int BUCKET_SHIFT = 16;
    private static final int BUCKETS = (ONE_BITS >>> BUCKET_SHIFT) + 1;

    /** THRESHOLDS[b]: least pattern in [+0, 1.0] whose byte is at least b; [256] is above all. */
    private static final int[] THRESHOLDS = new int[257];
    private static final byte[] BUCKET_BYTES = new byte[BUCKETS];
    /** False if the power broke an assumption of the table: every byte then takes the power. */
    private static final boolean USES_LOOKUPS;

    static {
        THRESHOLDS[0] = 0;
        for (int b = 1; b < 256; b++) {
            int low = THRESHOLDS[b - 1];
            int high = ONE_BITS;
            while (low < high) {
                int middle = low + (high - low) / 2;
                if (powerByte(Float.intBitsToFloat(middle)) >= b) {
                    high = middle;
                } else {
                    low = middle + 1;
                }
            }
            THRESHOLDS[b] = low;
        }
        THRESHOLDS[256] = Integer.MAX_VALUE;

        boolean usable = true;
        for (int bucket = 0; bucket < BUCKETS; bucket++) {
            int first = bucket << BUCKET_SHIFT;
            int last = bucket + 1 < BUCKETS ? first + ((1 << BUCKET_SHIFT) - 1) : ONE_BITS;
            int firstByte = powerByte(Float.intBitsToFloat(first));
            BUCKET_BYTES[bucket] = (byte) firstByte;
            if (firstByte + 2 <= 256 && THRESHOLDS[firstByte + 2] <= last) usable = false;
            if (powerByte(Float.intBitsToFloat(last)) < firstByte) usable = false;
        }
        if (powerByte(1.0f) != 255 || powerByte(-0.0f) != powerByte(0.0f)) usable = false;
        USES_LOOKUPS = usable;
    }

    private ExportGamma() {}

    /** The byte by the power itself. */
    static int powerByte(float component) {
        float power = (float) StrictMath.pow(component, INVERSE_GAMMA);
        float v = Float.isNaN(power) ? 1.0f : Math.min(power, 1.0f);
        return (int) (v * 255.0f);
    }

    /** The byte by the table: the same as powerByte for every float. */
    static int toByte(float component) {
        int bits = Float.floatToRawIntBits(component);
        if (!USES_LOOKUPS) return powerByte(component);
        // -0 gives what +0 gives. Every pattern from 1.0 up, read unsigned, is
        // at least 1.0, +infinity, a negative number or a NaN, all of which
        // give 255, as 1.0 does.
        bits = bits == NEGATIVE_ZERO_BITS ? 0 : bits;
        bits = (bits ^ Integer.MIN_VALUE) < (ONE_BITS ^ Integer.MIN_VALUE) ? bits : ONE_BITS;
        int b = BUCKET_BYTES[bits >>> BUCKET_SHIFT] & 0xFF;
        return b + (bits >= THRESHOLDS[b + 1] ? 1 : 0);
    }
}
