"""Attaching to the Java side's images, delivering batches and reading A."""

import ctypes
from dataclasses import dataclass

import numpy as np

from ._library import TILE_ELEMENTS, Batch as _CBatch, Limits, Receipt as _CReceipt, Status as _CStatus, library
from .batches import Batch
from .errors import check
from .names import java_name_bytes

__all__ = ["Producer", "Status", "Receipt"]

_f32 = ctypes.POINTER(ctypes.c_float)
_i32 = ctypes.POINTER(ctypes.c_int32)
_u8 = ctypes.POINTER(ctypes.c_uint8)


@dataclass
class Status:
    """A's verdicts: `progress` (1.0 once every tile is finished) and, per
    tile, whether it is finished (needs no more samples)."""

    progress: float
    finished: np.ndarray

    @property
    def finished_count(self):
        return int(np.count_nonzero(self.finished))

    @property
    def open_tiles(self):
        """The tiles that still take samples, as int32."""
        return np.flatnonzero(~self.finished).astype(np.int32)


@dataclass
class Receipt:
    """What a delivery did: the tiles written into B and those left out
    because A marks them finished; whether B's lock came back abandoned (B
    was cleared first); A's progress when B was free."""

    delivered: np.ndarray
    dropped: np.ndarray
    recovered_abandoned_lock: bool
    progress: float


def _c_name(name, what):
    if name is None:
        return None
    raw = java_name_bytes(name)
    if not raw or b"\0" in raw:
        raise ValueError("%s must be a non-empty name without NUL bytes, not %r" % (what, name))
    return raw


class Producer:
    """A producer's handle on the two images the Java side created.

    Names are the ones passed to the Java side's create(): str (turned into
    the Java side's bytes, see names.java_name_bytes) or those bytes. Use it
    as a context manager, or call close(); one thread at a time, except for
    request_stop().
    """

    def __init__(self, handle):
        self._handle = ctypes.c_void_p(handle)
        width, height, tiles = ctypes.c_int32(), ctypes.c_int32(), ctypes.c_int32()
        check(library().orvane_producer_dimensions(self._handle, ctypes.byref(width), ctypes.byref(height),
                                                   ctypes.byref(tiles)))
        self.width, self.height, self.tile_count = width.value, height.value, tiles.value

    @classmethod
    def attach(cls, mapping_a, mapping_b, mutex_b, mutex_a=None, patience=0.0):
        """Opens both images; waits up to `patience` seconds for a Java side still creating them."""
        handle = ctypes.c_void_p()
        check(library().orvane_producer_attach(
            _c_name(mapping_a, "mapping_a"), _c_name(mutex_a, "mutex_a"), _c_name(mapping_b, "mapping_b"),
            _c_name(mutex_b, "mutex_b"), int(round(patience * 1000)), ctypes.byref(handle)))
        return cls(handle.value)

    def close(self):
        """Gives up the handle; the images live on while the Java side holds them."""
        if self._handle:
            library().orvane_producer_detach(self._handle)
            self._handle = ctypes.c_void_p()

    def __enter__(self):
        return self

    def __exit__(self, *exception):
        self.close()

    def __del__(self):
        try:
            self.close()
        except Exception:
            pass

    def _live(self):
        if not self._handle:
            raise ValueError("the producer is closed")
        return self._handle

    def request_stop(self):
        """Ends the wait of a delivery under way, and every later one, with Result.STOPPED."""
        library().orvane_producer_request_stop(self._live())

    def status(self):
        """A's progress and finished tiles, read without a lock (possibly a union behind)."""
        status = _CStatus()
        finished = np.zeros(self.tile_count, dtype=np.uint8)
        check(library().orvane_producer_read_status(self._live(), ctypes.byref(status), finished.ctypes.data_as(_u8),
                                                    finished.size))
        return Status(float(status.progress), finished.astype(bool))

    def deliver(self, batch, lock_timeout=5.0, consumption_timeout=60.0, poll_interval=0.001):
        """Waits until the Java side has consumed the batch before (B's lock
        held only for each look), leaves out the tiles A marks finished and
        writes the rest into B. Times in seconds. Raises ProducerError with
        nothing of the batch written on any failure."""
        if not isinstance(batch, Batch):
            raise TypeError("deliver takes a Batch (reduce_samples, gather_means or Batch.from_arrays)")
        tiles = np.ascontiguousarray(batch.tiles, dtype=np.int32).reshape(-1)
        color = np.ascontiguousarray(batch.color, dtype=np.float32)
        moment = np.ascontiguousarray(batch.second_moment, dtype=np.float32)
        if color.size != tiles.size * TILE_ELEMENTS * 4 or moment.size != tiles.size * TILE_ELEMENTS:
            raise ValueError("a batch of %d tiles needs color (%d, 256, 4) and second_moment (%d, 256), not %s and %s"
                             % (tiles.size, tiles.size, tiles.size, color.shape, moment.shape))
        c_batch = _CBatch(batch.samples_per_pixel, tiles.size, tiles.ctypes.data_as(_i32), color.ctypes.data_as(_f32),
                          moment.ctypes.data_as(_f32))
        limits = Limits(int(round(lock_timeout * 1000)), int(round(consumption_timeout * 1000)),
                        int(round(poll_interval * 1000)))
        receipt = _CReceipt()
        written = np.zeros(tiles.size, dtype=np.uint8)
        check(library().orvane_producer_deliver(self._live(), ctypes.byref(c_batch), ctypes.byref(limits),
                                                ctypes.byref(receipt), written.ctypes.data_as(_u8)))
        mask = written.astype(bool)
        return Receipt(tiles[mask], tiles[~mask], bool(receipt.recovered_abandoned_lock), float(receipt.progress))
