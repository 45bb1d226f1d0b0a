import java.io.PrintStream;
import java.util.Locale;

/**
 * The demo's live status: a bar redrawn in place on a terminal, or one plain
 * line per second when the output goes to a file or pipe.
 */
final class ProgressDisplay {
    private final PrintStream out;
    private final boolean terminal;
    private final int tileCount;
    private final long startNanos = System.nanoTime();
    private long lastShownNanos = 0;
    private boolean barOnScreen = false;

    private static final int BAR_WIDTH = 30;

    ProgressDisplay(PrintStream out, boolean terminal, int tileCount) {
        this.out = out;
        this.terminal = terminal;
        this.tileCount = tileCount;
    }

    double elapsedSeconds() { return (System.nanoTime() - startNanos) * 1e-9; }

    /** Whether enough time has passed that show() would print something. */
    boolean due() {
        long interval = terminal ? 250_000_000L : 1_000_000_000L;
        return System.nanoTime() - lastShownNanos >= interval;
    }

    void show(float progress, int finishedTiles, long batches, double samplesPerSecond) {
        lastShownNanos = System.nanoTime();
        String numbers = String.format(Locale.ROOT, "%5.1f%%  tiles %d/%d finished  batches %d  %.2f M samples/s  %.1f s",
                100.0 * progress, finishedTiles, tileCount, batches, samplesPerSecond * 1e-6, elapsedSeconds());
        if (terminal) {
            int filled = Math.max(0, Math.min(BAR_WIDTH, Math.round(progress * BAR_WIDTH)));
            String bar = "#".repeat(filled) + ".".repeat(BAR_WIDTH - filled);
            out.print("\r[" + bar + "] " + numbers + "   ");
            barOnScreen = true;
        } else {
            out.println("progress " + numbers);
        }
        out.flush();
    }

    /** Ends the bar's line so that later output starts on a fresh one. */
    void finish() {
        if (barOnScreen) out.println();
        barOnScreen = false;
    }
}
