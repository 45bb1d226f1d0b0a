package org.orvane.ab.internal;

import java.io.IOException;
import java.io.InputStream;
import java.nio.file.Files;
import java.nio.file.InvalidPathException;
import java.nio.file.Path;
import java.util.ArrayList;
import java.util.List;

/**
 * Finds and loads the native library, once per JVM, trying in turn:
 * <ol>
 * <li>the file named by the system property {@value #LIBRARY_PROPERTY}, a
 *     library of the user's own;</li>
 * <li>the library bundled in this jar for the platform, extracted into a
 *     private per-user cache ({@link NativeCache}): under the directory named
 *     by {@value #CACHE_PROPERTY} when set, otherwise the user's cache
 *     directory and then a directory of this user's own in java.io.tmpdir
 *     (one with no execute right is common on servers);</li>
 * <li>System.loadLibrary's own search of java.library.path.</li>
 * </ol>
 * The first that loads wins; when none does, the UnsatisfiedLinkError names
 * the platform and what every attempt came to.
 */
public final class NativeLoader {
    /** System property naming a library file of the user's own. */
    public static final String LIBRARY_PROPERTY = "orvane.ab.library";
    /** System property naming the directory the bundled library is extracted into. */
    public static final String CACHE_PROPERTY = "orvane.ab.cacheDir";

    private static final String RESOURCE_ROOT = "org/orvane/ab/native/";
    private static final String BINDING_RESOURCE = "/org/orvane/ab/internal/ABConnectionJNI.class.bin";

    private static Natives loaded;

    private NativeLoader() {}

    /** The library's methods, loading the library on first use; throws UnsatisfiedLinkError when it cannot. */
    public static synchronized Natives natives() {
        if (loaded == null) loaded = load();
        return loaded;
    }

    /** Where the bundled library for this platform lies in the jar. */
    public static String resourceName() {
        return RESOURCE_ROOT + Platform.id() + "/" + System.mapLibraryName(BindingClassLoader.LIBRARY_NAME);
    }

    private static Natives load() {
        byte[] classBytes = bindingClassBytes();
        List<String> tried = new ArrayList<>();

        String own = System.getProperty(LIBRARY_PROPERTY);
        if (own == null || own.isEmpty()) {
            tried.add("-D" + LIBRARY_PROPERTY + ": not set");
        } else {
            Path file = null;
            try {
                file = Path.of(own).toAbsolutePath();
            } catch (InvalidPathException e) {
                tried.add("-D" + LIBRARY_PROPERTY + "=" + own + ": not a path (" + e.getMessage() + ")");
            }
            if (file != null) {
                String what = "-D" + LIBRARY_PROPERTY + "=" + file;
                if (!Files.isRegularFile(file)) {
                    tried.add(what + ": no such file");
                } else {
                    Natives natives = attempt(classBytes, file.toString(), file.toString(), what, tried);
                    if (natives != null) return natives;
                }
            }
        }

        String resource = resourceName();
        byte[] bundled = bundledLibrary(resource);
        if (bundled == null) {
            tried.add("bundled " + resource + ": this jar holds no library for " + Platform.id());
        } else {
            String fileName = resource.substring(resource.lastIndexOf('/') + 1);
            for (Path root : cacheRoots()) {
                String what = "bundled " + resource + " extracted under " + root;
                Path file;
                try {
                    file = new NativeCache(root).extract(bundled, fileName);
                } catch (IOException | RuntimeException e) {
                    tried.add(what + ": " + describe(e));
                    continue;
                }
                Natives natives = attempt(classBytes, file.toString(), file.toString(), what, tried);
                if (natives != null) return natives;
            }
        }

        String what = "System.loadLibrary(\"" + BindingClassLoader.LIBRARY_NAME + "\") on java.library.path="
                + System.getProperty("java.library.path", "");
        Natives natives = attempt(classBytes, null, "java.library.path", what, tried);
        if (natives != null) return natives;

        StringBuilder message = new StringBuilder("cannot load the native library ")
                .append(BindingClassLoader.LIBRARY_NAME).append(" for ").append(Platform.id())
                .append(" (os.name=").append(System.getProperty("os.name"))
                .append(", os.arch=").append(System.getProperty("os.arch")).append("); tried:");
        for (int i = 0; i < tried.size(); i++) message.append("\n  ").append(i + 1).append(". ").append(tried.get(i));
        throw new UnsatisfiedLinkError(message.toString());
    }

    /** The natives when the library at path (null: java.library.path) loads, else null with the reason noted. */
    private static Natives attempt(byte[] classBytes, String path, String location, String what, List<String> tried) {
        try {
            Class<?> binding = new BindingClassLoader(classBytes, path).initialiseBinding();
            return new Natives(binding, location);
        } catch (LinkageError | ReflectiveOperationException | RuntimeException e) {
            tried.add(what + ": " + describe(e));
            return null;
        }
    }

    private static List<Path> cacheRoots() {
        List<Path> roots = new ArrayList<>();
        String configured = System.getProperty(CACHE_PROPERTY);
        try {
            if (configured != null && !configured.isEmpty()) {
                roots.add(Path.of(configured));
                return roots;
            }
            if (Platform.isWindows()) {
                String local = System.getenv("LOCALAPPDATA");
                if (local != null && !local.isEmpty()) roots.add(Path.of(local, "orvane-ab"));
            } else {
                String xdg = System.getenv("XDG_CACHE_HOME");
                Path base = xdg != null && !xdg.isEmpty() && Path.of(xdg).isAbsolute() ? Path.of(xdg)
                        : Path.of(System.getProperty("user.home"), ".cache");
                roots.add(base.resolve("orvane-ab"));
            }
            String user = Platform.effectiveUid().isPresent() ? Long.toString(Platform.effectiveUid().getAsLong())
                    : System.getProperty("user.name", "user").replaceAll("[^A-Za-z0-9._-]", "_");
            roots.add(Path.of(System.getProperty("java.io.tmpdir"), "orvane-ab-" + user));
        } catch (InvalidPathException e) {
            // A setting that is no path leaves the roots found so far.
        }
        return roots;
    }

    private static byte[] bundledLibrary(String resource) {
        try (InputStream in = NativeLoader.class.getResourceAsStream("/" + resource)) {
            return in == null ? null : in.readAllBytes();
        } catch (IOException e) {
            return null;
        }
    }

    private static byte[] bindingClassBytes() {
        try (InputStream in = NativeLoader.class.getResourceAsStream(BINDING_RESOURCE)) {
            if (in == null) throw new UnsatisfiedLinkError("this jar lacks " + BINDING_RESOURCE);
            return in.readAllBytes();
        } catch (IOException e) {
            throw new UnsatisfiedLinkError("cannot read " + BINDING_RESOURCE + ": " + e.getMessage());
        }
    }

    private static String describe(Throwable e) {
        String message = e.getMessage();
        return message == null || message.isEmpty() ? e.getClass().getSimpleName() : message;
    }
}
