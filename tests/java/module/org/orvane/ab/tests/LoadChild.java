package org.orvane.ab.tests;

import org.orvane.ab.NativeLibrary;

/**
 * A JVM of its own that loads the native library as an application would,
 * and prints "loaded <file>" or "failed <message>" on standard output.
 * With the argument "wait-for-stdin" it first waits for a line on standard
 * input, so that several such JVMs can be let go at the same moment.
 */
public final class LoadChild {
    private LoadChild() {}

    public static void main(String[] args) throws Exception {
        if (args.length > 0 && args[0].equals("wait-for-stdin")) System.in.read();
        try {
            System.out.println("loaded " + NativeLibrary.load());
        } catch (UnsatisfiedLinkError e) {
            System.out.println("failed " + e.getMessage());
        }
    }
}
