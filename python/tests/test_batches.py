"""Batches from numpy arrays, computed by the C library, against a plain
reference: sums in double precision over the samples in order, each mean
rounded once to float32."""

import numpy as np
import pytest

import orvane_producer as op


def reference_means(samples):
    """(rows, columns, S, K) -> colour (rows, columns, 4) and second moment (rows, columns)."""
    rows, columns, count, channels = samples.shape
    colour = np.zeros((rows, columns, 4), dtype=np.float64)
    moment = np.zeros((rows, columns), dtype=np.float64)
    for s in range(count):
        sample = samples[:, :, s, :].astype(np.float64)
        colour[:, :, :channels] = colour[:, :, :channels] + sample
        brightest = np.maximum(sample[..., 0], np.maximum(sample[..., 1], sample[..., 2]))
        moment = moment + brightest * brightest
    # A square beyond binary32's range rounds to infinity, as in the library.
    with np.errstate(over="ignore"):
        return (colour / count).astype(np.float32), (moment / count).astype(np.float32)


def picture_to_tiles(picture, tiles, row_order):
    """Per tile the pixels of a (rows, columns, ...) array in the in-tile order."""
    height, width = picture.shape[:2]
    out = np.zeros((len(tiles), 256) + picture.shape[2:], dtype=picture.dtype)
    for i, tile in enumerate(tiles):
        x0, row0 = op.tile_area(int(tile), width, height, row_order)
        for row in range(row0, row0 + 16):
            for x in range(x0, x0 + 16):
                at, element = op.tile_at(x, row, width, height, row_order)
                assert at == tile
                out[i, element] = picture[row, x]
    return out


def random_samples(seed, shape):
    rng = np.random.default_rng(seed)
    samples = rng.standard_normal(shape).astype(np.float32) * np.float32(3)
    # Values a renderer produces that make rounding matter.
    samples.reshape(-1)[:7] = [0.0, -0.0, 1e-38, 3.4e38, -3.4e38, 1.0 / 3.0, 65504.0]
    return samples


@pytest.mark.parametrize("row_order", [op.TOP_DOWN, op.BOTTOM_UP])
@pytest.mark.parametrize("channels", [3, 4])
def test_reduce_samples_gives_the_reference_means_in_the_in_tile_order(row_order, channels):
    samples = random_samples(channels * 10 + row_order, (32, 48, 5, channels))
    tiles = np.array([5, 0, 3], dtype=np.int32)
    batch = op.reduce_samples(samples, tiles, row_order=row_order)
    colour, moment = reference_means(samples)
    assert batch.samples_per_pixel == 5
    assert list(batch.tiles) == [5, 0, 3]
    np.testing.assert_array_equal(batch.color, picture_to_tiles(colour, tiles, row_order))
    np.testing.assert_array_equal(batch.second_moment, picture_to_tiles(moment, tiles, row_order))


def test_frame_major_samples_and_one_tile_alone_give_the_same_batch():
    samples = random_samples(7, (16, 32, 3, 4))  # pixel-major: two tiles
    whole = op.reduce_samples(samples)
    frames = op.reduce_samples(np.transpose(samples, (2, 0, 1, 3)), sample_order=op.FRAME_MAJOR)
    np.testing.assert_array_equal(frames.color, whole.color)
    np.testing.assert_array_equal(frames.second_moment, whole.second_moment)
    alone = op.reduce_tile_samples(samples[:, 16:32], tile=1)
    np.testing.assert_array_equal(alone.color[0], whole.color[1])
    np.testing.assert_array_equal(alone.second_moment[0], whole.second_moment[1])


def test_gather_means_places_each_pixel_at_its_element():
    height, width = 32, 16
    colour = np.arange(height * width * 4, dtype=np.float32).reshape(height, width, 4)
    moment = np.arange(height * width, dtype=np.float32).reshape(height, width) + np.float32(0.5)
    batch = op.gather_means(colour, moment, samples_per_pixel=9)
    assert batch.samples_per_pixel == 9
    # Top-down rows: tile 0 is the bottom tile, rows 16 .. 31; its element 0
    # is the bottom-left pixel, row 31; element 1 the pixel right of it,
    # element 2 the one above.
    np.testing.assert_array_equal(batch.color[0, 0], colour[31, 0])
    np.testing.assert_array_equal(batch.color[0, 1], colour[31, 1])
    np.testing.assert_array_equal(batch.color[0, 2], colour[30, 0])
    assert batch.second_moment[1, 255] == moment[0, 15]
    assert op.in_tile_element(5, 2) == 25


@pytest.mark.parametrize("call, result, mentioned", [
    (lambda: op.reduce_samples(np.zeros((16, 24, 1, 3), np.float32)), op.Result.LAYOUT_INVALID, "24 x 16"),
    (lambda: op.reduce_samples(np.zeros((16, 16, 1, 5), np.float32)), op.Result.LAYOUT_INVALID, "channels 5"),
    (lambda: op.reduce_samples(np.zeros((16, 16, 1, 3), np.float32), [1]), op.Result.TILE_OUT_OF_RANGE, ""),
    (lambda: op.tile_area(8, 64, 32), op.Result.TILE_OUT_OF_RANGE, "tile 8 of 8"),
    (lambda: op.tile_at(0, 32, 64, 32), op.Result.INVALID_ARGUMENT, "(0, 32)"),
])
def test_failures_raise_with_the_librarys_result_and_message(call, result, mentioned):
    with pytest.raises(op.ProducerError) as raised:
        call()
    assert raised.value.result == result
    assert mentioned in str(raised.value)


def test_the_package_is_the_libraries_version():
    assert op.library_version() == op.__version__


def test_the_package_comes_from_where_pip_installed_it():
    assert "site-packages" in op.__file__
