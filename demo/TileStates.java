/** Every tile's samples per pixel and finished flag, as image A holds them now. */
final class TileStates {
    final int[] samples;
    final boolean[] finished;

    TileStates(int tileCount) {
        samples = new int[tileCount];
        finished = new boolean[tileCount];
    }

    /** Reads A's records again; false when the library could not. */
    boolean refresh() { return AccumulationStatusJNI.readTiles(samples, finished); }

    int finishedTiles() {
        int n = 0;
        for (boolean f : finished) if (f) n++;
        return n;
    }

    /** Samples summed over every pixel. */
    long pixelSamples() {
        long n = 0;
        for (int s : samples) n += s;
        return n * 256;
    }
}
