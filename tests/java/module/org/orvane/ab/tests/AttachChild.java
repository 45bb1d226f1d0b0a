package org.orvane.ab.tests;

import java.time.Duration;
import org.orvane.ab.ABSession;
import org.orvane.ab.ConvergenceParameters;
import org.orvane.ab.ImageBLock;
import org.orvane.ab.ImageState;
import org.orvane.ab.SharedImageNames;

/**
 * A second process that attaches to images another JVM created, prints
 * "<width> <height> <progress> <samples of tile 0>" for A, then folds the
 * batch waiting in B and prints the new progress.
 *
 * <p>args: the base of the names, then threshold, minSamples, maxSamples.
 */
public final class AttachChild {
    private AttachChild() {}

    public static void main(String[] args) throws Exception {
        try (ABSession session = ABSession.attach(SharedImageNames.from(args[0]))) {
            ImageState state = session.stateOfA(Duration.ofSeconds(10));
            System.out.println(session.width() + " " + session.height() + " " + state.progress() + " "
                    + state.tile(0).samples());
            ConvergenceParameters convergence = new ConvergenceParameters(Float.parseFloat(args[1]),
                    Integer.parseInt(args[2]), Integer.parseInt(args[3]));
            try (ImageBLock b = session.lockB(Duration.ofSeconds(10))) {
                System.out.println(b.union(convergence));
            }
        }
    }
}
