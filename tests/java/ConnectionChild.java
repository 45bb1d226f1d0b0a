import java.io.BufferedReader;
import java.io.InputStreamReader;
import java.io.PrintStream;
import java.nio.charset.StandardCharsets;

/**
 * A second process on the same shared images: runs the steps given as
 * arguments, in order, through ABConnectionJNI, printing one line
 * "name=result" per step on standard output as soon as the step is done.
 * A step is its name and arguments joined by '|', e.g. "tryLock|0".
 *
 * halt ends the process at once, without unlock or release, as a crashing
 * producer would. busy starts a daemon thread that calls clearA without end,
 * so that it is inside a native call whenever the process exits; exit ends
 * the process with System.exit, without release.
 */
public final class ConnectionChild {
    private ConnectionChild() {}

    public static void main(String[] args) throws Exception {
        PrintStream out = new PrintStream(System.out, true, StandardCharsets.UTF_8);
        BufferedReader in = new BufferedReader(new InputStreamReader(System.in, StandardCharsets.UTF_8));
        for (String step : args) {
            String[] p = step.split("\\|", -1);
            String result;
            switch (p[0]) {
                case "create" -> result = String.valueOf(ABConnectionJNI.create(
                        Integer.parseInt(p[1]), Integer.parseInt(p[2]), p[3], p[4], p[5]));
                case "attach" -> result = String.valueOf(ABConnectionJNI.attach(p[1], p[2], p[3], p[4]));
                case "release" -> {
                    ABConnectionJNI.release();
                    result = "done";
                }
                case "imageBIsEmpty" -> result = String.valueOf(ABConnectionJNI.imageBIsEmpty());
                case "tryLock" -> result = String.valueOf(ABConnectionJNI.tryLock(Integer.parseInt(p[1])));
                case "unlock" -> {
                    ABConnectionJNI.unlock();
                    result = "done";
                }
                case "clearA" -> {
                    ABConnectionJNI.clearA();
                    result = "done";
                }
                case "unionImages" -> result = String.valueOf(ABConnectionJNI.unionImages(
                        Float.parseFloat(p[1]), Integer.parseInt(p[2]), Integer.parseInt(p[3])));
                case "saveA" -> {
                    ABConnectionJNI.saveA(p[1]);
                    result = "done";
                }
                case "loadToB" -> result = String.valueOf(ABConnectionJNI.loadToB(p[1]));
                case "loadToBAndSaveToBMP" -> result = String.valueOf(ABConnectionJNI.loadToBAndSaveToBMP(p[1], p[2]));
                case "awaitLine" -> result = String.valueOf(in.readLine());
                case "sleep" -> {
                    Thread.sleep(Long.parseLong(p[1]));
                    result = "done";
                }
                case "busy" -> {
                    Thread busy = new Thread(() -> {
                        for (;;) ABConnectionJNI.clearA();
                    });
                    busy.setDaemon(true);
                    busy.start();
                    result = "started";
                }
                case "exit" -> {
                    out.println("exit=now");
                    System.exit(0);
                    return;
                }
                case "halt" -> {
                    out.println("halt=now");
                    Runtime.getRuntime().halt(0);
                    return;
                }
                default -> throw new IllegalArgumentException("unknown step " + step);
            }
            out.println(p[0] + "=" + result);
        }
    }
}
