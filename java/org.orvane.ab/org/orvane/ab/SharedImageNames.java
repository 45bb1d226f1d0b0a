package org.orvane.ab;

import java.util.Objects;

/**
 * The names of the shared objects that hold images A and B: A's mapping, B's
 * mapping and B's mutex. The producer is started with the same three names.
 * A's mutex is always {@value #MUTEX_A} when the images are created.
 *
 * <p>Names are any non-empty strings. On Linux each becomes a file under
 * /dev/shm that carries this user's id, so users never share or collide on
 * objects; on Windows they are the names of the kernel objects.
 *
 * @param mappingA the name of image A's mapping
 * @param mappingB the name of image B's mapping
 * @param mutexB   the name of image B's mutex
 */
public record SharedImageNames(String mappingA, String mappingB, String mutexB) {
    /** The name of image A's mutex in images made by {@link ABSession#create}. */
    public static final String MUTEX_A = "mutexA_unused";

    /**
     * Checks the names.
     *
     * @param mappingA the name of image A's mapping
     * @param mappingB the name of image B's mapping
     * @param mutexB   the name of image B's mutex
     * @throws NullPointerException     when a name is null
     * @throws IllegalArgumentException when a name is empty
     */
    public SharedImageNames {
        check("mappingA", mappingA);
        check("mappingB", mappingB);
        check("mutexB", mutexB);
    }

    /**
     * The names base + "-A", base + "-B" and base + "-B.lock".
     *
     * @param base the start of every name, e.g. "render-" + a process id
     * @return the three names
     */
    public static SharedImageNames from(String base) {
        Objects.requireNonNull(base, "base");
        return new SharedImageNames(base + "-A", base + "-B", base + "-B.lock");
    }

    private static void check(String what, String name) {
        Objects.requireNonNull(name, what);
        if (name.isEmpty()) throw new IllegalArgumentException(what + " is empty");
    }
}
