package org.orvane.ab.internal;

import java.lang.invoke.MethodHandle;
import java.lang.invoke.MethodHandles;
import java.lang.invoke.MethodType;

/**
 * The eleven native methods of the loaded ABConnectionJNI class, called
 * through method handles. The methods behave exactly as the library's
 * exports do: none throws, failures show as false, 0.0 or no effect.
 */
public final class Natives {
    private final String location;
    private final MethodHandle create;
    private final MethodHandle attach;
    private final MethodHandle release;
    private final MethodHandle imageBIsEmpty;
    private final MethodHandle tryLock;
    private final MethodHandle unlock;
    private final MethodHandle clearA;
    private final MethodHandle unionImages;
    private final MethodHandle saveA;
    private final MethodHandle loadToB;
    private final MethodHandle loadToBAndSaveToBMP;

    Natives(Class<?> binding, String location) throws NoSuchMethodException, IllegalAccessException {
        this.location = location;
        // The class lies in the unnamed module of its own loader, which exports
        // everything; the public lookup needs no readability for it.
        MethodHandles.Lookup lookup = MethodHandles.publicLookup();
        Class<?> s = String.class;
        Class<?> b = boolean.class;
        Class<?> v = void.class;
        create = lookup.findStatic(binding, "create", MethodType.methodType(b, int.class, int.class, s, s, s));
        attach = lookup.findStatic(binding, "attach", MethodType.methodType(b, s, s, s, s));
        release = lookup.findStatic(binding, "release", MethodType.methodType(v));
        imageBIsEmpty = lookup.findStatic(binding, "imageBIsEmpty", MethodType.methodType(b));
        tryLock = lookup.findStatic(binding, "tryLock", MethodType.methodType(b, int.class));
        unlock = lookup.findStatic(binding, "unlock", MethodType.methodType(v));
        clearA = lookup.findStatic(binding, "clearA", MethodType.methodType(v));
        unionImages = lookup.findStatic(binding, "unionImages",
                MethodType.methodType(float.class, float.class, int.class, int.class));
        saveA = lookup.findStatic(binding, "saveA", MethodType.methodType(v, s));
        loadToB = lookup.findStatic(binding, "loadToB", MethodType.methodType(b, s));
        loadToBAndSaveToBMP = lookup.findStatic(binding, "loadToBAndSaveToBMP", MethodType.methodType(b, s, s));
    }

    /** The library file that was loaded, or "java.library.path" when the JVM's own search found it. */
    public String location() {
        return location;
    }

    /** See ABConnectionJNI.create. */
    public boolean create(int width, int height, String mappingA, String mappingB, String mutexB) {
        try {
            return (boolean) create.invokeExact(width, height, mappingA, mappingB, mutexB);
        } catch (Throwable e) {
            throw unexpected(e);
        }
    }

    /** See ABConnectionJNI.attach. */
    public boolean attach(String mappingA, String mutexA, String mappingB, String mutexB) {
        try {
            return (boolean) attach.invokeExact(mappingA, mutexA, mappingB, mutexB);
        } catch (Throwable e) {
            throw unexpected(e);
        }
    }

    /** See ABConnectionJNI.release. */
    public void release() {
        try {
            release.invokeExact();
        } catch (Throwable e) {
            throw unexpected(e);
        }
    }

    /** See ABConnectionJNI.imageBIsEmpty. */
    public boolean imageBIsEmpty() {
        try {
            return (boolean) imageBIsEmpty.invokeExact();
        } catch (Throwable e) {
            throw unexpected(e);
        }
    }

    /** See ABConnectionJNI.tryLock. */
    public boolean tryLock(int milliseconds) {
        try {
            return (boolean) tryLock.invokeExact(milliseconds);
        } catch (Throwable e) {
            throw unexpected(e);
        }
    }

    /** See ABConnectionJNI.unlock. */
    public void unlock() {
        try {
            unlock.invokeExact();
        } catch (Throwable e) {
            throw unexpected(e);
        }
    }

    /** See ABConnectionJNI.clearA. */
    public void clearA() {
        try {
            clearA.invokeExact();
        } catch (Throwable e) {
            throw unexpected(e);
        }
    }

    /** See ABConnectionJNI.unionImages. */
    public float unionImages(float threshold, int minSamples, int maxSamples) {
        try {
            return (float) unionImages.invokeExact(threshold, minSamples, maxSamples);
        } catch (Throwable e) {
            throw unexpected(e);
        }
    }

    /** See ABConnectionJNI.saveA. */
    public void saveA(String path) {
        try {
            saveA.invokeExact(path);
        } catch (Throwable e) {
            throw unexpected(e);
        }
    }

    /** See ABConnectionJNI.loadToB. */
    public boolean loadToB(String path) {
        try {
            return (boolean) loadToB.invokeExact(path);
        } catch (Throwable e) {
            throw unexpected(e);
        }
    }

    /** See ABConnectionJNI.loadToBAndSaveToBMP. */
    public boolean loadToBAndSaveToBMP(String dumpPath, String bmpPath) {
        try {
            return (boolean) loadToBAndSaveToBMP.invokeExact(dumpPath, bmpPath);
        } catch (Throwable e) {
            throw unexpected(e);
        }
    }

    /** The natives throw nothing; an Error (out of memory, a stack overflow) passes on as it is. */
    private static RuntimeException unexpected(Throwable e) {
        if (e instanceof Error) throw (Error) e;
        if (e instanceof RuntimeException) return (RuntimeException) e;
        return new IllegalStateException("the native method threw " + e, e);
    }
}
