package org.orvane.ab.internal;

import java.io.IOException;
import java.nio.file.Files;
import java.nio.file.Path;
import java.util.Locale;
import java.util.OptionalLong;

/** Which operating system and processor this JVM runs on, and who it runs as. */
public final class Platform {
    private Platform() {}

    /** The platform the bundled natives are filed under, e.g. "linux-x86_64" or "windows-x86_64". */
    public static String id() {
        return operatingSystem() + "-" + architecture();
    }

    /** True on Linux. */
    public static boolean isLinux() {
        return operatingSystem().equals("linux");
    }

    /** True on Windows. */
    public static boolean isWindows() {
        return operatingSystem().equals("windows");
    }

    static String operatingSystem() {
        String name = System.getProperty("os.name", "").toLowerCase(Locale.ROOT);
        if (name.startsWith("linux")) return "linux";
        if (name.startsWith("windows")) return "windows";
        if (name.startsWith("mac") || name.startsWith("darwin")) return "macos";
        return name.replaceAll("[^a-z0-9]+", "");
    }

    static String architecture() {
        String arch = System.getProperty("os.arch", "").toLowerCase(Locale.ROOT);
        switch (arch) {
            case "amd64":
            case "x86_64":
            case "x64":
                return "x86_64";
            case "aarch64":
            case "arm64":
                return "aarch64";
            default:
                return arch.replaceAll("[^a-z0-9_]+", "");
        }
    }

    /**
     * The effective user id of this process on Linux, from the second field
     * of the "Uid:" line of /proc/self/status (real, effective, saved, file
     * system); empty where there is no such file.
     */
    public static OptionalLong effectiveUid() {
        Path status = Path.of("/proc/self/status");
        try {
            for (String line : Files.readAllLines(status)) {
                if (!line.startsWith("Uid:")) continue;
                String[] fields = line.substring(4).trim().split("\\s+");
                if (fields.length >= 2) return OptionalLong.of(Long.parseLong(fields[1]));
            }
        } catch (IOException | RuntimeException e) {
            // No /proc: not Linux, or a sandbox without it.
        }
        return OptionalLong.empty();
    }
}
