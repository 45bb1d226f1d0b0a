import java.io.BufferedReader;
import java.io.IOException;
import java.io.InputStreamReader;
import java.io.OutputStreamWriter;
import java.io.Writer;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Path;
import java.util.ArrayList;
import java.util.List;
import java.util.concurrent.TimeUnit;

/**
 * Starting ConnectionChild, or another main class, in a JVM of its own: the
 * same java, the same library path and -Xcheck:jni as this JVM.
 */
final class Child {
    private Child() {}

    /** What a finished child printed, line by line, and how it ended. */
    record Outcome(int exitCode, List<String> stdout, String stderr) {
        /** The result printed for the n-th step of that name ("tryLock=true" gives "true"). */
        String result(String step, int n) {
            int seen = 0;
            for (String line : stdout) {
                if (line.startsWith(step + "=") && seen++ == n) return line.substring(step.length() + 1);
            }
            throw new AssertionError("no result " + n + " for " + step + " in " + stdout + "; stderr: " + stderr);
        }

        String result(String step) {
            return result(step, 0);
        }
    }

    static List<String> command(String classpath, String mainClass, String... args) {
        List<String> command = new ArrayList<>();
        command.add(Path.of(System.getProperty("java.home"), "bin", "java").toString());
        command.add("-Xcheck:jni");
        // JDK 24 and later warn on standard error when a library is loaded without it.
        command.add("--enable-native-access=ALL-UNNAMED");
        command.add("-Djava.library.path=" + System.getProperty("java.library.path"));
        command.add("-cp");
        command.add(classpath);
        command.add(mainClass);
        command.addAll(List.of(args));
        return command;
    }

    static String childClasspath() {
        return required("orvane.childClasspath");
    }

    static String required(String property) {
        String value = System.getProperty(property);
        if (value == null) throw new IllegalStateException("system property " + property + " is not set");
        return value;
    }

    /** Runs ConnectionChild with these steps to its end. */
    static Outcome run(String... steps) throws IOException, InterruptedException {
        return runMain(childClasspath(), "ConnectionChild", steps);
    }

    static Outcome runMain(String classpath, String mainClass, String... args)
            throws IOException, InterruptedException {
        Path stdout = Files.createTempFile("orvane-child", ".out");
        Path stderr = Files.createTempFile("orvane-child", ".err");
        try {
            Process process = new ProcessBuilder(command(classpath, mainClass, args))
                    .redirectOutput(stdout.toFile())
                    .redirectError(stderr.toFile())
                    .start();
            process.getOutputStream().close();
            if (!process.waitFor(60, TimeUnit.SECONDS)) {
                process.destroyForcibly();
                throw new AssertionError("child " + mainClass + " did not finish");
            }
            return new Outcome(process.exitValue(), Files.readAllLines(stdout, StandardCharsets.UTF_8),
                    Files.readString(stderr, StandardCharsets.UTF_8));
        } finally {
            Files.deleteIfExists(stdout);
            Files.deleteIfExists(stderr);
        }
    }

    /** A ConnectionChild that keeps running while the test talks to it. */
    static final class Running implements AutoCloseable {
        private final Process process;
        private final BufferedReader stdout;
        private final Writer stdin;

        Running(String... steps) throws IOException {
            process = new ProcessBuilder(command(childClasspath(), "ConnectionChild", steps))
                    .redirectError(ProcessBuilder.Redirect.INHERIT)
                    .start();
            stdout = new BufferedReader(new InputStreamReader(process.getInputStream(), StandardCharsets.UTF_8));
            stdin = new OutputStreamWriter(process.getOutputStream(), StandardCharsets.UTF_8);
        }

        /** Waits for the child's next line; fails when it ends first. */
        String nextLine() throws IOException {
            String line = stdout.readLine();
            if (line == null) throw new AssertionError("child ended early");
            return line;
        }

        void sendLine(String line) throws IOException {
            stdin.write(line + "\n");
            stdin.flush();
        }

        int waitForExit() throws InterruptedException {
            if (!process.waitFor(60, TimeUnit.SECONDS)) throw new AssertionError("child did not finish");
            return process.exitValue();
        }

        long pid() {
            return process.pid();
        }

        /** Ends the child with SIGKILL, as a crash would, and waits for it. */
        void kill() throws InterruptedException {
            process.destroyForcibly();
            if (!process.waitFor(60, TimeUnit.SECONDS)) throw new AssertionError("child did not end");
        }

        @Override
        public void close() throws IOException {
            process.destroyForcibly();
            try {
                process.waitFor(60, TimeUnit.SECONDS);
            } catch (InterruptedException e) {
                Thread.currentThread().interrupt();
            }
            stdout.close();
        }
    }
}
