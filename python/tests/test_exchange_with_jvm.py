"""A Python producer and a real Java side (a JVM running the JNI library):
A must hold exactly the sample-weighted means of the batches delivered and
exactly their sample counts."""

import numpy as np
import pytest

import orvane_producer as op

WIDTH, HEIGHT = 64, 32  # 4 x 2 tiles
NEVER_FINISHED = 1_000_000


def expected_accumulation(batches, tile_count):
    """A after folding `batches` into a cleared A, binary32 step by step as
    the union computes: weights n_A / n and n_B / n, then w_A * A + w_B * B
    per colour channel and w_B * B + w_A * A for the second moment."""
    colour = np.zeros((tile_count, 256, 4), dtype=np.float32)
    moment = np.zeros((tile_count, 256), dtype=np.float32)
    samples = np.zeros(tile_count, dtype=np.int64)
    for batch in batches:
        for i, tile in enumerate(batch.tiles):
            n_a, n_b = samples[tile], batch.samples_per_pixel
            n = n_a + n_b
            w_a = np.float32(n_a) / np.float32(n)
            w_b = np.float32(n_b) / np.float32(n)
            colour[tile] = w_a * colour[tile] + w_b * batch.color[i]
            moment[tile] = w_b * batch.second_moment[i] + w_a * moment[tile]
            samples[tile] = n
    return colour, moment, samples


def test_a_holds_exactly_the_sample_weighted_means_of_the_delivered_batches(java_side, unique_names):
    plan = [  # (samples per pixel, tiles)
        (1, None),
        (3, [0, 2, 5]),
        (2, [7, 1]),
        (4, None),
        (1, [5]),
    ]
    java = java_side(WIDTH, HEIGHT, NEVER_FINISHED, NEVER_FINISHED, folds=len(plan))
    rng = np.random.default_rng(2024)
    batches = []
    with op.Producer.attach(unique_names[0], unique_names[1], unique_names[2], patience=10) as producer:
        assert (producer.width, producer.height, producer.tile_count) == (WIDTH, HEIGHT, 8)
        for samples_per_pixel, tiles in plan:
            # Rows top-down, as numpy pictures are; three channels.
            samples = rng.random((HEIGHT, WIDTH, samples_per_pixel, 3), dtype=np.float32) * np.float32(4)
            batch = op.reduce_samples(samples, tiles)
            receipt = producer.deliver(batch, consumption_timeout=60)
            assert list(receipt.delivered) == list(batch.tiles)
            assert len(receipt.dropped) == 0
            assert not receipt.recovered_abandoned_lock
            batches.append(batch)

        folds, progress, a = java.saved()
        assert folds == len(plan)
        status = producer.status()
        assert status.finished_count == 0
        assert status.progress == pytest.approx(progress)
    java.finish()

    colour, moment, samples = expected_accumulation(batches, 8)
    assert (a.width, a.height) == (WIDTH, HEIGHT)
    np.testing.assert_array_equal(a.samples, samples)  # exactly: 8, 7, 8, 5, 5, 9, 5, 7
    np.testing.assert_array_equal(a.record_index, np.arange(8))
    np.testing.assert_array_equal(a.finished, np.zeros(8))
    # Bit for bit, as the union's binary32 arithmetic leaves them.
    np.testing.assert_array_equal(a.color[:8 * 256].view(np.uint32), colour.reshape(-1, 4).view(np.uint32))
    np.testing.assert_array_equal(a.second_moment[:8 * 256].view(np.uint32), moment.reshape(-1).view(np.uint32))


def test_the_example_producer_renders_until_every_tile_is_finished(java_side, unique_names, run_example):
    # A tile finishes at exactly 12 samples: three batches of four.
    java = java_side(WIDTH, HEIGHT, 12, 12, folds=NEVER_FINISHED)
    finished = run_example(*unique_names, "--samples", "4", "--seed", "7")
    assert finished.returncode == 0, finished.stderr
    assert "delivered" in finished.stdout
    folds, progress, a = java.saved()
    java.finish()
    assert folds == 3
    assert progress == 1.0
    np.testing.assert_array_equal(a.samples, np.full(8, 12))
    np.testing.assert_array_equal(a.finished, np.full(8, -1))


def test_attaching_to_images_nobody_created_names_them(unique_names):
    with pytest.raises(op.ProducerError) as raised:
        op.Producer.attach("orvane-python-test-missing", unique_names[1], unique_names[2])
    assert raised.value.result == op.Result.IMAGE_A_UNAVAILABLE
    assert 'mapping "orvane-python-test-missing"' in str(raised.value)


def test_a_delivery_waiting_for_the_java_side_ends_on_a_stop_request_or_its_time_limit(java_side, unique_names):
    import threading

    java = java_side(WIDTH, HEIGHT, NEVER_FINISHED, NEVER_FINISHED, folds=1)
    batch = op.gather_means(np.full((HEIGHT, WIDTH, 3), 0.5, np.float32), np.full((HEIGHT, WIDTH), 0.25, np.float32),
                            samples_per_pixel=2)
    with op.Producer.attach(unique_names[0], unique_names[1], unique_names[2], patience=10) as producer:
        producer.deliver(batch)
        java.saved()  # folded; the Java side folds no more
        producer.deliver(batch)  # B was empty: written, and never consumed
        with pytest.raises(op.ProducerError) as raised:
            producer.deliver(batch, consumption_timeout=0.2)
        assert raised.value.result == op.Result.CONSUMPTION_TIMED_OUT
        assert "200 ms" in str(raised.value)

        stopper = threading.Timer(0.2, producer.request_stop)
        stopper.start()
        with pytest.raises(op.ProducerError) as raised:
            producer.deliver(batch, consumption_timeout=60)
        stopper.join()
        assert raised.value.result == op.Result.STOPPED
    java.finish()
