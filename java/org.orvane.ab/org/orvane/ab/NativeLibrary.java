package org.orvane.ab;

import org.orvane.ab.internal.NativeLoader;

/**
 * The native library behind the sessions, loaded on first use with no
 * -Djava.library.path needed. It is looked for, in turn:
 * <ol>
 * <li>at the file named by the system property {@value #LIBRARY_PROPERTY},
 *     for a library of your own;</li>
 * <li>in this jar, which holds it for Linux x86-64 and Windows x86-64: it is
 *     extracted once per version into a private per-user cache, under
 *     {@value #CACHE_DIRECTORY_PROPERTY} when set, otherwise
 *     $XDG_CACHE_HOME/orvane-ab or ~/.cache/orvane-ab (on Windows
 *     %LOCALAPPDATA%\orvane-ab), and then java.io.tmpdir/orvane-ab-&lt;user&gt;;</li>
 * <li>by System.loadLibrary("OrvaneABLibrary") on java.library.path.</li>
 * </ol>
 * When none loads, an UnsatisfiedLinkError names the platform and what each
 * attempt came to. On JDK 22 and later, which warn about native access,
 * allow it with {@code --enable-native-access=ALL-UNNAMED}: the library is
 * bound to a class of the unnamed package, whose name its exports carry.
 */
public final class NativeLibrary {
    /** System property naming a library file to load instead of the bundled one. */
    public static final String LIBRARY_PROPERTY = NativeLoader.LIBRARY_PROPERTY;
    /** System property naming the directory the bundled library is extracted into. */
    public static final String CACHE_DIRECTORY_PROPERTY = NativeLoader.CACHE_PROPERTY;

    private NativeLibrary() {}

    /**
     * Loads the library now, if it is not loaded yet; sessions do so themselves.
     *
     * @return the file loaded, or "java.library.path" when the JVM's own search found it
     * @throws UnsatisfiedLinkError when no library can be loaded
     */
    public static String load() {
        return NativeLoader.natives().location();
    }

    /**
     * Where this jar keeps the library for this platform.
     *
     * @return a resource name such as "org/orvane/ab/native/linux-x86_64/libOrvaneABLibrary.so"
     */
    public static String bundledResource() {
        return NativeLoader.resourceName();
    }
}
