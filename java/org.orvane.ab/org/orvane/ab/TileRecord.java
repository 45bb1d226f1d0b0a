package org.orvane.ab;

/**
 * One record of an image's tile table.
 *
 * @param index    the tile whose pixels the record describes (in image A,
 *                 record i describes tile i once a batch for it has been
 *                 folded in; every record reads 0 before that)
 * @param finished whether the tile needs no more samples (its finished word is -1)
 * @param samples  samples per pixel accumulated in the tile
 * @param error    the tile's last convergence score; 100 when it has never been scored
 */
public record TileRecord(int index, boolean finished, int samples, float error) {}
