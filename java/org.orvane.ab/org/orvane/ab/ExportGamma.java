package org.orvane.ab;

import java.io.BufferedReader;
import java.io.IOException;
import java.io.InputStream;
import java.io.InputStreamReader;
import java.nio.charset.StandardCharsets;
import org.orvane.ab.internal.Platform;

/**
 * The byte the library's BMP export gives a colour component: v = c^(1/2.2)
 * in float (1/2.2 itself a float), v = 1 where that is not a number (a
 * negative or NaN component) or above 1, then the integer part of v x 255.
 *
 * <p>The byte never decreases as a non-negative component grows, so it is
 * described in full by 255 thresholds: the least component of each byte.
 * They come from the library's own power function: its build writes them
 * into the jar beside it (export-gamma-thresholds.txt), because the last-bit
 * rounding of a float power differs between C libraries and Java's
 * StrictMath.pow, and a component right at a threshold would otherwise get
 * another byte than in the library's BMP. Without that file (a platform
 * the jar has no library for) they are found by bisection with
 * StrictMath.pow, which agrees everywhere but at a few such components.
 *
 * <p>A component is looked up in buckets of 2^16 bit patterns, each holding
 * at most one threshold: the byte of the bucket's first pattern, plus one
 * from that threshold on. One power per channel would make a 4K picture
 * cost seconds.
 */
final class ExportGamma {
    static final float INVERSE_GAMMA = 1.0f / 2.2f;

    private static final int ONE_BITS = 0x3F800000;
    private static final int BUCKET_SHIFT = 16;
    private static final int BUCKETS = (ONE_BITS >>> BUCKET_SHIFT) + 1;

    /** THRESHOLDS[b]: least pattern in [+0, 1.0] whose byte is at least b; [256] is above all. */
    private static final int[] THRESHOLDS;
    private static final byte[] BUCKET_BYTES = new byte[BUCKETS];
    /** Whether the thresholds are the library's, read from the jar. */
    static final boolean FROM_LIBRARY;

    static {
        int[] bundled = bundledThresholds();
        FROM_LIBRARY = bundled != null;
        THRESHOLDS = bundled != null ? bundled : computedThresholds();
        for (int bucket = 0; bucket < BUCKETS; bucket++) {
            BUCKET_BYTES[bucket] = (byte) byteByThresholds(bucket << BUCKET_SHIFT);
        }
    }

    private ExportGamma() {}

    /** The byte by the power itself, as Java computes it. */
    static int powerByte(float component) {
        float power = (float) StrictMath.pow(component, INVERSE_GAMMA);
        float v = Float.isNaN(power) ? 1.0f : Math.min(power, 1.0f);
        return (int) (v * 255.0f);
    }

    /** The byte of the library's BMP export, for every float. */
    static int toByte(float component) {
        int bits = Float.floatToRawIntBits(component);
        // Without a branch on the value (colours above and below 1.0 and
        // negatives mix in any picture, and a mispredicted branch costs more
        // than the lookup): -0 gives what +0 gives; every other negative
        // number and every pattern from 1.0 up (at least 1.0, +infinity or a
        // NaN) gives 255, as 1.0 does, so they are all taken as 1.0.
        int magnitude = bits & Integer.MAX_VALUE;
        int negativeNonZero = (bits >> 31) & (-magnitude >> 31);
        int clamped = Math.min(magnitude | (negativeNonZero & ONE_BITS), ONE_BITS);
        int b = BUCKET_BYTES[clamped >>> BUCKET_SHIFT] & 0xFF;
        // Plus one from the bucket's threshold on: the sign of clamped - threshold, inverted.
        return b + (((clamped - THRESHOLDS[b + 1]) >>> 31) ^ 1);
    }

    /** The byte of a pattern in [+0, 1.0], by counting the thresholds at or below it. */
    private static int byteByThresholds(int bits) {
        int b = 0;
        while (b < 255 && THRESHOLDS[b + 1] <= bits) b++;
        return b;
    }

    /** The library's thresholds for this platform, or null when the jar has none usable. */
    private static int[] bundledThresholds() {
        String resource = "/org/orvane/ab/native/" + Platform.id() + "/export-gamma-thresholds.txt";
        try (InputStream in = ExportGamma.class.getResourceAsStream(resource)) {
            if (in == null) return null;
            BufferedReader lines = new BufferedReader(new InputStreamReader(in, StandardCharsets.US_ASCII));
            int[] thresholds = new int[257];
            for (int b = 1; b < 256; b++) {
                String line = lines.readLine();
                if (line == null) return null;
                thresholds[b] = Integer.parseUnsignedInt(line.strip(), 16);
            }
            thresholds[256] = Integer.MAX_VALUE;
            return usable(thresholds) ? thresholds : null;
        } catch (IOException | NumberFormatException e) {
            return null;
        }
    }

    /**
     * Whether the thresholds rise, end at or below 1.0 and lie more than a
     * bucket apart, as the lookup needs (they lie at least 0.0086 apart,
     * where a bucket spans at most 0.0039).
     */
    private static boolean usable(int[] thresholds) {
        if (thresholds[1] <= 0 || thresholds[255] > ONE_BITS) return false;
        for (int b = 2; b < 256; b++) {
            if (thresholds[b] - thresholds[b - 1] <= 1 << BUCKET_SHIFT) return false;
        }
        return true;
    }

    private static int[] computedThresholds() {
        int[] thresholds = new int[257];
        for (int b = 1; b < 256; b++) {
            int low = thresholds[b - 1];
            int high = ONE_BITS;
            while (low < high) {
                int middle = low + (high - low) / 2;
                if (powerByte(Float.intBitsToFloat(middle)) >= b) {
                    high = middle;
                } else {
                    low = middle + 1;
                }
            }
            thresholds[b] = low;
        }
        thresholds[256] = Integer.MAX_VALUE;
        return thresholds;
    }
}
