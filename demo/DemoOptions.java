import java.nio.file.Path;
import java.nio.file.Paths;

/** The command line of the demo, with defaults that give a pleasing picture in seconds. */
final class DemoOptions {
    int width = 384;
    int height = 256;
    float threshold = 0.1f;
    int minSamples = 32;
    int maxSamples = 2048;
    int samplesPerBatch = 16;
    long seed = 1;
    int threads = Math.max(1, Runtime.getRuntime().availableProcessors());
    Path outDir = Paths.get("out", "demo");
    /** 0: no limit. */
    double maxSeconds = 0;
    /** The orvane-producer program; also settable as -Dorvane.producer=PATH. */
    Path producer = System.getProperty("orvane.producer") == null ? null : Paths.get(System.getProperty("orvane.producer"));
    /** The abdump program that draws the pictures; also settable as -Dorvane.abdump=PATH. Without it only the dump and BMP are written. */
    Path abdump = System.getProperty("orvane.abdump") == null ? null : Paths.get(System.getProperty("orvane.abdump"));
    /** Start of the shared objects' names; by default unique to this process. */
    String names = "orvane-demo-" + ProcessHandle.current().pid() + "-" + Long.toHexString(System.nanoTime());
    /** When set, one line per union with every tile's samples and finished flag (for the tests). */
    Path traceUnions = null;

    static final String USAGE = String.join("\n",
            "usage: OrvaneDemo [options]",
            "  --width N            picture width, a multiple of 16 (default 384)",
            "  --height N           picture height, a multiple of 16 (default 256)",
            "  --threshold T        relative error a pixel must get below (default 0.1)",
            "  --min-samples N      samples per pixel before a tile may finish (default 32)",
            "  --max-samples N      samples per pixel after which a tile is finished (default 2048)",
            "  --samples-per-batch N  samples per pixel the producer delivers at a time (default 16)",
            "  --seed N             the producer's seed (default 1)",
            "  --threads N          the producer's render threads (default: all processors)",
            "  --out-dir DIR        where the picture, heatmap and dump go (default out/demo)",
            "  --max-seconds S      stop after this long even if not converged (default: no limit)",
            "  --producer PATH      the orvane-producer program (or -Dorvane.producer=PATH)",
            "  --abdump PATH        the abdump program that draws the pictures (or -Dorvane.abdump=PATH)",
            "  --names PREFIX       start of the shared objects' names (default: unique to this run)",
            "  --trace-unions FILE  write every tile's state after every union",
            "  --help               print this and exit",
            "  --version            print the version and exit");

    /** Asked for by --help or --version: the text goes to standard output and the demo exits with 0. */
    static final class InformationRequested extends RuntimeException {
        private static final long serialVersionUID = 1L;

        InformationRequested(String text) {
            super(text, null, false, false);
        }
    }

    /**
     * Parses the arguments; throws IllegalArgumentException with a message on a
     * bad one, InformationRequested for --help and --version.
     */
    static DemoOptions parse(String[] args) {
        DemoOptions o = new DemoOptions();
        for (int i = 0; i < args.length; i++) {
            String name = args[i];
            if (name.equals("--help") || name.equals("-h")) throw new InformationRequested(USAGE);
            if (name.equals("--version")) throw new InformationRequested("orvane-demo " + DemoVersion.VERSION);
            if (i + 1 >= args.length) throw new IllegalArgumentException(name + " needs a value\n" + USAGE);
            String value = args[++i];
            try {
                switch (name) {
                    case "--width": o.width = Integer.parseInt(value); break;
                    case "--height": o.height = Integer.parseInt(value); break;
                    case "--threshold": o.threshold = Float.parseFloat(value); break;
                    case "--min-samples": o.minSamples = Integer.parseInt(value); break;
                    case "--max-samples": o.maxSamples = Integer.parseInt(value); break;
                    case "--samples-per-batch": o.samplesPerBatch = Integer.parseInt(value); break;
                    case "--seed": o.seed = Long.parseLong(value); break;
                    case "--threads": o.threads = Integer.parseInt(value); break;
                    case "--out-dir": o.outDir = Paths.get(value); break;
                    case "--max-seconds": o.maxSeconds = Double.parseDouble(value); break;
                    case "--producer": o.producer = Paths.get(value); break;
                    case "--abdump": o.abdump = Paths.get(value); break;
                    case "--names": o.names = value; break;
                    case "--trace-unions": o.traceUnions = Paths.get(value); break;
                    default: throw new IllegalArgumentException("unknown option " + name + "\n" + USAGE);
                }
            } catch (NumberFormatException e) {
                throw new IllegalArgumentException(name + ": not a number: " + value);
            }
        }
        if (o.width <= 0 || o.height <= 0 || o.width % 16 != 0 || o.height % 16 != 0)
            throw new IllegalArgumentException("--width and --height must be positive multiples of 16");
        if (o.maxSamples <= 0 || o.samplesPerBatch <= 0 || o.threads <= 0)
            throw new IllegalArgumentException("--max-samples, --samples-per-batch and --threads must be positive");
        // The same rules as abdump merge's for the evaluation's parameters.
        if (!Float.isFinite(o.threshold) || o.threshold < 0f)
            throw new IllegalArgumentException("--threshold must be a finite number of 0 or more (got " + o.threshold + ")");
        if (o.minSamples <= 0 || o.minSamples > o.maxSamples)
            throw new IllegalArgumentException("--min-samples and --max-samples must satisfy 0 < minimum <= maximum (got "
                    + o.minSamples + " and " + o.maxSamples + ")");
        // The library's progress sums tile budgets in 32 bits.
        if ((long) o.width * o.height / 256 * o.maxSamples >= (1L << 31))
            throw new IllegalArgumentException("picture too large for --max-samples " + o.maxSamples);
        if (o.producer == null)
            throw new IllegalArgumentException("the producer program is not known: pass --producer PATH or -Dorvane.producer=PATH");
        return o;
    }
}
