package org.orvane.ab.tests;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertFalse;
import static org.junit.jupiter.api.Assertions.assertThrows;
import static org.junit.jupiter.api.Assertions.assertTrue;

import java.io.IOException;
import java.nio.charset.StandardCharsets;
import java.nio.file.Path;
import java.time.Duration;
import java.util.List;
import java.util.Optional;
import java.util.concurrent.CompletableFuture;
import java.util.concurrent.ExecutionException;
import java.util.concurrent.TimeUnit;
import java.util.concurrent.TimeoutException;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.api.io.TempDir;
import org.junit.jupiter.params.ParameterizedTest;
import org.junit.jupiter.params.provider.CsvSource;
import org.orvane.ab.ABSession;
import org.orvane.ab.ConvergenceParameters;
import org.orvane.ab.ImageBLock;
import org.orvane.ab.ImageState;
import org.orvane.ab.SharedImageNames;
import org.orvane.ab.TileRecord;

/** Sessions, B's lock and the union through the packaged API, on the real library in this JVM. */
class SessionTest {
    @TempDir
    Path dir;

    @Test
    void createdImagesStartEmptyAndAnAttachSeesThem() throws Exception {
        SharedImageNames names = TestImages.freshNames();
        try (ABSession session = ABSession.create(64, 32, names)) {
            assertEquals(64, session.width());
            assertEquals(32, session.height());
            ImageState state = session.stateOfA(Duration.ofSeconds(5));
            assertEquals(8, state.tileCount());
            assertTrue(state.isEmpty());
            assertEquals(0f, state.progress());
            assertEquals(new TileRecord(0, false, 0, 100f), state.tile(7));
            try (ImageBLock b = session.lockB(Duration.ofSeconds(5))) {
                assertTrue(b.imageBIsEmpty());
            }
        }
    }

    @Test
    void aSecondSessionIsRefusedNamingTheOpenOne() throws Exception {
        SharedImageNames first = TestImages.freshNames();
        SharedImageNames second = TestImages.freshNames();
        try (ABSession session = ABSession.create(16, 16, first)) {
            IllegalStateException create = assertThrows(IllegalStateException.class,
                    () -> ABSession.create(16, 16, second));
            assertTrue(create.getMessage().contains(first.mappingA()), create.getMessage());
            IllegalStateException attach = assertThrows(IllegalStateException.class, () -> ABSession.attach(first));
            assertTrue(attach.getMessage().contains(first.mutexB()), attach.getMessage());
            // The open session is untouched by the refusals.
            assertEquals(16, session.stateOfA(Duration.ofSeconds(5)).width());
        }
        // Once closed, the next one opens.
        try (ABSession session = ABSession.create(16, 16, second)) {
            assertEquals(1, session.stateOfA(Duration.ofSeconds(5)).tileCount());
        }
    }

    @Test
    void anotherProcessAttachesToTheImagesAndFoldsIntoTheSameA() throws Exception {
        String base = "orvaneTest." + System.getProperty("orvane.nameTag", "untagged") + "."
                + ProcessHandle.current().pid() + ".attach";
        SharedImageNames names = SharedImageNames.from(base);
        Path batch = new TestImages.Dump(32, 16).isEmpty(0).tile(0, 0, 0, 16, 0f).tile(1, 1, 0, 16, 0f)
                .write(dir.resolve("batch.dump"));
        try (ABSession session = ABSession.create(32, 16, names)) {
            try (ImageBLock b = session.lockB(Duration.ofSeconds(5))) {
                b.loadToB(batch);
                assertEquals(32f / 512f, b.union(new ConvergenceParameters(0.05f, 256, 256)));
                b.loadToB(batch);
            }
            List<String> command = List.of(Path.of(System.getProperty("java.home"), "bin", "java").toString(),
                    "-Dorvane.ab.cacheDir=" + System.getProperty("orvane.ab.cacheDir"),
                    "-cp", System.getProperty("orvane.moduleClasspath"), AttachChild.class.getName(),
                    base, "0.05", "256", "256");
            Process child = new ProcessBuilder(command).redirectError(ProcessBuilder.Redirect.INHERIT).start();
            String out = new String(child.getInputStream().readAllBytes(), StandardCharsets.UTF_8);
            assertTrue(child.waitFor(60, TimeUnit.SECONDS));
            assertEquals(0, child.exitValue(), out);
            assertEquals(List.of("32 16 0.0625 16", "0.125"), out.lines().toList());
            // The child's union went into this process's A.
            ImageState state = session.stateOfA(Duration.ofSeconds(5));
            assertEquals(0.125f, state.progress());
            assertEquals(32, state.tile(1).samples());
        }
    }

    @Test
    void attachingToNamesNobodyMadeFailsAndLeavesNoSessionOpen() throws Exception {
        SharedImageNames nobody = TestImages.freshNames();
        IOException e = assertThrows(IOException.class, () -> ABSession.attach(nobody));
        assertTrue(e.getMessage().contains(nobody.mappingA()), e.getMessage());
        try (ABSession session = ABSession.create(16, 16, TestImages.freshNames())) {
            assertFalse(session.toString().isEmpty());
        }
    }

    @Test
    void sizesOutsideTheImageModelAreRefusedBeforeTheLibraryIsCalled() {
        for (int[] size : new int[][] {{0, 16}, {16, -16}, {17, 16}, {16, 40}, {65536, 65536}}) {
            assertThrows(IllegalArgumentException.class,
                    () -> ABSession.create(size[0], size[1], TestImages.freshNames()).close());
        }
    }

    @Test
    void bIsLockedAgainstOtherThreadsUntilClosedOnItsOwnThread() throws Exception {
        try (ABSession session = ABSession.create(16, 16, TestImages.freshNames())) {
            ImageBLock held = session.lockB(Duration.ofSeconds(5));
            long start = System.nanoTime();
            Optional<ImageBLock> other = CompletableFuture.supplyAsync(
                    () -> session.tryLockB(Duration.ofMillis(200))).get();
            assertTrue(other.isEmpty());
            assertTrue(System.nanoTime() - start >= 150_000_000L, "the wait lasted about its timeout");
            ExecutionException timeout = assertThrows(ExecutionException.class, () -> CompletableFuture.supplyAsync(
                    () -> {
                        try {
                            return session.lockB(Duration.ZERO);
                        } catch (TimeoutException e) {
                            throw new IllegalStateException(e);
                        }
                    }).get());
            assertTrue(timeout.getCause().getCause() instanceof TimeoutException);
            assertTrue(timeout.getCause().getCause().getMessage().contains(session.names().mutexB()));

            // Only the taking thread may release it, and the session will not close under another's lock.
            ExecutionException wrongThread = assertThrows(ExecutionException.class,
                    () -> CompletableFuture.runAsync(held::close).get());
            assertTrue(wrongThread.getCause() instanceof IllegalStateException);
            held.close();
            held.close();
            assertThrows(IllegalStateException.class, held::imageBIsEmpty);

            Optional<ImageBLock> now = CompletableFuture.supplyAsync(() -> {
                Optional<ImageBLock> lock = session.tryLockB(Duration.ofSeconds(5));
                lock.ifPresent(ImageBLock::close);
                return lock;
            }).get();
            assertTrue(now.isPresent());
            assertThrows(IllegalArgumentException.class, () -> session.lockB(Duration.ofMillis(-1)));
        }
    }

    @Test
    void aSessionDoesNotCloseWhileAnotherThreadHoldsB() throws Exception {
        ABSession session = ABSession.create(16, 16, TestImages.freshNames());
        CompletableFuture<Void> release = new CompletableFuture<>();
        CompletableFuture<Void> holder = CompletableFuture.runAsync(() -> {
            try (ImageBLock b = session.lockB(Duration.ofSeconds(5))) {
                assertTrue(b.imageBIsEmpty());
                release.get();
            } catch (Exception e) {
                throw new IllegalStateException(e);
            }
        });
        while (session.tryLockB(Duration.ZERO).map(lock -> {
            lock.close();
            return true;
        }).orElse(false)) {
            Thread.onSpinWait();
        }
        IllegalStateException e = assertThrows(IllegalStateException.class, session::close);
        assertTrue(e.getMessage().contains("holds B's lock"), e.getMessage());
        release.complete(null);
        holder.get();
        session.close();
        assertThrows(IllegalStateException.class, () -> session.lockB(Duration.ZERO));
    }

    @ParameterizedTest(name = "threshold {0}, min {1}, max {2}")
    @CsvSource({"NaN, 1, 2", "-0.5, 1, 2", "-Infinity, 1, 2", "0.05, 3, 2", "0.05, 0, 0", "0.05, 0, -5",
                "0.05, -1, 2", "0.1, -5, 0"})
    void invalidConvergenceParametersAreRefused(float threshold, int min, int max) {
        IllegalArgumentException e = assertThrows(IllegalArgumentException.class,
                () -> new ConvergenceParameters(threshold, min, max));
        assertFalse(e.getMessage().isEmpty());
    }

    @ParameterizedTest(name = "threshold {0}, min {1}, max {2}")
    @CsvSource({"0, 0, 1", "0.05, 16, 16", "Infinity, 1, 1024", "-0.0, 0, 1"})
    void validConvergenceParametersAreKept(float threshold, int min, int max) {
        ConvergenceParameters parameters = new ConvergenceParameters(threshold, min, max);
        assertEquals(min, parameters.minSamples());
        assertEquals(max, parameters.maxSamples());
    }

    @Test
    void aUnionFoldsTheLoadedBatchAndReturnsTheProgress() throws Exception {
        try (ABSession session = ABSession.create(32, 16, TestImages.freshNames())) {
            // Tile 0 with 64 samples of a converged grey, tile 1 untouched.
            TestImages.Dump batch = new TestImages.Dump(32, 16).isEmpty(0).tile(0, 0, 0, 64, 0f).tile(1, 1, 0, 0, 0f);
            for (int y = 0; y < 16; y++) {
                for (int x = 0; x < 16; x++) batch.color(x, y, 0.5f, 0.25f, 0.125f).secondMoment(x, y, 0.25f);
            }
            Path dump = batch.write(dir.resolve("batch.dump"));
            float progress;
            try (ImageBLock b = session.lockB(Duration.ofSeconds(5))) {
                b.loadToB(dump);
                assertFalse(b.imageBIsEmpty());
                progress = b.union(new ConvergenceParameters(0.05f, 128, 256));
                assertTrue(b.imageBIsEmpty());
            }
            assertEquals(64f / 512f, progress);
            ImageState state = session.stateOfA(Duration.ofSeconds(5));
            assertEquals(progress, state.progress());
            assertEquals(new TileRecord(0, false, 64, 0f), state.tile(0));
            assertEquals(64, state.tile(1).samples() + state.tile(0).samples());
            assertEquals(64L * 256, state.pixelSamples());

            // A finished tile counts in full: min 64 lets tile 0 finish at score 0.
            try (ImageBLock b = session.lockB(Duration.ofSeconds(5))) {
                b.loadToB(new TestImages.Dump(32, 16).isEmpty(0).write(dir.resolve("empty.dump")));
                assertEquals(0.5f, b.union(new ConvergenceParameters(0.05f, 64, 256)));
            }
            assertTrue(session.stateOfA(Duration.ofSeconds(5)).tile(0).finished());
            assertEquals(1, session.stateOfA(Duration.ofSeconds(5)).finishedTiles());

            session.clearA();
            assertEquals(0f, session.stateOfA(Duration.ofSeconds(5)).progress());
        }
    }

    @Test
    void aProgressThatCannotBeCountedIsRefused() throws Exception {
        try (ABSession session = ABSession.create(256, 256, TestImages.freshNames())) {
            ImageBLock b = session.lockB(Duration.ofSeconds(5));
            assertThrows(IllegalArgumentException.class,
                    () -> b.union(new ConvergenceParameters(0.05f, 1, Integer.MAX_VALUE / 100)));
            b.close();
        }
    }
}
