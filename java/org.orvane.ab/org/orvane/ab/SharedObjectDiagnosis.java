package org.orvane.ab;

import java.io.IOException;
import java.nio.file.Files;
import java.nio.file.LinkOption;
import java.nio.file.Path;
import java.util.ArrayList;
import java.util.List;
import java.util.OptionalLong;
import org.orvane.ab.internal.Platform;

/**
 * Why the library could not create or open the shared objects, as far as
 * Java can see on Linux: the files under /dev/shm the objects would be.
 */
final class SharedObjectDiagnosis {
    private SharedObjectDiagnosis() {}

    /** Reasons found for a failed create of W x H images; empty when none. */
    static List<String> ofCreate(SharedImageNames names, BlockLayout layout) {
        List<String> reasons = new ArrayList<>();
        if (!Platform.isLinux()) return reasons;
        mapping(reasons, names.mappingA(), layout, false);
        mapping(reasons, names.mappingB(), layout, false);
        mutex(reasons, SharedImageNames.MUTEX_A, false);
        mutex(reasons, names.mutexB(), false);
        return reasons;
    }

    /** Reasons found for a failed attach; empty when none. */
    static List<String> ofAttach(SharedImageNames names, String mutexA) {
        List<String> reasons = new ArrayList<>();
        if (!Platform.isLinux()) return reasons;
        mapping(reasons, names.mappingA(), null, true);
        mutex(reasons, mutexA, true);
        mapping(reasons, names.mappingB(), null, true);
        mutex(reasons, names.mutexB(), true);
        return reasons;
    }

    private static void mapping(List<String> reasons, String name, BlockLayout layout, boolean mustExist) {
        Path file = check(reasons, SharedMemoryNames.Kind.MAPPING, "mapping", name, mustExist);
        if (file == null || layout == null) return;
        try {
            long size = Files.size(file);
            if (size < layout.blockSize) {
                reasons.add("the mapping '" + name + "' exists with " + size + " bytes, fewer than the "
                        + layout.blockSize + " a " + layout + " image needs (" + file + ")");
            }
        } catch (IOException e) {
            // Gone meanwhile: nothing to say about it.
        }
    }

    private static void mutex(List<String> reasons, String name, boolean mustExist) {
        check(reasons, SharedMemoryNames.Kind.MUTEX, "mutex", name, mustExist);
    }

    /** The object's file when it exists and is usable, else null with what is wrong noted. */
    private static Path check(List<String> reasons, SharedMemoryNames.Kind kind, String what, String name,
                              boolean mustExist) {
        Path file = SharedMemoryNames.file(kind, name);
        if (file == null) {
            reasons.add("the " + what + " name '" + name + "' is too long: at most 255 bytes once escaped");
            return null;
        }
        if (!Files.exists(file, LinkOption.NOFOLLOW_LINKS)) {
            if (mustExist) reasons.add("no " + what + " '" + name + "' exists (" + file + "); is its creator running?");
            return null;
        }
        try {
            int mode = ((Number) Files.getAttribute(file, "unix:mode", LinkOption.NOFOLLOW_LINKS)).intValue();
            long owner = ((Number) Files.getAttribute(file, "unix:uid", LinkOption.NOFOLLOW_LINKS)).longValue();
            OptionalLong euid = Platform.effectiveUid();
            if (euid.isPresent() && owner != euid.getAsLong()) {
                reasons.add("the " + what + " '" + name + "' belongs to user " + owner + " (" + file + ")");
                return null;
            }
            if ((mode & 077) != 0) {
                reasons.add("the " + what + " '" + name + "' is open to other users, mode "
                        + Integer.toOctalString(mode & 0777) + " (" + file + ")");
                return null;
            }
        } catch (IOException | RuntimeException e) {
            return null;
        }
        return file;
    }
}
