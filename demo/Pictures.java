import java.io.IOException;
import java.nio.charset.StandardCharsets;
import java.nio.file.Path;
import java.util.ArrayList;
import java.util.List;

/**
 * The demo's pictures, drawn by abdump from the dump the demo saved: the
 * render as an sRGB PNG, the error and sample heatmaps with their legends,
 * and the error map laid over the render. abdump holds the one colour
 * conversion and the one heatmap design of the project, so the demo's
 * pictures are, byte for byte, what abdump makes of the same dump.
 */
final class Pictures {
    private Pictures() {}

    /** What was written, for the demo's report. */
    record Written(Path picture, Path errorMap, Path sampleMap, Path overlay) {}

    static Written write(Path abdump, Path dump, Path outDir) throws IOException, InterruptedException {
        Written written = new Written(outDir.resolve("render.png"), outDir.resolve("heatmap.png"),
                outDir.resolve("samples.png"), outDir.resolve("overlay.png"));
        run(abdump, "export", dump.toString(), written.picture().toString());
        run(abdump, "heatmap", dump.toString(), written.errorMap().toString(), "--legend");
        run(abdump, "heatmap", dump.toString(), written.sampleMap().toString(), "--show", "samples", "--legend");
        run(abdump, "heatmap", dump.toString(), written.overlay().toString(), "--overlay", "--legend");
        return written;
    }

    /** Runs abdump to its end; its messages become the exception's when it fails. */
    private static void run(Path abdump, String... arguments) throws IOException, InterruptedException {
        List<String> command = new ArrayList<>();
        command.add(abdump.toString());
        command.addAll(List.of(arguments));
        ProcessBuilder builder = new ProcessBuilder(command);
        builder.redirectErrorStream(true);
        Process process = builder.start();
        String output = new String(process.getInputStream().readAllBytes(), StandardCharsets.UTF_8).strip();
        int exit = process.waitFor();
        if (exit != 0) throw new IOException(String.join(" ", command) + " exited with " + exit + ": " + output);
    }
}
