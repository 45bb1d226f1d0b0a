"""Batches made from a renderer's numpy arrays.

A batch holds, for every tile it delivers, per pixel the mean colour of the
batch's samples (red, green, blue and a fourth value carried along, 0 when
the samples have three channels) and the second moment: the mean of the
square of each sample's largest channel, max(r, g, b). Sums run in double
precision over the samples in their order, each mean rounded once to
float32, by the C library.
"""

import ctypes
from dataclasses import dataclass

import numpy as np

from ._library import TILE_ELEMENTS, SampleLayout, library
from .errors import check
from .layout import TOP_DOWN, all_tiles

__all__ = ["Batch", "PIXEL_MAJOR", "FRAME_MAJOR", "reduce_samples", "reduce_tile_samples", "gather_means"]

# How a samples array is laid out (its axes).
PIXEL_MAJOR = 0  # (rows, columns, samples, channels)
FRAME_MAJOR = 1  # (samples, rows, columns, channels)

_f32 = ctypes.POINTER(ctypes.c_float)
_i32 = ctypes.POINTER(ctypes.c_int32)


@dataclass
class Batch:
    """One batch: `tiles` (k,) int32, `color` (k, 256, 4) and `second_moment`
    (k, 256) float32 in the in-tile order, `samples_per_pixel` samples."""

    samples_per_pixel: int
    tiles: np.ndarray
    color: np.ndarray
    second_moment: np.ndarray

    @classmethod
    def from_arrays(cls, samples_per_pixel, tiles, color, second_moment):
        tiles = np.ascontiguousarray(tiles, dtype=np.int32).reshape(-1)
        color = np.ascontiguousarray(color, dtype=np.float32).reshape(len(tiles), TILE_ELEMENTS, 4)
        second_moment = np.ascontiguousarray(second_moment, dtype=np.float32).reshape(len(tiles), TILE_ELEMENTS)
        return cls(int(samples_per_pixel), tiles, color, second_moment)


def _outputs(count):
    return (np.zeros((count, TILE_ELEMENTS, 4), dtype=np.float32),
            np.zeros((count, TILE_ELEMENTS), dtype=np.float32))


def _tiles(tiles, width, height):
    return all_tiles(width, height) if tiles is None else np.ascontiguousarray(tiles, dtype=np.int32).reshape(-1)


def _samples_array(samples, sample_order):
    samples = np.ascontiguousarray(samples, dtype=np.float32)
    if samples.ndim != 4:
        raise ValueError("samples must have four axes, (rows, columns, samples, channels) or "
                         "(samples, rows, columns, channels); it has shape %s" % (samples.shape,))
    if sample_order == PIXEL_MAJOR:
        rows, columns, count, channels = samples.shape
    elif sample_order == FRAME_MAJOR:
        count, rows, columns, channels = samples.shape
    else:
        raise ValueError("sample_order must be PIXEL_MAJOR or FRAME_MAJOR, not %r" % (sample_order,))
    return samples, rows, columns, count, channels


def reduce_samples(samples, tiles=None, row_order=TOP_DOWN, sample_order=PIXEL_MAJOR):
    """The batch of `tiles` (default: all) from a whole picture's samples."""
    samples, height, width, count, channels = _samples_array(samples, sample_order)
    tiles = _tiles(tiles, width, height)
    color, moment = _outputs(len(tiles))
    layout = SampleLayout(count, channels, sample_order, row_order)
    check(library().orvane_producer_reduce_samples(
        samples.ctypes.data_as(_f32), samples.size, width, height, ctypes.byref(layout), tiles.ctypes.data_as(_i32),
        len(tiles), color.ctypes.data_as(_f32), moment.ctypes.data_as(_f32)))
    return Batch(count, tiles, color, moment)


def reduce_tile_samples(samples, tile, row_order=TOP_DOWN, sample_order=PIXEL_MAJOR):
    """The batch of one tile from that tile's 16 x 16 pixels of samples."""
    samples, _, _, count, channels = _samples_array(samples, sample_order)
    color, moment = _outputs(1)
    layout = SampleLayout(count, channels, sample_order, row_order)
    check(library().orvane_producer_reduce_tile_samples(
        samples.ctypes.data_as(_f32), samples.size, ctypes.byref(layout), color.ctypes.data_as(_f32),
        moment.ctypes.data_as(_f32)))
    return Batch(count, np.array([tile], dtype=np.int32), color, moment)


def gather_means(color, second_moment, samples_per_pixel, tiles=None, row_order=TOP_DOWN):
    """The batch of `tiles` from per-pixel means the renderer kept itself:
    `color` (rows, columns, 3 or 4) and `second_moment` (rows, columns)."""
    color = np.ascontiguousarray(color, dtype=np.float32)
    second_moment = np.ascontiguousarray(second_moment, dtype=np.float32)
    if color.ndim != 3:
        raise ValueError("color must have the shape (rows, columns, channels), not %s" % (color.shape,))
    height, width, channels = color.shape
    tiles = _tiles(tiles, width, height)
    color_out, moment_out = _outputs(len(tiles))
    check(library().orvane_producer_gather_means(
        color.ctypes.data_as(_f32), color.size, second_moment.ctypes.data_as(_f32), second_moment.size, width, height,
        channels, row_order, tiles.ctypes.data_as(_i32), len(tiles), color_out.ctypes.data_as(_f32),
        moment_out.ctypes.data_as(_f32)))
    return Batch(int(samples_per_pixel), tiles, color_out, moment_out)
