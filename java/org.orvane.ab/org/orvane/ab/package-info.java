/**
 * Java access to the images a progressive renderer shares through
 * OrvaneABLibrary: the producer process renders batches of samples into
 * image B, and the Java side folds each batch into the accumulation image A,
 * which scores every 16 x 16 tile for remaining noise and tracks the
 * overall progress.
 *
 * <p>Start with {@link org.orvane.ab.ABSession}: create the images (or attach
 * to images another process created), take B's lock
 * ({@link org.orvane.ab.ImageBLock}), fold batches in with
 * {@link org.orvane.ab.ConvergenceParameters}, and read A's state and picture
 * without a file ({@link org.orvane.ab.ImageBLock#snapshotA()}), or save it
 * as a dump, which {@link org.orvane.ab.DumpFile} reads back.
 *
 * <p>The jar carries the native library for Linux and Windows on x86-64; see
 * {@link org.orvane.ab.NativeLibrary} for how it is found and loaded.
 */
package org.orvane.ab;
