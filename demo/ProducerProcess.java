import java.io.IOException;
import java.nio.file.Files;
import java.nio.file.Path;
import java.util.ArrayList;
import java.util.List;
import java.util.concurrent.TimeUnit;

/** The orvane-producer process the demo starts, feeds on, and stops. */
final class ProducerProcess {
    private final Process process;
    final Path log;
    final Path report;

    private ProducerProcess(Process process, Path log, Path report) {
        this.process = process;
        this.log = log;
        this.report = report;
    }

    /** Starts the producer on the named images; its summary goes to log, its per-tile report to report. */
    static ProducerProcess start(DemoOptions options, String mappingA, String mappingB, String mutexB, Path log,
                                 Path report) throws IOException {
        List<String> command = new ArrayList<>(List.of(
                options.producer.toString(),
                "--mapping-a", mappingA, "--mapping-b", mappingB, "--mutex-b", mutexB,
                "--width", Integer.toString(options.width), "--height", Integer.toString(options.height),
                "--samples-per-batch", Integer.toString(options.samplesPerBatch),
                "--seed", Long.toString(options.seed), "--threads", Integer.toString(options.threads),
                "--report", report.toString()));
        ProcessBuilder builder = new ProcessBuilder(command);
        builder.redirectErrorStream(true);
        builder.redirectOutput(log.toFile());
        return new ProducerProcess(builder.start(), log, report);
    }

    boolean isAlive() { return process.isAlive(); }
    int exitValue() { return process.exitValue(); }

    /**
     * Lets a producer that is ending by itself finish; otherwise asks it to
     * stop (SIGTERM: it abandons the batch at hand and writes its report),
     * and kills it only if it does not. Returns its exit code.
     */
    int stop(long graceMillis) throws InterruptedException {
        if (process.waitFor(graceMillis, TimeUnit.MILLISECONDS)) return process.exitValue();
        process.destroy();
        if (process.waitFor(10, TimeUnit.SECONDS)) return process.exitValue();
        process.destroyForcibly();
        return process.waitFor();
    }

    /** Asks the producer to stop, without waiting (for a JVM that is ending). */
    void stopNow() {
        process.destroy();
    }

    /** The last line the producer wrote (its summary), or a note that there is none. */
    String lastLogLine() {
        try {
            List<String> lines = Files.readAllLines(log);
            return lines.isEmpty() ? "(no output)" : lines.get(lines.size() - 1);
        } catch (IOException e) {
            return "(no log: " + e.getMessage() + ")";
        }
    }
}
