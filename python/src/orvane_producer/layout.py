"""Which pixels a tile holds.

The picture is W x H pixels (multiples of 16) held as 16 x 16 tiles: tile t
covers x = 16 * (t mod (W / 16)) and the 15 columns right of it, and
y = 16 * (t div (W / 16)) and the 15 rows above it, with y counted upwards
from the bottom row, so tile 0 is the bottom-left tile. A renderer whose rows
run downwards passes row_order=TOP_DOWN (the default in this package, as
numpy images are kept) and the functions convert. Inside a tile, pixel (x, y)
of the tile is element spread(x) | spread(y) << 1 of its 256 elements (Z or
Morton order, spread(v) moving bit i of v to bit 2i).
"""

import ctypes

import numpy as np

from ._library import TILE_EDGE, library
from .errors import check

__all__ = ["BOTTOM_UP", "TOP_DOWN", "tile_count", "all_tiles", "tile_area", "tile_at", "in_tile_element"]

# Which way a buffer's rows run.
BOTTOM_UP = 0  # row 0 is the bottom row of the picture
TOP_DOWN = 1  # row 0 is the top row, as in numpy images and most renderers


def tile_count(width, height):
    return (width // TILE_EDGE) * (height // TILE_EDGE)


def all_tiles(width, height):
    """Every tile of the picture, 0 .. tile_count - 1, as int32."""
    return np.arange(tile_count(width, height), dtype=np.int32)


def tile_area(tile, width, height, row_order=TOP_DOWN):
    """(x, row) of the tile's first column and first row in `row_order`."""
    x, row = ctypes.c_int32(), ctypes.c_int32()
    check(library().orvane_producer_tile_area(tile, width, height, row_order, ctypes.byref(x), ctypes.byref(row)))
    return x.value, row.value


def tile_at(x, row, width, height, row_order=TOP_DOWN):
    """(tile, element): the tile holding the pixel (x, row) and the pixel's element in it."""
    tile, element = ctypes.c_int32(), ctypes.c_int32()
    check(library().orvane_producer_tile_at(x, row, width, height, row_order, ctypes.byref(tile),
                                            ctypes.byref(element)))
    return tile.value, element.value


def in_tile_element(x, y):
    """The element of pixel (x, y) of a tile, counted from its bottom-left pixel."""
    def spread(v):
        return sum(((v >> bit) & 1) << (2 * bit) for bit in range(4))
    return spread(x) | (spread(y) << 1)
