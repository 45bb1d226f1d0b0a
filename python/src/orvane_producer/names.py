"""Object names as the Java side's library makes them.

The Java side passes every name as a Java String, and the library names the
shared objects with that string's "modified UTF-8" bytes. They differ from
standard UTF-8 in two places: U+0000 is the two bytes C0 80 (so a name never
holds a 0 byte), and a character beyond U+FFFF, which a Java String holds as
two UTF-16 surrogates, is written as two 3-byte sequences: U+1F600 is
ED A0 BD ED B8 80 where UTF-8 has F0 9F 98 80.
"""

import os
import sys

__all__ = ["java_name_bytes", "object_names"]

_SAFE = frozenset(b"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789._-")


def _utf16_units(text):
    for character in text:
        code_point = ord(character)
        if code_point >= 0x10000:
            code_point -= 0x10000
            yield 0xD800 + (code_point >> 10)
            yield 0xDC00 + (code_point & 0x3FF)
        else:
            # Python strings may hold lone surrogates (from "surrogatepass"
            # decoding); Java writes them as they are, and so do we.
            yield code_point


def java_name_bytes(name):
    """The bytes the Java side names its objects with, for the text `name`.

    `name` is a str (the text passed to the Java side's create()) or bytes
    already in that form, which are returned as they are.
    """
    if isinstance(name, (bytes, bytearray)):
        return bytes(name)
    out = bytearray()
    for unit in _utf16_units(name):
        if 0 < unit < 0x80:
            out.append(unit)
        elif unit < 0x800:
            out += bytes((0xC0 | (unit >> 6), 0x80 | (unit & 0x3F)))
        else:
            out += bytes((0xE0 | (unit >> 12), 0x80 | ((unit >> 6) & 0x3F), 0x80 | (unit & 0x3F)))
    return bytes(out)


def _escaped(name_bytes):
    return "".join(chr(b) if b in _SAFE else "%%%02X" % b for b in name_bytes)


def object_names(name, user_id=None):
    """The operating system's names of the mapping and the mutex for `name`.

    On Linux (and other POSIX systems) these are the shared-memory objects
    "/orvane.<euid>.map.<escaped>" and "/orvane.<euid>.mtx.<escaped>", found
    as files of that name under /dev/shm, for the effective user id (or
    `user_id`) in decimal: each byte of the name outside [A-Za-z0-9._-] is
    written as % and two upper-case hex digits. Returns (mapping, mutex). On
    Windows both objects are named by the name's bytes themselves, which are
    returned for both.
    """
    name_bytes = java_name_bytes(name)
    if sys.platform == "win32":
        return name_bytes, name_bytes
    if user_id is None:
        user_id = os.geteuid()
    escaped = _escaped(name_bytes)
    return "/orvane.%d.map.%s" % (user_id, escaped), "/orvane.%d.mtx.%s" % (user_id, escaped)
