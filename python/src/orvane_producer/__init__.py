"""orvane_producer: feed a progressive render to a Java program through
OrvaneAB's shared images, from Python.

    import orvane_producer as op

    with op.Producer.attach("renderA", "renderB", "renderB.lock", patience=10) as producer:
        while True:
            status = producer.status()
            if status.progress >= 1.0:
                break
            samples = render(producer.width, producer.height, status.open_tiles)  # (rows, columns, S, 3 or 4)
            receipt = producer.deliver(op.reduce_samples(samples, status.open_tiles))

The arrays are numpy arrays with rows top-down (row 0 the top of the
picture) unless row_order=op.BOTTOM_UP says otherwise. Everything runs in
the C library liborvane-producer-c (found as _library.py describes); a
failure raises ProducerError, whose `result` is a Result.
"""

from ._library import TILE_EDGE, TILE_ELEMENTS, library as _library
from .batches import FRAME_MAJOR, PIXEL_MAJOR, Batch, gather_means, reduce_samples, reduce_tile_samples
from .errors import ProducerError, Result
from .layout import BOTTOM_UP, TOP_DOWN, all_tiles, in_tile_element, tile_area, tile_at, tile_count
from .names import java_name_bytes, object_names
from .producer import Producer, Receipt, Status

__version__ = "0.1.0"

__all__ = [
    "TILE_EDGE", "TILE_ELEMENTS", "Batch", "PIXEL_MAJOR", "FRAME_MAJOR", "reduce_samples", "reduce_tile_samples",
    "gather_means", "ProducerError", "Result", "BOTTOM_UP", "TOP_DOWN", "all_tiles", "in_tile_element", "tile_area",
    "tile_at", "tile_count", "java_name_bytes", "object_names", "Producer", "Receipt", "Status", "library_version",
]


def library_version():
    """The version of the C library in use, "MAJOR.MINOR.PATCH"."""
    return _library().orvane_producer_version_string().decode("ascii")
