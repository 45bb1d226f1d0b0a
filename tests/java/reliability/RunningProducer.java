import java.io.IOException;
import java.nio.file.Files;
import java.nio.file.Path;
import java.util.ArrayList;
import java.util.List;
import java.util.concurrent.TimeUnit;
import java.util.stream.Stream;

/**
 * The reference producer (orvane-producer) as a real process on a pair of
 * images this JVM created: started, stopped and continued with signals,
 * killed, and its per-tile report read back.
 */
final class RunningProducer implements AutoCloseable {
    private final Process process;
    final Path report;
    final Path log;

    private RunningProducer(Process process, Path report, Path log) {
        this.process = process;
        this.report = report;
        this.log = log;
    }

    /**
     * One sample per pixel per batch, `batches` batches (0: until stopped).
     * Two render threads keep batches coming at a steady pace.
     */
    static RunningProducer start(Names names, Path dir, int batches, long seed) throws IOException {
        Path report = Files.createTempFile(dir, "report", ".txt");
        Path log = Files.createTempFile(dir, "producer", ".log");
        List<String> command = new ArrayList<>(List.of(
                Child.required("orvane.producer"),
                "--mapping-a", names.mappingA(), "--mapping-b", names.mappingB(), "--mutex-b", names.mutexB(),
                "--samples-per-batch", "1", "--threads", "2", "--seed", Long.toString(seed),
                "--max-batches", Integer.toString(batches), "--report", report.toString()));
        Process process = new ProcessBuilder(command).redirectErrorStream(true).redirectOutput(log.toFile()).start();
        return new RunningProducer(process, report, log);
    }

    long pid() {
        return process.pid();
    }

    boolean isAlive() {
        return process.isAlive();
    }

    int awaitExit() throws InterruptedException {
        if (!process.waitFor(120, TimeUnit.SECONDS)) throw new AssertionError("the producer did not end: " + logText());
        return process.exitValue();
    }

    /** SIGKILL, as a crash would end it, and waits until it is reaped and has let go of the objects. */
    void kill() throws IOException, InterruptedException {
        process.destroyForcibly();
        process.waitFor();
        SharedObjects.awaitLocksReleased(pid());
    }

    /** SIGSTOP, then waits until every thread of the process has stopped. */
    void stop() throws IOException, InterruptedException {
        signal("-STOP");
        long deadline = System.nanoTime() + TimeUnit.SECONDS.toNanos(10);
        while (!allThreadsStopped()) {
            if (System.nanoTime() > deadline) throw new AssertionError("the producer did not stop");
            Thread.onSpinWait();
        }
    }

    void resume() throws IOException {
        signal("-CONT");
    }

    private void signal(String signal) throws IOException {
        Signaller.send(signal, pid());
    }

    /**
     * One shell for all signals, kept running: its built-in kill sends a
     * signal in microseconds, where starting a kill program takes a
     * millisecond or more, longer than the producer holds B's lock.
     */
    static final class Signaller {
        private static Process shell;
        private static java.io.BufferedReader replies;
        private static java.io.Writer commands;

        static synchronized void send(String signal, long pid) throws IOException {
            if (shell == null || !shell.isAlive()) {
                shell = new ProcessBuilder("sh").redirectError(ProcessBuilder.Redirect.INHERIT).start();
                replies = new java.io.BufferedReader(new java.io.InputStreamReader(shell.getInputStream()));
                commands = new java.io.OutputStreamWriter(shell.getOutputStream());
            }
            commands.write("kill " + signal + " " + pid + " && echo sent || echo failed\n");
            commands.flush();
            String reply = replies.readLine();
            if (!"sent".equals(reply)) throw new AssertionError("kill " + signal + " " + pid + ": " + reply);
        }
    }

    private boolean allThreadsStopped() throws IOException {
        try (Stream<Path> tasks = Files.list(Path.of("/proc", Long.toString(pid()), "task"))) {
            return tasks.allMatch(task -> {
                try {
                    String stat = Files.readString(task.resolve("stat"));
                    // "tid (name) S ...": the state follows the parenthesised name.
                    return stat.charAt(stat.lastIndexOf(')') + 2) == 'T';
                } catch (IOException gone) {
                    return true;
                }
            });
        }
    }

    /** Samples per pixel the producer says it delivered to each tile ("delivered <tile> <samples>"). */
    long[] delivered(int tiles) throws IOException {
        long[] samples = new long[tiles];
        for (String line : Files.readAllLines(report)) {
            String[] fields = line.split(" ");
            if (fields.length == 3 && fields[0].equals("delivered")) samples[Integer.parseInt(fields[1])] = Long.parseLong(fields[2]);
        }
        return samples;
    }

    String logText() {
        try {
            return Files.readString(log);
        } catch (IOException e) {
            return "(no log: " + e.getMessage() + ")";
        }
    }

    /** A producer still running when the test ends is killed; a stopped one is killed as it is. */
    @Override
    public void close() throws IOException {
        if (!process.isAlive()) return;
        process.destroyForcibly();
        try {
            process.waitFor();
            SharedObjects.awaitLocksReleased(pid());
        } catch (InterruptedException e) {
            Thread.currentThread().interrupt();
        }
    }
}
