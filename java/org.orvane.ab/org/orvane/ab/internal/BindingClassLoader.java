package org.orvane.ab.internal;

/**
 * Defines the class ABConnectionJNI of the unnamed package, whose eleven
 * native methods the library exports, from bytes carried in this jar, and
 * tells the JVM which file its library is.
 *
 * The library's functions are named after that class in the unnamed package,
 * which no class of a named module can refer to. A loader of its own gives
 * the class a home where the module can still reach it, through method
 * handles. When the class's static initialiser calls
 * System.loadLibrary("OrvaneABLibrary"), the JVM asks this loader's
 * findLibrary for the file: the path chosen by NativeLoader, or nothing, in
 * which case the JVM searches java.library.path as usual. A class whose
 * initialiser failed cannot be initialised again, so every attempt at a
 * library uses a new loader.
 *
 * Its parent is the platform class loader, so that an ABConnectionJNI on the
 * application's class path is never found in place of this one.
 */
final class BindingClassLoader extends ClassLoader {
    static final String BINDING_CLASS = "ABConnectionJNI";
    static final String LIBRARY_NAME = "OrvaneABLibrary";

    private final byte[] classBytes;
    private final String libraryPath;

    /** libraryPath: the absolute file to load, or null to let the JVM search java.library.path. */
    BindingClassLoader(byte[] classBytes, String libraryPath) {
        super("orvane-ab-native", ClassLoader.getPlatformClassLoader());
        this.classBytes = classBytes;
        this.libraryPath = libraryPath;
    }

    @Override
    protected Class<?> findClass(String name) throws ClassNotFoundException {
        if (!name.equals(BINDING_CLASS)) throw new ClassNotFoundException(name);
        return defineClass(name, classBytes, 0, classBytes.length);
    }

    @Override
    protected String findLibrary(String name) {
        return name.equals(LIBRARY_NAME) ? libraryPath : null;
    }

    /** Defines and initialises the class, which loads the library; throws what the load threw. */
    Class<?> initialiseBinding() throws ClassNotFoundException {
        return Class.forName(BINDING_CLASS, true, this);
    }
}
