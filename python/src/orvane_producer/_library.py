"""The C library, liborvane-producer-c, and the declarations of its functions.

Found, in this order: the file ORVANE_PRODUCER_LIBRARY names; the library
the system's loader finds by its name (LD_LIBRARY_PATH, the ld.so cache,
PATH on Windows), as installed with the producer library.
"""

import ctypes
import ctypes.util
import os
import sys

TILE_EDGE = 16
TILE_ELEMENTS = 256

# The names the loader is asked for when no path is given: the library of
# this major.minor version first.
_LIBRARY_NAMES = {
    "win32": ["orvane-producer-c.dll", "liborvane-producer-c.dll"],
    "darwin": ["liborvane-producer-c.0.1.dylib", "liborvane-producer-c.dylib"],
}.get(sys.platform, ["liborvane-producer-c.so.0.1", "liborvane-producer-c.so"])


class Status(ctypes.Structure):
    _fields_ = [("progress", ctypes.c_float), ("tile_count", ctypes.c_int32), ("finished_count", ctypes.c_int32)]


class Batch(ctypes.Structure):
    _fields_ = [
        ("samples_per_pixel", ctypes.c_int32),
        ("tile_count", ctypes.c_int32),
        ("tiles", ctypes.POINTER(ctypes.c_int32)),
        ("color", ctypes.POINTER(ctypes.c_float)),
        ("second_moment", ctypes.POINTER(ctypes.c_float)),
    ]


class Limits(ctypes.Structure):
    _fields_ = [
        ("lock_timeout_ms", ctypes.c_int32),
        ("consumption_timeout_ms", ctypes.c_int32),
        ("poll_interval_ms", ctypes.c_int32),
    ]


class Receipt(ctypes.Structure):
    _fields_ = [
        ("delivered_count", ctypes.c_int32),
        ("dropped_count", ctypes.c_int32),
        ("recovered_abandoned_lock", ctypes.c_int32),
        ("progress", ctypes.c_float),
    ]


class SampleLayout(ctypes.Structure):
    _fields_ = [
        ("samples_per_pixel", ctypes.c_int32),
        ("channels", ctypes.c_int32),
        ("sample_order", ctypes.c_int32),
        ("row_order", ctypes.c_int32),
    ]


_i32 = ctypes.c_int32
_p_i32 = ctypes.POINTER(ctypes.c_int32)
_p_f32 = ctypes.POINTER(ctypes.c_float)
_p_u8 = ctypes.POINTER(ctypes.c_uint8)
_size = ctypes.c_size_t
_result = ctypes.c_int

# Every function: (name, result type, argument types).
_PROTOTYPES = [
    ("orvane_producer_result_text", ctypes.c_char_p, [_result]),
    ("orvane_producer_last_error_message", ctypes.c_char_p, []),
    ("orvane_producer_version_number", ctypes.c_uint32, []),
    ("orvane_producer_version_string", ctypes.c_char_p, []),
    ("orvane_producer_attach", _result,
     [ctypes.c_char_p, ctypes.c_char_p, ctypes.c_char_p, ctypes.c_char_p, _i32, ctypes.POINTER(ctypes.c_void_p)]),
    ("orvane_producer_detach", None, [ctypes.c_void_p]),
    ("orvane_producer_dimensions", _result, [ctypes.c_void_p, _p_i32, _p_i32, _p_i32]),
    ("orvane_producer_request_stop", None, [ctypes.c_void_p]),
    ("orvane_producer_read_status", _result, [ctypes.c_void_p, ctypes.POINTER(Status), _p_u8, _size]),
    ("orvane_producer_deliver", _result,
     [ctypes.c_void_p, ctypes.POINTER(Batch), ctypes.POINTER(Limits), ctypes.POINTER(Receipt), _p_u8]),
    ("orvane_producer_reduce_samples", _result,
     [_p_f32, _size, _i32, _i32, ctypes.POINTER(SampleLayout), _p_i32, _i32, _p_f32, _p_f32]),
    ("orvane_producer_reduce_tile_samples", _result, [_p_f32, _size, ctypes.POINTER(SampleLayout), _p_f32, _p_f32]),
    ("orvane_producer_gather_means", _result,
     [_p_f32, _size, _p_f32, _size, _i32, _i32, _i32, _i32, _p_i32, _i32, _p_f32, _p_f32]),
    ("orvane_producer_tile_at", _result, [_i32, _i32, _i32, _i32, _i32, _p_i32, _p_i32]),
    ("orvane_producer_tile_area", _result, [_i32, _i32, _i32, _i32, _p_i32, _p_i32]),
    ("orvane_producer_java_name_from_utf8", _result,
     [ctypes.c_char_p, _size, ctypes.c_char_p, _size, ctypes.POINTER(_size)]),
]


def _load():
    explicit = os.environ.get("ORVANE_PRODUCER_LIBRARY")
    candidates = [explicit] if explicit else list(_LIBRARY_NAMES)
    if not explicit:
        found = ctypes.util.find_library("orvane-producer-c")
        if found:
            candidates.append(found)
    errors = []
    for candidate in candidates:
        try:
            return ctypes.CDLL(candidate)
        except OSError as error:
            errors.append("%s: %s" % (candidate, error))
    raise OSError(
        "the OrvaneAB producer C library was not found; install it (cmake --install) where the loader "
        "looks, or name the file in ORVANE_PRODUCER_LIBRARY. Tried: " + "; ".join(errors))


def _declare(library):
    for name, restype, argtypes in _PROTOTYPES:
        function = getattr(library, name)
        function.restype = restype
        function.argtypes = argtypes
    return library


_library = None


def library():
    """The loaded C library, loaded at the first call."""
    global _library
    if _library is None:
        _library = _declare(_load())
    return _library
