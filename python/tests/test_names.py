"""The naming test vectors: a Java String's bytes and the object names."""

import os
import sys

import pytest

import orvane_producer as op


def test_java_name_bytes_are_the_java_sides_for_every_vector(name_vectors):
    assert len(name_vectors) >= 8
    for behaviour, java_string, utf8, name_bytes, _ in name_vectors:
        assert op.java_name_bytes(java_string) == name_bytes, behaviour
        assert b"\0" not in name_bytes, behaviour
        if utf8 is not None:
            assert op.java_name_bytes(utf8.decode("utf-8")) == name_bytes, behaviour
        # Bytes already in that form are the name as it is.
        assert op.java_name_bytes(name_bytes) == name_bytes


@pytest.mark.skipif(sys.platform == "win32", reason="the POSIX object names")
def test_object_names_are_per_user_and_escaped(name_vectors):
    for behaviour, java_string, _, _, escaped in name_vectors:
        assert op.object_names(java_string, user_id=1000) == (
            "/orvane.1000.map." + escaped, "/orvane.1000.mtx." + escaped), behaviour
    mapping, mutex = op.object_names("imageB")
    assert mapping == "/orvane.%d.map.imageB" % os.geteuid()
    assert mutex == "/orvane.%d.mtx.imageB" % os.geteuid()
