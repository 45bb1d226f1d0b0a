package org.orvane.ab;

import java.io.IOException;
import java.nio.file.Files;
import java.nio.file.Path;
import java.nio.file.attribute.BasicFileAttributes;
import java.nio.file.attribute.FileTime;
import java.util.Objects;

/**
 * A file the library is about to write, checked before the call and
 * verified after it, since the library reports nothing.
 *
 * <p>Before: the directory exists, is a directory and may be written, and
 * the path is not a directory. After: a file is there, it is not the one
 * that was there before (the library replaces dumps by renaming a new file
 * over the old one, and writes BMPs in place, so an existing file's
 * modification time is first set to the epoch, which any write moves), and
 * it has the expected length. When it is not, the reason is looked for: the
 * directory refusing a new file, or too little space.
 */
final class FileWrite {
    private static final FileTime MARK = FileTime.fromMillis(0);

    private final Path path;
    private final long expectedLength;
    private final boolean existedBefore;
    private final Object keyBefore;
    private final FileTime timeBefore;
    private final boolean marked;

    private FileWrite(Path path, long expectedLength) throws IOException {
        this.path = path;
        this.expectedLength = expectedLength;
        BasicFileAttributes before = attributes(path);
        existedBefore = before != null;
        keyBefore = before == null ? null : before.fileKey();
        timeBefore = before == null ? null : before.lastModifiedTime();
        boolean mark = false;
        if (before != null && before.isRegularFile()) {
            try {
                Files.setLastModifiedTime(path, MARK);
                mark = true;
            } catch (IOException e) {
                // Not ours to touch: only a changed file key can show the write.
            }
        }
        marked = mark;
    }

    /** Checks the target of a write of expectedLength bytes; ImageFileException when it cannot be written. */
    static FileWrite prepare(Path path, long expectedLength) throws IOException {
        Objects.requireNonNull(path, "path");
        Path absolute = path.toAbsolutePath();
        Path directory = absolute.getParent();
        if (directory == null || !Files.exists(directory)) {
            throw new ImageFileException(path, ImageFileException.Reason.NO_SUCH_DIRECTORY, String.valueOf(directory));
        }
        if (!Files.isDirectory(directory)) {
            throw new ImageFileException(path, ImageFileException.Reason.NOT_A_DIRECTORY, directory.toString());
        }
        if (Files.isDirectory(path)) {
            throw new ImageFileException(path, ImageFileException.Reason.IS_A_DIRECTORY, "");
        }
        if (!Files.isWritable(directory)) {
            throw new ImageFileException(path, ImageFileException.Reason.UNWRITABLE,
                    "the directory " + directory + " may not be written");
        }
        return new FileWrite(path, expectedLength);
    }

    /** After the library's call: ImageFileException unless the file was written whole. */
    void verify() throws IOException {
        BasicFileAttributes after = attributes(path);
        boolean written = after != null && after.isRegularFile() && (!existedBefore || changed(after));
        if (written && after.size() == expectedLength) return;
        if (!written) restoreTime();
        throw failure(written ? "it holds " + after.size() + " bytes, " + expectedLength + " were to be written"
                : "the library wrote no file");
    }

    /** Whether the file there now is not the one that was there before the call. */
    private boolean changed(BasicFileAttributes after) {
        boolean keyChanged = keyBefore != null && after.fileKey() != null && !after.fileKey().equals(keyBefore);
        boolean timeChanged = marked && !after.lastModifiedTime().equals(MARK);
        // With neither a file key nor a time of our own to compare, the length is all there is to go by.
        boolean cannotTell = keyBefore == null && !marked;
        return keyChanged || timeChanged || cannotTell;
    }

    private void restoreTime() {
        if (!marked) return;
        try {
            Files.setLastModifiedTime(path, timeBefore);
        } catch (IOException e) {
            // The old file stays with the epoch as its time.
        }
    }

    /** Why the write failed, as far as can be found. */
    private ImageFileException failure(String what) {
        Path directory = path.toAbsolutePath().getParent();
        if (Files.exists(path) && !Files.isWritable(path)) {
            return new ImageFileException(path, ImageFileException.Reason.UNWRITABLE,
                    what + "; the file there may not be written");
        }
        try {
            Path probe = Files.createTempFile(directory, ".orvane-probe", ".tmp");
            Files.delete(probe);
        } catch (IOException e) {
            return new ImageFileException(path, ImageFileException.Reason.UNWRITABLE,
                    what + "; a new file cannot be made there: " + e);
        }
        try {
            long usable = Files.getFileStore(directory).getUsableSpace();
            if (usable < expectedLength) {
                return new ImageFileException(path, ImageFileException.Reason.NO_SPACE,
                        what + "; " + usable + " bytes free, " + expectedLength + " needed");
            }
        } catch (IOException e) {
            // No figure for the space: the plain failure below.
        }
        return new ImageFileException(path, ImageFileException.Reason.FAILED, what);
    }

    private static BasicFileAttributes attributes(Path path) {
        try {
            return Files.readAttributes(path, BasicFileAttributes.class);
        } catch (IOException e) {
            return null;
        }
    }
}
