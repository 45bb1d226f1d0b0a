"""Failures of the C library, raised as ProducerError."""

import enum

from ._library import library

__all__ = ["Result", "ProducerError"]


class Result(enum.IntEnum):
    """The C interface's results (orvane_producer_result)."""

    OK = 0
    INVALID_ARGUMENT = 1
    IMAGE_A_UNAVAILABLE = 2
    IMAGE_B_UNAVAILABLE = 3
    DIMENSIONS_DIFFER = 4
    DIMENSIONS_CHANGED = 5
    LOCK_TIMED_OUT = 6
    LOCK_FAILED = 7
    CONSUMPTION_TIMED_OUT = 8
    STOPPED = 9
    TILE_OUT_OF_RANGE = 10
    TILE_REPEATED = 11
    SAMPLES_NOT_POSITIVE = 12
    VALUE_NOT_FINITE = 13
    LAYOUT_INVALID = 14
    BUFFER_SIZE_WRONG = 15
    NAME_NOT_UTF8 = 16
    OUT_OF_MEMORY = 17
    INTERNAL_ERROR = 18


class ProducerError(Exception):
    """A call of the producer library failed: `result` says how, the message what was asked."""

    def __init__(self, result, message):
        try:
            result = Result(result)
        except ValueError:
            pass
        super().__init__(message)
        self.result = result


def check(result):
    """Raises the ProducerError of a failed call, with the library's message."""
    if result != Result.OK:
        lib = library()
        message = lib.orvane_producer_last_error_message().decode("utf-8", "replace")
        if not message:
            message = lib.orvane_producer_result_text(result).decode("utf-8", "replace")
        raise ProducerError(result, message)
