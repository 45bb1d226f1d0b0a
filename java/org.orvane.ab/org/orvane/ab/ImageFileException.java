package org.orvane.ab;

import java.io.IOException;
import java.nio.file.Path;
import java.util.Objects;

/**
 * A dump or BMP file that was not written, not loaded or not read, with the
 * file and the reason. The message reads "path: reason (detail)".
 *
 * <p>The library itself reports no reasons; they are found in Java, by
 * checking what can be checked before the library is called (the directory,
 * the dump's size field and header) and what it left behind afterwards (the
 * file written, its length).
 */
public final class ImageFileException extends IOException {
    private static final long serialVersionUID = 1L;

    /** Why a file was not written, loaded or read. */
    public enum Reason {
        /** The file does not exist. */
        MISSING("no such file"),
        /** The directory the file is to go in does not exist. */
        NO_SUCH_DIRECTORY("no such directory"),
        /** A path that should be a directory names something else. */
        NOT_A_DIRECTORY("not a directory"),
        /** The path names a directory where a file was meant. */
        IS_A_DIRECTORY("is a directory"),
        /** The file or its directory may not be read. */
        UNREADABLE("unreadable"),
        /** The file or its directory may not be written. */
        UNWRITABLE("unwritable"),
        /** The file system has too little space for the file. */
        NO_SPACE("no space left"),
        /** The dump holds fewer bytes than its size field, or than the size field itself. */
        TOO_SHORT("too short"),
        /** The dump's image is of another size than the image it is meant for. */
        WRONG_SIZE("wrong size"),
        /** The dump's header holds dimensions that do not fit its size field. */
        MALFORMED("malformed header"),
        /** The image has more pixels than a Java array holds. */
        TOO_LARGE("too large for Java arrays"),
        /** The library did not write or load the file, for no reason that could be found. */
        FAILED("not done");

        private final String phrase;

        Reason(String phrase) {
            this.phrase = phrase;
        }

        /**
         * The reason as it appears in messages.
         *
         * @return a short phrase such as "no such file"
         */
        public String phrase() {
            return phrase;
        }
    }

    /** The file. */
    private final transient Path path;
    /** Why. */
    private final Reason reason;

    /**
     * A failure of the file at path.
     *
     * @param path   the file
     * @param reason why
     * @param detail what was found, e.g. "holds 12 bytes"; may be empty
     */
    public ImageFileException(Path path, Reason reason, String detail) {
        super(message(path, reason, detail));
        this.path = Objects.requireNonNull(path, "path");
        this.reason = Objects.requireNonNull(reason, "reason");
    }

    private static String message(Path path, Reason reason, String detail) {
        String text = path + ": " + reason.phrase();
        return detail == null || detail.isEmpty() ? text : text + " (" + detail + ")";
    }

    /**
     * The file that failed.
     *
     * @return the path as it was given
     */
    public Path path() {
        return path;
    }

    /**
     * Why it failed.
     *
     * @return the reason
     */
    public Reason reason() {
        return reason;
    }
}
