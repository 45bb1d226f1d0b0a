package org.orvane.ab;

import java.io.ByteArrayOutputStream;
import java.nio.file.Path;
import java.util.ArrayList;
import java.util.List;
import java.util.OptionalLong;
import org.orvane.ab.internal.Platform;

/**
 * The files under /dev/shm that hold the shared objects on Linux.
 *
 * <p>The library hands a name to the system as its modified UTF-8 bytes
 * (what JNI gives it) and makes it the object name "/orvane." + effective
 * uid + ".map." (or ".mtx." for a mutex) + the bytes escaped: each byte
 * outside [A-Za-z0-9._-] becomes '%' and two upper-case hex digits. The
 * whole name after the '/' is at most 255 bytes. The object "/x" is the
 * file /dev/shm/x.
 */
final class SharedMemoryNames {
    static final Path SHM_DIRECTORY = Path.of("/dev/shm");
    private static final int MAX_NAME_BYTES = 255;
    private static final char[] HEX = "0123456789ABCDEF".toCharArray();

    enum Kind {
        MAPPING("map"),
        MUTEX("mtx");

        final String tag;

        Kind(String tag) {
            this.tag = tag;
        }
    }

    private SharedMemoryNames() {}

    /** The prefix of this user's objects of a kind: the one place the naming scheme lives. */
    static String prefix(Kind kind, long euid) {
        return "orvane." + euid + "." + kind.tag + ".";
    }

    /**
     * The files an object of that caller name may be, most likely first:
     * this user's name, then the name libraries gave objects before names
     * carried the user (a library of the user's own may be older than this
     * jar). Empty when the name has no object (empty or too long).
     */
    static List<Path> candidateFiles(Kind kind, String callerName) {
        List<Path> files = new ArrayList<>();
        String escaped = escape(callerName);
        if (escaped.isEmpty()) return files;
        OptionalLong euid = Platform.effectiveUid();
        if (euid.isPresent()) addIfShort(files, prefix(kind, euid.getAsLong()) + escaped);
        addIfShort(files, "orvane." + kind.tag + "." + escaped);
        return files;
    }

    /** The object file of this user's scheme, or null when there is none. */
    static Path file(Kind kind, String callerName) {
        OptionalLong euid = Platform.effectiveUid();
        String escaped = escape(callerName);
        if (euid.isEmpty() || escaped.isEmpty()) return null;
        String name = prefix(kind, euid.getAsLong()) + escaped;
        return name.length() <= MAX_NAME_BYTES ? SHM_DIRECTORY.resolve(name) : null;
    }

    private static void addIfShort(List<Path> files, String name) {
        if (name.length() <= MAX_NAME_BYTES) files.add(SHM_DIRECTORY.resolve(name));
    }

    /** The escaped modified UTF-8 bytes of the name. */
    static String escape(String callerName) {
        StringBuilder escaped = new StringBuilder();
        for (byte b : modifiedUtf8(callerName)) {
            int value = b & 0xFF;
            boolean safe = (value >= 'A' && value <= 'Z') || (value >= 'a' && value <= 'z')
                    || (value >= '0' && value <= '9') || value == '.' || value == '_' || value == '-';
            if (safe) {
                escaped.append((char) value);
            } else {
                escaped.append('%').append(HEX[value >> 4]).append(HEX[value & 0x0F]);
            }
        }
        return escaped.toString();
    }

    /** JNI's GetStringUTFChars: U+0000 as C0 80, every UTF-16 unit (surrogates too) on its own. */
    static byte[] modifiedUtf8(String s) {
        ByteArrayOutputStream out = new ByteArrayOutputStream(s.length() + 8);
        for (int i = 0; i < s.length(); i++) {
            char c = s.charAt(i);
            if (c >= 0x0001 && c <= 0x007F) {
                out.write(c);
            } else if (c <= 0x07FF) {
                out.write(0xC0 | (c >> 6));
                out.write(0x80 | (c & 0x3F));
            } else {
                out.write(0xE0 | (c >> 12));
                out.write(0x80 | ((c >> 6) & 0x3F));
                out.write(0x80 | (c & 0x3F));
            }
        }
        return out.toByteArray();
    }
}
