import static org.junit.jupiter.api.Assertions.assertEquals;

import org.junit.jupiter.api.DisplayName;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.api.io.TempDir;

/**
 * The library binds to any declaration of the eleven methods: here one of
 * instance methods, compiled on its own and run in a JVM of its own (one JVM
 * cannot hold two classes ABConnectionJNI in the unnamed package).
 */
class InstanceBindingTest {
    @Test
    @DisplayName("an instance-method declaration of ABConnectionJNI binds to the same library")
    void instanceMethodsBind(@TempDir java.nio.file.Path dir) throws Exception {
        Child.Outcome outcome = Child.runMain(Child.required("orvane.instanceClasspath"), "InstanceBindingMain",
                Names.prefix() + ProcessHandle.current().pid() + ".instance", dir.toString());
        assertEquals(0, outcome.exitCode(), outcome.stdout() + "\n" + outcome.stderr());
        assertEquals("", outcome.stderr());
        assertEquals(java.util.List.of("ok"), outcome.stdout());
    }
}
