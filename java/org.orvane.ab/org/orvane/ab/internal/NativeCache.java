package org.orvane.ab.internal;

import java.io.IOException;
import java.nio.file.AtomicMoveNotSupportedException;
import java.nio.file.FileAlreadyExistsException;
import java.nio.file.FileSystemException;
import java.nio.file.Files;
import java.nio.file.LinkOption;
import java.nio.file.Path;
import java.nio.file.StandardCopyOption;
import java.nio.file.attribute.FileAttribute;
import java.nio.file.attribute.PosixFileAttributes;
import java.nio.file.attribute.PosixFilePermission;
import java.nio.file.attribute.PosixFilePermissions;
import java.security.MessageDigest;
import java.security.NoSuchAlgorithmException;
import java.util.HexFormat;
import java.util.OptionalLong;
import java.util.Set;

/**
 * The per-user cache the bundled native library is extracted into:
 * {@code <root>/<sha-256 of the library>/<file name>}.
 *
 * The file is loaded from where nobody but this user can change it: on
 * POSIX systems the root and the directory named by the hash are made 0700,
 * and any directory or file found there that belongs to someone else, or
 * that others could write, is refused; a root whose parent others can write
 * (without the sticky bit that /tmp has) is refused too, since they could
 * rename it away. So a hostile /tmp cannot swap the library between its
 * check and its load.
 *
 * Two JVMs may extract at the same time: each writes a temporary file of its
 * own beside the final name and renames it into place atomically, and the
 * content of the final file is checked against the hash before it is used.
 * A file already there with the right content is used as it is, so each
 * version is extracted once.
 */
final class NativeCache {
    private static final Set<PosixFilePermission> OWNER_ONLY = PosixFilePermissions.fromString("rwx------");

    private final Path root;
    private final boolean posix;
    private final OptionalLong uid;

    NativeCache(Path root) {
        this.root = root.toAbsolutePath().normalize();
        Path existing = this.root;
        while (existing != null && !Files.exists(existing)) existing = existing.getParent();
        this.posix = existing != null
                && existing.getFileSystem().supportedFileAttributeViews().contains("posix");
        this.uid = Platform.effectiveUid();
    }

    Path root() {
        return root;
    }

    /** The file holding content under fileName, extracted if needed; checked against the content's hash. */
    Path extract(byte[] content, String fileName) throws IOException {
        String hash = sha256(content);
        Path parent = root.getParent();
        if (parent != null) {
            Files.createDirectories(parent);
            checkParent(parent);
        }
        privateDirectory(root);
        Path directory = privateDirectory(root.resolve(hash));
        Path target = directory.resolve(fileName);

        if (holds(target, hash)) return target;
        // A file there with other content (an interrupted extraction of an
        // older JVM, or damage) is replaced.
        Path temporary = Files.createTempFile(directory, fileName + ".", ".tmp", ownerOnlyAttribute());
        try {
            Files.write(temporary, content);
            try {
                Files.move(temporary, target, StandardCopyOption.ATOMIC_MOVE, StandardCopyOption.REPLACE_EXISTING);
            } catch (AtomicMoveNotSupportedException e) {
                // Without an atomic rename another JVM could load a half-written file.
                throw e;
            } catch (FileSystemException e) {
                // On Windows a library that another JVM has loaded cannot be
                // replaced; it is fine if that one is complete.
                if (!holds(target, hash)) throw e;
            }
        } finally {
            Files.deleteIfExists(temporary);
        }
        if (!holds(target, hash)) {
            throw new IOException(target + " does not hold the bundled library after extraction");
        }
        return target;
    }

    /** Whether the file is ours, private, a regular file (not a link) and holds content of that hash. */
    private boolean holds(Path file, String hash) throws IOException {
        if (!Files.isRegularFile(file, LinkOption.NOFOLLOW_LINKS)) {
            if (Files.exists(file, LinkOption.NOFOLLOW_LINKS)) Files.delete(file);
            return false;
        }
        if (posix && !isPrivate(file)) {
            Files.delete(file);
            return false;
        }
        return sha256(Files.readAllBytes(file)).equals(hash);
    }

    /** The directory, created 0700 if missing; refused when it belongs to someone else or others may use it. */
    private Path privateDirectory(Path directory) throws IOException {
        try {
            Files.createDirectory(directory, ownerOnlyAttribute());
        } catch (FileAlreadyExistsException e) {
            // Made earlier, or by another JVM just now: checked below like any other.
        }
        if (!Files.isDirectory(directory, LinkOption.NOFOLLOW_LINKS)) {
            throw new IOException(directory + " is not a directory");
        }
        if (posix && !isPrivate(directory)) {
            throw new IOException(directory + " is not private to this user (owner "
                    + owner(directory) + ", permissions "
                    + PosixFilePermissions.toString(posixAttributes(directory).permissions())
                    + "); refusing to load a library from it");
        }
        return directory;
    }

    /** The root's parent may belong to anyone, but others must not be able to rename entries in it. */
    private void checkParent(Path parent) throws IOException {
        if (!posix) return;
        PosixFileAttributes attributes = posixAttributes(parent);
        Set<PosixFilePermission> permissions = attributes.permissions();
        boolean othersMayWrite = permissions.contains(PosixFilePermission.GROUP_WRITE)
                || permissions.contains(PosixFilePermission.OTHERS_WRITE);
        if (othersMayWrite && !isSticky(parent)) {
            throw new IOException(parent + " may be written by other users and has no sticky bit; "
                    + "refusing to keep a library in it");
        }
    }

    private boolean isPrivate(Path path) throws IOException {
        PosixFileAttributes attributes = posixAttributes(path);
        for (PosixFilePermission permission : attributes.permissions()) {
            String name = permission.name();
            if (name.startsWith("GROUP") || name.startsWith("OTHERS")) return false;
        }
        return uid.isEmpty() || owner(path) == uid.getAsLong();
    }

    private static PosixFileAttributes posixAttributes(Path path) throws IOException {
        return Files.readAttributes(path, PosixFileAttributes.class, LinkOption.NOFOLLOW_LINKS);
    }

    private long owner(Path path) throws IOException {
        Object value = Files.getAttribute(path, "unix:uid", LinkOption.NOFOLLOW_LINKS);
        return ((Number) value).longValue();
    }

    private static boolean isSticky(Path path) throws IOException {
        Object mode = Files.getAttribute(path, "unix:mode", LinkOption.NOFOLLOW_LINKS);
        return (((Number) mode).intValue() & 01000) != 0;
    }

    private FileAttribute<?>[] ownerOnlyAttribute() {
        return posix ? new FileAttribute<?>[] {PosixFilePermissions.asFileAttribute(OWNER_ONLY)}
                : new FileAttribute<?>[0];
    }

    static String sha256(byte[] content) {
        try {
            return HexFormat.of().formatHex(MessageDigest.getInstance("SHA-256").digest(content));
        } catch (NoSuchAlgorithmException e) {
            // Every Java platform must provide SHA-256.
            throw new IllegalStateException(e);
        }
    }

    @Override
    public String toString() {
        return root.toString();
    }
}
