package org.orvane.ab;

/**
 * When a tile of image A needs no more samples: once its convergence score
 * is at most 8 (no more than eight pixels whose relative standard error is at
 * or above the threshold) and it holds at least minSamples samples per pixel,
 * or once it holds maxSamples, whichever comes first. The progress is the
 * fraction of every tile's maxSamples reached, a finished tile counting in
 * full.
 *
 * @param threshold  relative standard error below which a pixel counts as
 *                   converged; 0 or more (0: tiles finish only at maxSamples)
 * @param minSamples samples per pixel a tile needs before its score may finish it; 0 or more
 * @param maxSamples samples per pixel after which a tile is finished regardless; more than 0
 */
public record ConvergenceParameters(float threshold, int minSamples, int maxSamples) {
    /**
     * Checks the parameters.
     *
     * @param threshold  relative standard error below which a pixel counts as converged
     * @param minSamples samples per pixel a tile needs before its score may finish it
     * @param maxSamples samples per pixel after which a tile is finished regardless
     * @throws IllegalArgumentException for a threshold that is not a number
     *         or negative, a negative minimum, a minimum above the maximum,
     *         or a maximum of 0 or less
     */
    public ConvergenceParameters {
        if (Float.isNaN(threshold)) throw new IllegalArgumentException("threshold is not a number");
        if (threshold < 0) throw new IllegalArgumentException("threshold " + threshold + " is negative");
        if (maxSamples <= 0) {
            throw new IllegalArgumentException("maxSamples " + maxSamples + " must be more than 0");
        }
        if (minSamples < 0) throw new IllegalArgumentException("minSamples " + minSamples + " is negative");
        if (minSamples > maxSamples) {
            throw new IllegalArgumentException("minSamples " + minSamples + " exceeds maxSamples " + maxSamples);
        }
    }
}
